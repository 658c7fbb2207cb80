import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react'
import { Profiler } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { initialTabFields, useTabStore } from '../shell/stores/tab-store'
import { initialAssistantFields, useAssistantStore, type DisplayBlock, type DisplayMessage } from './assistant-store'
import { AssistantPanel } from './AssistantPanel'
import { renderInlineMarkup } from './markup'
import { collection, request, seedStore } from './test-support'
import type { ToolResult } from './tools'

const store = () => useAssistantStore.getState()
// Spies replace actions inside the state, which later states copy; each
// test starts from the real ones.
const { sendMessage, setApiKey, abortStream } = store()

function assistantSays(blocks: DisplayMessage['blocks'], isStreaming = false) {
  useAssistantStore.setState({
    messages: [
      { id: 'u', role: 'user', text: 'question', isStreaming: false, timestamp: 0 },
      { id: 'a', role: 'assistant', blocks, isStreaming, timestamp: 0 },
    ],
  })
}

beforeEach(() => {
  useAssistantStore.setState({ ...initialAssistantFields(), isOpen: true, apiKey: 'sk-ant-k', sendMessage, setApiKey, abortStream })
  useTabStore.setState(initialTabFields())
  seedStore({
    collections: [collection('c1', { name: 'Users' }), collection('c2', { name: 'Admin' })],
    requests: [request('r1', { name: 'List users', url: '/users', collectionId: 'c1' }), request('r2'), request('r3')],
  })
})
afterEach(() => vi.restoreAllMocks())

describe('renderInlineMarkup', () => {
  it.each([
    ['bold then code', 'a **b** c `d` e', [['text', 'a '], ['strong', 'b'], ['text', ' c '], ['code', 'd'], ['text', ' e']]],
    ['code before bold stays plain, backquotes and all', '`x` and **y**', [['text', '`x` and '], ['strong', 'y']]],
    ['a single line feed is a break', 'one\ntwo', [['text', 'one'], ['break'], ['text', 'two']]],
    ['a line feed before a span is kept as text', 'one\n**two**', [['text', 'one\n'], ['strong', 'two']]],
    ['bold never spans a line feed', '**a\nb**', [['text', '**a'], ['break'], ['text', 'b**']]],
    ['code may span a line feed', '`a\nb`', [['code', 'a\nb']]],
    ['lone markers are text', '** and `', [['text', '** and `']]],
  ])('%s', (_name, text, want) => {
    expect(renderInlineMarkup(text).map((p) => ('text' in p ? [p.kind, p.text] : [p.kind]))).toEqual(want)
  })
})

