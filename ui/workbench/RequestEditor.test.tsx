import { act, fireEvent, render, screen } from '@testing-library/react'
import { createElement, forwardRef, useCallback, useState } from 'react'
import { TooltipProvider } from '../shell/components/ui'
import type { AuthConfig, KeyValueRow } from '../shell/data/types'
import { blankFields, type EditableFields, type EditableKey } from '../shell/lib/request-fields'
import { RequestEditor, type RequestEditorProps } from './RequestEditor'

// Renders of the URL field and of the choosers, counted through the modules
// the editor takes them from.
const renders = vi.hoisted(() => ({ field: 0, select: 0 }))
vi.mock('../shell/fields/VariableInput', async (load) => {
  const real = await load<typeof import('../shell/fields/VariableInput')>()
  const VariableInput = forwardRef<HTMLInputElement, Parameters<typeof real.VariableInput>[0]>((props, ref) => {
    if (props.name === 'url') renders.field++
    return createElement(real.VariableInput, { ...props, ref })
  })
  return { ...real, VariableInput }
})
vi.mock('../shell/components/ui', async (load) => {
  const real = await load<typeof import('../shell/components/ui')>()
  const Select = (props: Parameters<typeof real.Select>[0]) => {
    renders.select++
    return createElement(real.Select, props)
  }
  return { ...real, Select }
})

type Fields = Pick<RequestEditorProps, 'method' | 'url' | 'headers' | 'params' | 'body' | 'bodyType' | 'auth' | 'preScript'>

const base: Fields = blankFields()

/** The editor with its values kept by a caller, as the frame does. */
function Host({ initial, onSend = () => {}, variables = [], spy }: { initial?: Partial<Fields>; onSend?: () => void; variables?: KeyValueRow[]; spy?: (f: Fields) => void }) {
  const [f, setF] = useState<Fields>({ ...base, ...initial })
  const set = <K extends EditableKey>(k: K, v: EditableFields[K]) =>
    setF((old) => {
      const next = { ...old, [k]: v }
      spy?.(next)
      return next
    })
  return (
    <TooltipProvider>
      <RequestEditor
        {...f}
        onFieldChange={set}
        isLoading={false}
        onSend={onSend}
        variables={variables}
      />
    </TooltipProvider>
  )
}

const tab = (name: RegExp) => screen.getByRole('tab', { name })
const chooseTab = (name: RegExp) => fireEvent.mouseDown(tab(name), { button: 0 })
const flushFrames = () => act(() => new Promise((r) => requestAnimationFrame(() => r(undefined))))

