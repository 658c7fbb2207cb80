import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { BRIDGE_PROPERTY } from '../shell/ipc'
import { MemoryDataApi } from '../shell/data/memory'
import { useDataStore } from '../shell/stores/data-store'
import { initialTabFields, useTabStore } from '../shell/stores/tab-store'
import { initialAssistantFields, setAssistantTransport, useAssistantStore, type DisplayBlock } from './assistant-store'
import { LEGACY_KEY_STORAGE } from './key-storage'
import type { ProviderRequestConfig, ProviderResponse } from './stream-client'
import { answer, request, scriptedRelay, seedStore, sse, textEvents, toolEvents, type Round } from './test-support'

const KEY = 'sk-ant-test-key'
const store = () => useAssistantStore.getState()
const assistantMessage = () => store().messages.filter((m) => m.role === 'assistant').at(-1)!
const shown = () => assistantMessage().blocks!.map(describeBlock)

function describeBlock(b: DisplayBlock): string {
  if (b.type === 'text') return `text:${b.text}`
  if (b.type === 'thinking') return `${b.done ? 'done' : 'spinner'}:${b.text}`
  return `result:${b.toolName}`
}

function streamWith(rounds: Round[]) {
  const script = scriptedRelay(rounds)
  setAssistantTransport({ streaming: () => true, relay: script.relay })
  return script
}

/** A gate that a held round waits at until the test opens it. */
function gate() {
  let open!: () => void
  const promise = new Promise<void>((resolve) => (open = resolve))
  return { promise, open }
}

beforeEach(() => {
  useAssistantStore.setState({ ...initialAssistantFields(), apiKey: KEY })
  useTabStore.setState(initialTabFields())
  seedStore({ requests: [request('r-users', { name: 'List users', url: 'https://api.test/users' }), request('r-login', { name: 'Login', method: 'POST' })] })
  localStorage.clear()
})
afterEach(() => {
  setAssistantTransport()
  delete (window as unknown as Record<string, unknown>)[BRIDGE_PROPERTY]
  vi.restoreAllMocks()
})