describe('AssistantPanel', () => {
  it('renders nothing while closed', () => {
    useAssistantStore.setState({ isOpen: false })
    const { container } = render(<AssistantPanel />)
    expect(container).toBeEmptyDOMElement()
  })

  it('without a key shows only the key set-up, which takes keys of the provider form only', async () => {
    useAssistantStore.setState({ apiKey: null })
    const setApiKey = vi.spyOn(store(), 'setApiKey').mockResolvedValue()
    render(<AssistantPanel />)
    expect(screen.queryByPlaceholderText('Ask about your APIs...')).toBeNull()
    const field = screen.getByLabelText('Anthropic API key')
    const save = screen.getByRole('button', { name: 'Save API Key' })
    for (const text of ['', 'abc', 'sk-proj-123', 'sk-ant']) {
      fireEvent.change(field, { target: { value: text } })
      expect(save).toBeDisabled()
    }
    fireEvent.change(field, { target: { value: '  sk-ant-api03-xyz  ' } })
    fireEvent.click(save)
    expect(setApiKey).toHaveBeenCalledWith('sk-ant-api03-xyz')
    expect(field).toHaveValue('')
  })

  it('shows the workspace counts and sends a chip as a message', () => {
    const send = vi.spyOn(store(), 'sendMessage').mockResolvedValue()
    render(<AssistantPanel />)
    expect(screen.getByTestId('assistant-counts')).toHaveTextContent('3 requests across 2 collections')
    act(() => seedStore({ requests: [request('x')] }))
    expect(screen.getByTestId('assistant-counts')).toHaveTextContent('1 requests across 0 collections')
    fireEvent.click(screen.getByRole('button', { name: 'POST requests' }))
    expect(send).toHaveBeenCalledWith('Find all POST requests')
  })

  it('sends on Enter, not on Shift+Enter, and offers Stop while a turn runs', () => {
    const send = vi.spyOn(store(), 'sendMessage').mockResolvedValue()
    const abort = vi.spyOn(store(), 'abortStream')
    render(<AssistantPanel />)
    const input = screen.getByPlaceholderText('Ask about your APIs...')
    expect(screen.getByRole('button', { name: 'Send' })).toBeDisabled()
    fireEvent.change(input, { target: { value: '  find users ' } })
    fireEvent.keyDown(input, { key: 'Enter', shiftKey: true })
    expect(send).not.toHaveBeenCalled()
    fireEvent.keyDown(input, { key: 'Enter' })
    expect(send).toHaveBeenCalledWith('find users')
    act(() => useAssistantStore.setState({ isProcessing: true }))
    fireEvent.keyDown(input, { key: 'Enter' })
    expect(send).toHaveBeenCalledTimes(1)
    fireEvent.click(screen.getByRole('button', { name: 'Stop' }))
    expect(abort).toHaveBeenCalled()
  })

  it('renders the model text as text only, with paragraphs and a caret while streaming', () => {
    assistantSays([{ type: 'text', text: '<img src=x onerror="alert(1)"> **bold**\n\n<script>boom()</script>' }], true)
    const { container } = render(<AssistantPanel />)
    expect(container.querySelector('img, script')).toBeNull()
    const paragraphs = screen.getAllByTestId('assistant-paragraph')
    expect(paragraphs).toHaveLength(2)
    expect(paragraphs[0]).toHaveTextContent('<img src=x onerror="alert(1)"> bold')
    expect(within(paragraphs[1]).getByTestId('assistant-caret')).toBeInTheDocument()
    expect(within(paragraphs[0]).queryByTestId('assistant-caret')).toBeNull()
  })

  it('draws the parts that arrive while an answer streams once, in the next frame, and nothing of the panel before it', () => {
    let queued: FrameRequestCallback[] = []
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((fn) => queued.push(fn))
    const frame = () =>
      act(() => {
        const run = queued
        queued = []
        for (const fn of run) fn(performance.now())
      })
    assistantSays([{ type: 'text', text: 'The' }], true)
    let commits = 0
    render(
      <Profiler id="panel" onRender={() => commits++}>
        <AssistantPanel />
      </Profiler>,
    )
    frame()
    commits = 0
    let text = 'The'
    for (const part of [' **end', 'point** ', 'answers', '\n\nthe `record`']) {
      text += part
      act(() => assistantSays([{ type: 'text', text }], true))
    }
    expect(commits).toBe(0)
    expect(screen.getByTestId('assistant-paragraph')).toHaveTextContent(/^The$/)
    frame()
    expect(commits).toBe(1)
    expect(screen.getAllByTestId('assistant-paragraph').map((p) => p.textContent)).toEqual(['The endpoint answers', 'the record'])
    // The end of the turn is drawn at once.
    act(() => assistantSays([{ type: 'text', text }], false))
    expect(screen.queryByTestId('assistant-caret')).toBeNull()
  })

  it.each<[string, DisplayBlock[], DisplayBlock[]]>([
    ['the first text after "Thinking..."', [{ type: 'thinking', text: 'Thinking...' }], [{ type: 'text', text: 'The' }]],
    ["a tool's line after text", [{ type: 'text', text: 'Looking' }], [{ type: 'text', text: 'Looking' }, { type: 'thinking', text: 'Searching requests...' }]],
  ])('draws a block begun while an answer streams at once, not in the next frame: %s', (_name, before, after) => {
    const queued: FrameRequestCallback[] = []
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((fn) => queued.push(fn))
    assistantSays(before, true)
    let commits = 0
    render(
      <Profiler id="panel" onRender={() => commits++}>
        <AssistantPanel />
      </Profiler>,
    )
    commits = 0
    act(() => assistantSays(after, true))
    expect(commits).toBe(1)
    expect(screen.getAllByTestId('chat-message').at(-1)).toHaveTextContent(after.map((b) => (b.type === 'tool_result' ? '' : b.text)).join(''))
  })

  it('shows "Thinking..." for a streaming message without blocks, and Clear chat empties it', () => {
    assistantSays([], true)
    render(<AssistantPanel />)
    expect(screen.getByTestId('thinking-line')).toHaveTextContent('Thinking...')
    fireEvent.click(screen.getByRole('button', { name: 'Clear chat' }))
    expect(store().messages).toEqual([])
    expect(screen.queryByRole('button', { name: 'Clear chat' })).toBeNull()
  })

  it('shows tool results by type: text results not at all, requests as buttons that open their tab', () => {
    const requests: ToolResult = {
      displayType: 'requests',
      data: [{ requestId: 'r1', name: 'List users', method: 'GET', url: '/users', collectionName: 'Users' }],
      textSummary: 'Found 1 request matching "users".',
    }
    const text: ToolResult = { displayType: 'text', data: null, textSummary: 'Request not found (ID: x).' }
    const detail: ToolResult = {
      displayType: 'request_detail',
      data: { id: 'r1', name: 'List users', method: 'GET', url: '/users', headers: [{ key: 'A', value: '1' }, { key: '', value: '2' }, { key: 'B', value: '3', enabled: false }], body: '', bodyType: 'json', auth: { type: 'bearer' }, collectionName: 'Users' },
      textSummary: '',
    }
    assistantSays([
      { type: 'tool_result', toolName: 'search_requests', result: requests },
      { type: 'tool_result', toolName: 'get_request_details', result: text },
      { type: 'tool_result', toolName: 'get_request_details', result: detail },
    ])
    const existing = useTabStore.getState().openTab('r1', 'List users')
    useTabStore.getState().openTab('r2', 'r2')
    render(<AssistantPanel />)
    expect(screen.getAllByTestId('tool-result')).toHaveLength(2)
    expect(screen.queryByText(/Request not found/)).toBeNull()
    const card = screen.getByTestId('tool-request-detail')
    expect(card).toHaveTextContent('Auth: bearer')
    expect(card).toHaveTextContent('Headers: 1')
    expect(card).not.toHaveTextContent('Body:')
    fireEvent.click(screen.getByTestId('tool-request'))
    expect(useTabStore.getState().activeTabId).toBe(existing)
    expect(useTabStore.getState().tabs).toHaveLength(2)
  })

  it('picks a model from its menu and marks the current one', async () => {
    render(<AssistantPanel />)
    fireEvent.click(screen.getByTestId('model-picker'))
    fireEvent.click(screen.getByRole('menuitem', { name: /Haiku 4.5/ }))
    expect(store().model).toBe('claude-haiku-4-5-20251001')
    expect(screen.getByTestId('model-picker')).toHaveTextContent('Haiku 4.5')
    expect(screen.queryByRole('menu')).toBeNull()
    fireEvent.click(screen.getByTestId('model-picker'))
    expect(screen.getByRole('menu')).toBeInTheDocument()
    // The menu listens for presses outside from the tick after it opened.
    await waitFor(() => {
      fireEvent.pointerDown(document.body)
      expect(screen.queryByRole('menu')).toBeNull()
    })
  })

  it('closes its menu on Escape and gives the focus back to its button', async () => {
    // Without the shell the key read at mount finds none; this test needs the footer a while.
    useAssistantStore.setState({ loadKey: async () => {} })
    const chosen = store().model
    render(<AssistantPanel />)
    // The panel gives the input the focus a moment after it opens.
    await waitFor(() => expect(screen.getByTestId('assistant-input')).toHaveFocus())
    screen.getByTestId('model-picker').focus()
    fireEvent.click(screen.getByTestId('model-picker'))
    fireEvent.keyDown(screen.getByRole('menu'), { key: 'Escape' })
    expect(screen.queryByRole('menu')).toBeNull()
    await waitFor(() => expect(screen.getByTestId('model-picker')).toHaveFocus())
    expect(store().model).toBe(chosen)
  })
})