describe('RequestEditor tabs and markers', () => {
  it.each([
    ['no rows', { params: [] }, /^Params$/],
    ['counted rows only', { params: [{ key: 'a', value: '' }, { key: '', value: 'x', enabled: true }, { key: 'b', value: '', enabled: false }] as KeyValueRow[] }, /^Params1$/],
  ])('Params badge with %s', (_n, initial, label) => {
    render(<Host initial={initial} />)
    expect(tab(label)).toBeInTheDocument()
  })

  it('the row counts have a test id of their own, apart from the status line\'s tab count', () => {
    const row: KeyValueRow = { key: 'a', value: '' }
    render(<Host initial={{ params: [row], headers: [row, { key: 'b', value: '' }] }} />)
    expect(screen.getAllByTestId('tab-row-count').map((b) => b.textContent)).toEqual(['1', '2'])
    expect(screen.queryByTestId('tab-count')).toBeNull()
  })

  it.each([
    ['none', { type: 'none' } as AuthConfig, 0],
    ['bearer', { type: 'bearer' } as AuthConfig, 1],
    ['the stored empty object', {} as AuthConfig, 1],
  ])('Auth dot for %s', (_n, auth, dots) => {
    render(<Host initial={{ auth }} />)
    expect(tab(/Auth/).querySelectorAll('[data-testid=tab-dot]')).toHaveLength(dots)
  })

  it('marks a non-blank script', () => {
    render(<Host initial={{ preScript: '  x ' }} />)
    expect(tab(/Scripts/).querySelector('[data-testid=tab-dot]')).not.toBeNull()
  })

  it('disables Send while the URL is blank and sends on Ctrl+Enter or Shift+Enter in the URL field', () => {
    const onSend = vi.fn()
    render(<Host initial={{ url: ' ' }} onSend={onSend} />)
    expect(screen.getByRole('button', { name: 'Send' })).toBeDisabled()
    const url = screen.getByPlaceholderText('Enter request URL...')
    fireEvent.keyDown(url, { key: 'Enter', ctrlKey: true })
    fireEvent.keyDown(url, { key: 'Enter', shiftKey: true })
    fireEvent.keyDown(url, { key: 'Enter' })
    expect(onSend).toHaveBeenCalledTimes(2)
  })

  it('keeps the URL row a box of its own height and layout while Send changes', () => {
    // The label, spinner and disabled look of Send change its width and layer;
    // the row takes them in without laying out the editor around it.
    for (const isLoading of [false, true]) {
      const { unmount } = render(
        <TooltipProvider>
          <RequestEditor {...base} url="http://x" onFieldChange={() => {}} isLoading={isLoading} onSend={() => {}} />
        </TooltipProvider>,
      )
      const send = screen.getByRole('button', { name: isLoading ? 'Sending' : 'Send' })
      const row = send.closest('[data-testid=url-row]')
      expect(row).not.toBeNull()
      expect(row!.contains(screen.getByPlaceholderText('Enter request URL...'))).toBe(true)
      expect(row!.className.split(' ')).toEqual(expect.arrayContaining(['h-9', '[contain:size_layout]']))
      unmount()
    }
  })

  it('a key in the body redraws neither the URL row nor the body type chooser', () => {
    // The frame's field callback and send keep their identity, as here.
    function Stable() {
      const [f, setF] = useState<Fields>({ ...base, url: 'http://x/{{id}}', bodyType: 'json', body: '{"a": 1}' })
      const set = useCallback(<K extends EditableKey>(k: K, v: EditableFields[K]) => setF((old) => ({ ...old, [k]: v })), [])
      const send = useCallback(() => {}, [])
      return (
        <TooltipProvider>
          <RequestEditor {...f} onFieldChange={set} isLoading={false} onSend={send} />
        </TooltipProvider>
      )
    }
    render(<Stable />)
    chooseTab(/Body/)
    const area = screen.getByLabelText('Request body')
    renders.field = 0
    renders.select = 0
    fireEvent.change(area, { target: { value: '{"a": 12}' } })
    fireEvent.change(area, { target: { value: '{"a": 123}' } })
    expect(area).toHaveValue('{"a": 123}')
    expect(screen.getByTestId('body-layer')).toHaveTextContent('{"a": 123}')
    expect(renders).toEqual({ field: 0, select: 0 })
    fireEvent.change(screen.getByPlaceholderText('Enter request URL...'), { target: { value: 'http://y' } })
    expect(renders.field).toBeGreaterThan(0)
  })

  it('adds rows that stay empty, focuses the newest, and edits one row at a time', () => {
    const spy = vi.fn()
    render(<Host spy={spy} />)
    fireEvent.click(screen.getByText('Add Row'))
    fireEvent.click(screen.getByText('Add Row'))
    const keys = screen.getAllByPlaceholderText('Parameter')
    expect(keys).toHaveLength(2)
    expect(keys[1]).toHaveFocus()
    fireEvent.change(keys[0], { target: { value: 'page' } })
    expect(spy).toHaveBeenLastCalledWith(
      expect.objectContaining({
        params: [
          { key: 'page', value: '', enabled: true, description: '' },
          { key: '', value: '', enabled: true, description: '' },
        ],
      }),
    )
    fireEvent.click(screen.getAllByLabelText('Enabled')[0])
    expect(spy.mock.lastCall![0].params[0].enabled).toBe(false)
  })

  it('shows the body page by type', () => {
    render(<Host initial={{ bodyType: 'none' }} />)
    chooseTab(/Body/)
    expect(screen.getByText('This request does not have a body')).toBeInTheDocument()
  })

  it('formats and minifies JSON, and leaves other text alone', () => {
    const spy = vi.fn()
    render(<Host initial={{ bodyType: 'json', body: '{"a":1}' }} spy={spy} />)
    chooseTab(/Body/)
    fireEvent.click(screen.getByText('Format'))
    expect(spy.mock.lastCall![0].body).toBe('{\n  "a": 1\n}')
    fireEvent.click(screen.getByText('Minify'))
    expect(spy.mock.lastCall![0].body).toBe('{"a":1}')
    const area = screen.getByLabelText('Request body')
    fireEvent.change(area, { target: { value: '{{payload}}' } })
    spy.mockClear()
    fireEvent.click(screen.getByText('Format'))
    expect(spy).not.toHaveBeenCalled()
  })

  it('replaces the selection with two spaces on Tab and Shift+Tab in the body', () => {
    const spy = vi.fn()
    render(<Host initial={{ bodyType: 'raw', body: 'ab' }} spy={spy} />)
    chooseTab(/Body/)
    const area = screen.getByLabelText('Request body') as HTMLTextAreaElement
    area.setSelectionRange(1, 2)
    fireEvent.keyDown(area, { key: 'Tab', shiftKey: true })
    expect(spy.mock.lastCall![0].body).toBe('a  ')
  })

  it('keeps the values of each auth type when switching', async () => {
    const spy = vi.fn()
    render(<Host initial={{ auth: { type: 'basic', basic: { username: 'ann', password: '' } } }} spy={spy} />)
    chooseTab(/Auth/)
    expect(screen.getByPlaceholderText('Username')).toHaveValue('ann')
    expect(screen.getByPlaceholderText('Password')).toHaveAttribute('type', 'password')
    fireEvent.change(screen.getByPlaceholderText('Password'), { target: { value: 'pw' } })
    expect(spy.mock.lastCall![0].auth).toEqual({ type: 'basic', basic: { username: 'ann', password: 'pw' } })
  })

  it('shows the stored empty auth object with nothing chosen and no fields', () => {
    render(<Host initial={{ auth: {} }} />)
    chooseTab(/Auth/)
    expect(screen.queryByText('No authentication configured for this request')).toBeNull()
    expect(screen.queryByPlaceholderText('Enter bearer token...')).toBeNull()
  })

  it('completes a variable name in the URL field', async () => {
    const spy = vi.fn()
    const onSend = vi.fn()
    const variables = [
      { key: 'host', value: 'h.test', enabled: true },
      { key: 'token', value: '', enabled: true },
    ]
    render(<Host spy={spy} onSend={onSend} variables={variables} />)
    const url = screen.getByPlaceholderText('Enter request URL...') as HTMLInputElement
    url.focus()
    fireEvent.change(url, { target: { value: '{{ho', selectionStart: 4 } })
    await flushFrames()
    const list = await screen.findByTestId('variable-suggestions')
    expect(list.textContent).toContain('host')
    expect(list.textContent).not.toContain('token')
    fireEvent.keyDown(url, { key: 'Enter', ctrlKey: true })
    expect(onSend).not.toHaveBeenCalled()
    expect(spy.mock.lastCall![0].url).toBe('{{host}}')
  })

  it('draws known and unknown placeholders in the URL', () => {
    render(<Host initial={{ url: '{{host}}/{{ host }}/{{nope}}' }} variables={[{ key: 'host', value: '', enabled: true }]} />)
    const chips = [...screen.getByTestId('variable-layer').querySelectorAll('[data-variable]')].map((c) => c.getAttribute('data-variable'))
    expect(chips).toEqual(['known', 'unknown', 'unknown'])
  })
})