describe('a turn', () => {
  it('streams the answer into the message and records it', async () => {
    const g = gate()
    const events = textEvents('Two requests **match**.', 4)
    streamWith([{ pieces: [sse(events.slice(0, 3)), sse(events.slice(3))], holdAt: 1, gate: g.promise }])
    const turn = store().sendMessage('  which requests?  ')
    expect(store()).toMatchObject({ isProcessing: true, inputValue: '' })
    expect(store().messages[0]).toMatchObject({ role: 'user', text: 'which requests?' })
    expect(shown()).toEqual(['spinner:Thinking...'])
    await vi.waitFor(() => expect(shown()[0]).toMatch(/^text:Two/))
    expect(assistantMessage().isStreaming).toBe(true)
    g.open()
    await turn
    expect(shown()).toEqual(['text:Two requests **match**.'])
    expect(assistantMessage().isStreaming).toBe(false)
    expect(store().isProcessing).toBe(false)
    expect(store().conversationHistory).toEqual([
      { role: 'user', content: 'which requests?' },
      { role: 'assistant', content: 'Two requests **match**.' },
    ])
  })

  it('runs a tool round: the answer takes the place of the first text, the tool blocks stay below', async () => {
    const script = streamWith([
      answer(toolEvents([
        { id: 't1', name: 'search_requests', input: { query: 'users' } },
        { id: 't2', name: 'navigate_to_request', input: { request_id: 'r-users' } },
      ], 'Let me look.'), 11),
      answer(textEvents('Opened **List users**.', 2)),
    ])
    await store().sendMessage('open the users request')
    expect(shown()).toEqual([
      'text:Opened **List users**.',
      'done:Searching 2 requests for "users"...',
      'done:Opening request...',
      'result:search_requests',
      'result:navigate_to_request',
    ])
    expect(useTabStore.getState().tabs.map((t) => t.requestId)).toEqual(['r-users'])
    const history = store().conversationHistory
    expect(history.slice(1, 3)).toEqual([
      { role: 'assistant', content: [
        { type: 'text', text: 'Let me look.' },
        { type: 'tool_use', id: 't1', name: 'search_requests', input: { query: 'users' } },
        { type: 'tool_use', id: 't2', name: 'navigate_to_request', input: { request_id: 'r-users' } },
      ] },
      { role: 'user', content: [
        { type: 'tool_result', tool_use_id: 't1', content: expect.stringMatching(/^Found 1 request matching "users".\n\[\{"requestId":"r-users"/) },
        { type: 'tool_result', tool_use_id: 't2', content: expect.stringMatching(/^Opened "List users" in a new tab.\n\{/) },
      ] },
    ])
    expect(history[3]).toEqual({ role: 'assistant', content: 'Opened **List users**.' })
    expect(script.calls).toHaveLength(2)
    expect(script.calls[1].body.messages).toEqual(history.slice(0, 3))
  })

  it('without text before the tool call, the answer appears below the tool blocks', async () => {
    streamWith([answer(toolEvents([{ id: 't', name: 'search_collections', input: { query: '' } }])), answer(textEvents('None.'))])
    await store().sendMessage('collections?')
    expect(shown()).toEqual(['done:Searching 0 collections for ""...', 'result:search_collections', 'text:None.'])
  })

  it('ends with "Too many tool use rounds" after the eleventh answer asks for tools again', async () => {
    const tools = (i: number) => answer(toolEvents([{ id: `t${i}`, name: 'search_requests', input: { query: 'x' } }]))
    const script = streamWith(Array.from({ length: 12 }, (_, i) => tools(i)))
    await store().sendMessage('loop')
    expect(script.calls).toHaveLength(11)
    expect(shown()).toEqual(['text:Error: Too many tool use rounds'])
    expect(assistantMessage().isStreaming).toBe(false)
    expect(store().isProcessing).toBe(false)
    const history = store().conversationHistory
    expect(history).toHaveLength(1 + 2 * 11)
    expect(history.at(-1)).toMatchObject({ role: 'user', content: [{ type: 'tool_result', tool_use_id: 't10' }] })
  })

  it.each([
    ['the relay fails', { pieces: [], fails: 'Anthropic API error (401): {"error":"bad key"}' }, 'text:Error: Anthropic API error (401): {"error":"bad key"}'],
    ['the stream carries an error event', answer([{ type: 'error', error: { message: 'Overloaded' } }]), 'text:Error: Overloaded'],
  ])('when %s the message shows the error and the history keeps the question', async (_name, round, text) => {
    streamWith([round])
    await store().sendMessage('hello')
    expect(shown()).toEqual([text])
    expect(store().conversationHistory).toEqual([{ role: 'user', content: 'hello' }])
    expect(store().isProcessing).toBe(false)
  })

  it('does not record an empty answer, so the next request stays acceptable', async () => {
    const script = streamWith([answer([{ type: 'message_delta', delta: { stop_reason: 'end_turn' } }, { type: 'message_stop' }]), answer(textEvents('Hi'))])
    await store().sendMessage('first')
    expect(store().conversationHistory).toEqual([{ role: 'user', content: 'first' }])
    await store().sendMessage('second')
    expect(script.calls[1].body.messages).toEqual([{ role: 'user', content: 'first' }, { role: 'user', content: 'second' }])
  })

  it('takes the answer from the content blocks when no text was streamed', async () => {
    // A text block whose text came with its start event, not as deltas.
    streamWith([answer([{ type: 'content_block_start', index: 0, content_block: { type: 'text' } }, { type: 'message_stop' }])])
    await store().sendMessage('q')
    expect(store().conversationHistory).toHaveLength(1)
  })

  it.each([
    ['an empty text', '   ', KEY, false],
    ['no key', 'hello', null, false],
    ['an empty key', 'hello', '', false],
  ])('does nothing for %s', async (_name, text, apiKey, running) => {
    const script = streamWith([answer(textEvents('x'))])
    useAssistantStore.setState({ apiKey, isProcessing: running })
    await store().sendMessage(text)
    expect(store().messages).toEqual([])
    expect(script.calls).toHaveLength(0)
  })

  it('accepts no second message while a turn runs', async () => {
    const g = gate()
    const script = streamWith([{ ...answer(textEvents('slow')), holdAt: 0, gate: g.promise }, answer(textEvents('x'))])
    const turn = store().sendMessage('one')
    await store().sendMessage('two')
    expect(store().messages).toHaveLength(2)
    g.open()
    await turn
    expect(script.calls).toHaveLength(1)
  })
})

describe('Stop and Clear', () => {
  it('Stop keeps what was shown, ends the turn at once and drops the rest of the stream', async () => {
    const g = gate()
    const events = textEvents('shown partLATE PART', 2)
    const pieces = [sse(events.slice(0, 3)), sse(events.slice(3))]
    const script = streamWith([{ pieces, holdAt: 1, gate: g.promise }, answer(textEvents('next answer'))])
    const turn = store().sendMessage('stream please')
    await vi.waitFor(() => expect(shown()).toEqual(['text:shown part']))
    store().abortStream()
    expect(store().isProcessing).toBe(false)
    expect(assistantMessage().isStreaming).toBe(false)
    g.open()
    await turn
    expect(shown()).toEqual(['text:shown part'])
    expect(store().conversationHistory).toEqual([{ role: 'user', content: 'stream please' }])

    await store().sendMessage('again')
    expect(script.calls).toHaveLength(2)
    expect(shown()).toEqual(['text:next answer'])
    expect(store().messages[1].blocks!.map(describeBlock)).toEqual(['text:shown part'])
  })

  it('Clear during a tool round empties everything and no later round runs', async () => {
    const g = gate()
    const script = streamWith([
      { ...answer(toolEvents([{ id: 't', name: 'navigate_to_request', input: { request_id: 'r-users' } }])), holdAt: 0, gate: g.promise },
      answer(textEvents('never')),
    ])
    const turn = store().sendMessage('open it')
    store().clearMessages()
    expect(store()).toMatchObject({ messages: [], conversationHistory: [], isProcessing: false })
    g.open()
    await turn
    expect(script.calls).toHaveLength(1)
    expect(store().messages).toEqual([])
    expect(store().conversationHistory).toEqual([])
    expect(useTabStore.getState().tabs).toEqual([])
  })
})

describe('without the relay', () => {
  function singleAnswers(answers: Array<ProviderResponse | (() => never)>) {
    const sent: ProviderRequestConfig[] = []
    setAssistantTransport({
      streaming: () => false,
      execute: async (config) => {
        sent.push(config)
        const next = answers[sent.length - 1]
        return typeof next === 'function' ? next() : next
      },
    })
    return sent
  }
  const ok = (body: unknown) => ({ status: 200, body: JSON.stringify(body) })

  it('runs the same loop on whole answers and never writes the request history', async () => {
    const addHistory = vi.spyOn(useDataStore.getState(), 'addHistoryEntry')
    const memoryAdd = vi.spyOn(MemoryDataApi.history, 'add')
    const sent = singleAnswers([
      ok({ stop_reason: 'tool_use', content: [{ type: 'text', text: 'Searching.' }, { type: 'tool_use', id: 't', name: 'search_requests', input: { query: 'login' } }] }),
      ok({ stop_reason: 'end_turn', content: [{ type: 'text', text: 'Found ' }, { type: 'text', text: 'Login.' }] }),
    ])
    await store().sendMessage('login?')
    expect(shown()).toEqual(['text:Searching.', 'result:search_requests', 'text:Found Login.'])
    expect(store().conversationHistory.at(-1)).toEqual({ role: 'assistant', content: 'Found Login.' })
    expect(sent).toHaveLength(2)
    expect(sent[0].headers['x-api-key']).toBe(KEY)
    expect(Object.keys(JSON.parse(sent[0].body))).not.toContain('stream')
    expect(addHistory).not.toHaveBeenCalled()
    expect(memoryAdd).not.toHaveBeenCalled()
  })

  it.each([
    ['a provider error', [{ status: 429, body: 'slow down' }], 'text:Error: Anthropic API error (429): slow down'],
    ['a rejected command, which is no error object', [() => { throw 'Invalid value for request header: x-api-key' }], 'text:Error: Unknown error occurred'],
  ])('shows %s', async (_name, answers, text) => {
    singleAnswers(answers as Array<ProviderResponse | (() => never)>)
    await store().sendMessage('q')
    expect(shown()).toEqual([text])
  })
})

describe('the key and the model', () => {
  function installBridge(stored: string | null, failSet = false, lasting = true) {
    const calls: Array<[string, unknown]> = []
    let key = stored
    Object.defineProperty(window, BRIDGE_PROPERTY, {
      configurable: true,
      value: {
        channelPrefix: '__CHANNEL__:',
        registerChannel: () => 1,
        unregisterChannel: () => {},
        hasChannel: () => true,
        invoke: async (cmd: string, args: { key?: string }) => {
          calls.push([cmd, args])
          if (cmd === 'get_ai_api_key') return key
          if (cmd === 'set_ai_api_key') {
            if (failSet) throw 'The credential store is locked'
            key = args.key === '' ? null : args.key!
            return null
          }
          if (cmd === 'ai_api_key_store_lasting') return lasting
          throw `unexpected ${cmd}`
        },
      },
    })
    return { calls, stored: () => key }
  }

  it.each([
    ['a plain key', 'sk-ant-plain', 'sk-ant-plain'],
    ['an obfuscated key', 'obf:' + btoa('sk-ant-hidden'), 'sk-ant-hidden'],
    ['an "obf:" text that is no Base64, taken as it stands', 'obf:%%%', 'obf:%%%'],
  ])('moves %s from local storage into the credential store', async (_name, legacy, key) => {
    const bridge = installBridge(null)
    localStorage.setItem(LEGACY_KEY_STORAGE, legacy)
    useAssistantStore.setState({ apiKey: null })
    await store().loadKey()
    expect(store().apiKey).toBe(key)
    expect(bridge.stored()).toBe(key)
    expect(localStorage.getItem(LEGACY_KEY_STORAGE)).toBeNull()
  })

  it('keeps the earlier key where it is when the credential store refuses it', async () => {
    installBridge(null, true)
    localStorage.setItem(LEGACY_KEY_STORAGE, 'sk-ant-plain')
    useAssistantStore.setState({ apiKey: null })
    await store().loadKey()
    expect(store().apiKey).toBeNull()
    expect(store().keyError).toBe('The API key could not be read: The credential store is locked')
    expect(localStorage.getItem(LEGACY_KEY_STORAGE)).toBe('sk-ant-plain')
  })

  it('keeps the earlier key in local storage while the credential store holds it for the session only', async () => {
    const bridge = installBridge(null, false, false)
    localStorage.setItem(LEGACY_KEY_STORAGE, 'obf:' + btoa('sk-ant-hidden'))
    useAssistantStore.setState({ apiKey: null })
    await store().loadKey()
    expect([store().apiKey, bridge.stored()]).toEqual(['sk-ant-hidden', 'sk-ant-hidden'])
    expect(localStorage.getItem(LEGACY_KEY_STORAGE)).toBe('obf:' + btoa('sk-ant-hidden'))
  })

  it('removes the earlier local-storage entry with the key, so that no reload brings it back', async () => {
    const bridge = installBridge('sk-ant-stored')
    localStorage.setItem(LEGACY_KEY_STORAGE, 'sk-ant-old')
    await store().loadKey()
    await store().setApiKey('')
    expect([store().apiKey, bridge.stored(), localStorage.getItem(LEGACY_KEY_STORAGE)]).toEqual(['', null, null])
    await store().loadKey()
    expect(store().apiKey).toBeNull()
  })

  it('prefers the credential store and leaves local storage alone then', async () => {
    installBridge('sk-ant-stored')
    localStorage.setItem(LEGACY_KEY_STORAGE, 'sk-ant-old')
    await store().loadKey()
    expect(store().apiKey).toBe('sk-ant-stored')
    expect(localStorage.getItem(LEGACY_KEY_STORAGE)).toBe('sk-ant-old')
  })

  it('stores and removes the key, and reports a store that fails', async () => {
    const bridge = installBridge(null)
    await store().setApiKey('sk-ant-new')
    expect([store().apiKey, bridge.stored()]).toEqual(['sk-ant-new', 'sk-ant-new'])
    await store().setApiKey('')
    expect([store().apiKey, bridge.stored()]).toEqual(['', null])
    expect(localStorage.length).toBe(0)
    installBridge(null, true)
    await store().setApiKey('sk-ant-x')
    expect(store().apiKey).toBe('')
    expect(store().keyError).toBe('The API key could not be stored: The credential store is locked')
  })

  it('keeps the chosen model across reloads, also one the list does not hold', () => {
    store().setModel('claude-opus-4-6')
    expect(initialAssistantFields().model).toBe('claude-opus-4-6')
    store().setModel('some-future-model')
    expect(initialAssistantFields().model).toBe('some-future-model')
    localStorage.clear()
    expect(initialAssistantFields().model).toBe('claude-sonnet-4-6')
  })
})
