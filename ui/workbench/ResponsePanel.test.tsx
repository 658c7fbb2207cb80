import { vi } from 'vitest'
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react'
import type { HistoryEntry } from '../shell/data/types'
import { ResponsePanel, type ResponsePanelProps } from './ResponsePanel'
import { BodyCore } from './response/body-core'

const ok = (over: Partial<NonNullable<ResponsePanelProps['response']>> = {}) => ({
  status: 200,
  statusText: 'OK',
  headers: { 'content-type': 'application/json' },
  body: '{"name":"Ann"}',
  size: 14,
  duration: 42,
  ...over,
})

const entry: HistoryEntry = {
  id: 'h1',
  requestId: null,
  workspaceId: 'w',
  method: 'GET',
  url: 'http://h.test/old',
  requestHeaders: '{}',
  requestBody: null,
  responseStatus: 404,
  responseHeaders: '{"x-old":"1"}',
  responseBody: 'gone away',
  responseSize: 9,
  duration: 7,
  createdAt: Date.now(),
}

function panel(props: Partial<ResponsePanelProps>) {
  return render(<ResponsePanel response={null} isLoading={false} onDeleteSchema={() => {}} {...props} />)
}

const chooseTab = (name: RegExp) => fireEvent.mouseDown(screen.getByRole('tab', { name }), { button: 0 })

describe('ResponsePanel display precedence', () => {
  it.each([
    ['loading wins over everything', { isLoading: true, response: ok({ error: 'x' }) }, 'Sending request...'],
    ['no response shows the empty state', {}, 'Send a request to see the response'],
    ['an error shows the failure without tabs', { response: ok({ error: 'Network error: refused', duration: 1500 }) }, 'Request Failed'],
  ])('%s', (_name, props, text) => {
    panel(props)
    expect(screen.getByText(text)).toBeInTheDocument()
  })

  it('shows the error text and its duration, and no tabs', () => {
    panel({ response: ok({ error: 'Network error: refused', duration: 1500 }), history: [entry] })
    expect(screen.getByText('Network error: refused')).toBeInTheDocument()
    expect(screen.getByText('After 1.50 s')).toBeInTheDocument()
    expect(screen.queryByRole('tab')).toBeNull()
  })

  it('offers cancelling a send when the caller can', () => {
    const onCancel = vi.fn()
    panel({ isLoading: true, onCancel })
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }))
    expect(onCancel).toHaveBeenCalledOnce()
  })

  it('lists the Schema and History tabs only when given', () => {
    const { unmount } = panel({ response: ok() })
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual(['Body', 'Headers1', 'Raw', 'Timing'])
    unmount()
    panel({ response: ok(), schemas: [], history: [entry] })
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual(['Body', 'Headers1', 'Raw', 'Timing', 'Schema', 'History1'])
  })

  it('shows the status line and the tree for a JSON body', async () => {
    panel({ response: ok() })
    const status = screen.getByTestId('status-row')
    expect(status.textContent).toBe('200OK|42 ms|14 B')
    expect(await screen.findByText('"Ann"')).toBeInTheDocument()
  })

  it('shows an image body as an image and another binary body as its size and type', () => {
    const { unmount } = panel({ response: ok({ isBinary: true, binaryContentType: 'image/png', body: 'iVBORw0KGgo=' } as never) })
    expect(screen.getByRole('img', { name: 'Binary response' })).toHaveAttribute('src', 'data:image/png;base64,iVBORw0KGgo=')
    unmount()
    panel({ response: ok({ isBinary: true, body: 'AAAA', size: 2048 } as never) })
    expect(screen.getByText('Binary response (2 KB)')).toBeInTheDocument()
    expect(screen.getByText('Content-Type: unknown')).toBeInTheDocument()
  })

  it('shows a chosen history entry until another tab is chosen', async () => {
    panel({ response: ok(), history: [entry] })
    chooseTab(/History/)
    fireEvent.click(screen.getByTestId('history-row'))
    expect(screen.getByTestId('status-row').textContent).toContain('404Not Found')
    expect(screen.getByText('Back to current')).toBeInTheDocument()
    expect(await screen.findByText('gone away')).toBeInTheDocument()
    chooseTab(/Headers/)
    expect(screen.getByText('content-type')).toBeInTheDocument()
    expect(screen.queryByText('x-old')).toBeNull()
    expect(screen.queryByText('Back to current')).toBeNull()
  })

  it('fetches the body of an entry listed without one when it is opened', async () => {
    const onLoadHistoryBody = vi.fn(async (id: string) => (id === entry.id ? 'fetched body' : null))
    panel({ response: ok(), history: [{ ...entry, responseBody: null }], onLoadHistoryBody })
    chooseTab(/History/)
    expect(onLoadHistoryBody).not.toHaveBeenCalled()
    fireEvent.click(screen.getByTestId('history-row'))
    expect(await screen.findByText('fetched body')).toBeInTheDocument()
    expect(onLoadHistoryBody).toHaveBeenCalledWith(entry.id)
  })

  it('shows the history list with no response', () => {
    panel({ history: [entry] })
    chooseTab(/History/)
    expect(within(screen.getByTestId('history-list')).getByText('http://h.test/old')).toBeInTheDocument()
    expect(screen.queryByTestId('status-row')).toBeNull()
  })

  it('counts matches over the indented text and steps through them', async () => {
    panel({ response: ok({ body: '{"a":"aaaa","b":"AA"}' }) })
    fireEvent.click(screen.getByTitle('Search (Ctrl+F)'))
    const field = screen.getByPlaceholderText('Search response...')
    expect(field).toHaveFocus()
    fireEvent.change(field, { target: { value: 'aa' } })
    expect(await screen.findByText('1 of 3')).toBeInTheDocument()
    fireEvent.keyDown(field, { key: 'Enter', shiftKey: true })
    expect(screen.getByText('3 of 3')).toBeInTheDocument()
    fireEvent.keyDown(field, { key: 'Enter' })
    expect(screen.getByText('1 of 3')).toBeInTheDocument()
    expect((await screen.findAllByText((_, el) => el?.hasAttribute('data-search-match') ?? false)).length).toBe(3)
    fireEvent.change(field, { target: { value: 'zzz' } })
    expect(await screen.findByText('No matches')).toBeInTheDocument()
    expect(screen.getByTitle('Next match')).toBeDisabled()
    fireEvent.keyDown(field, { key: 'Escape' })
    expect(screen.queryByPlaceholderText('Search response...')).toBeNull()
  })

  it('opens the search with Ctrl+F from inside the view', () => {
    panel({ response: ok() })
    fireEvent.keyDown(screen.getByRole('tab', { name: 'Body' }), { key: 'f', ctrlKey: true })
    expect(screen.getByPlaceholderText('Search response...')).toBeInTheDocument()
  })

  it('shows an empty body as such on Body and Raw', async () => {
    panel({ response: ok({ body: '' }) })
    expect(await screen.findByText('(empty response body)')).toBeInTheDocument()
    chooseTab(/Raw/)
    expect(await screen.findAllByText('(empty response body)')).not.toHaveLength(0)
  })

  it('shows a body that is not JSON as text', async () => {
    panel({ response: ok({ body: 'plain words', headers: {} }) })
    expect(await screen.findByText('plain words')).toBeInTheDocument()
    expect(screen.queryByTestId('json-tree')).toBeNull()
  })
})

describe('SchemaList through the panel', () => {
  it('saves the current response as a schema at once', () => {
    const onCreateSchema = vi.fn()
    panel({ response: ok({ status: 404, statusText: 'Not Found', body: 'nf' }), schemas: [], onCreateSchema })
    chooseTab(/Schema/)
    fireEvent.click(screen.getByText('Save Current Response as Schema'))
    return Promise.resolve().then(() => {
      expect(onCreateSchema).toHaveBeenCalledWith({ name: '404 Response', statusCode: 404, description: 'Not Found', schema: '{}', exampleBody: 'nf', isError: true })
    })
  })

  it('a failed one-click save shows its failure, and the next try clears it', async () => {
    const onCreateSchema = vi.fn().mockRejectedValueOnce('disk full').mockResolvedValueOnce(undefined)
    panel({ response: ok(), schemas: [], onCreateSchema })
    chooseTab(/Schema/)
    fireEvent.click(screen.getByText('Save Current Response as Schema'))
    expect(await screen.findByRole('alert')).toHaveTextContent('disk full')
    fireEvent.click(screen.getByText('Save Current Response as Schema'))
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull())
    expect(onCreateSchema).toHaveBeenCalledTimes(2)
  })

  it('opens the form with its proposed name selected, so typing replaces it', () => {
    panel({ response: ok({ status: 404, statusText: 'Not Found', body: 'nf' }), schemas: [], onCreateSchema: vi.fn() })
    chooseTab(/Schema/)
    fireEvent.click(screen.getByText('+ New Schema'))
    const field = screen.getByPlaceholderText('Schema name') as HTMLInputElement
    expect(field.value).toBe('404 Response')
    expect(field).toHaveFocus()
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, '404 Response'.length])
  })

  it('keeps the form open with the error when the create fails, and closes it after a success', async () => {
    const onCreateSchema = vi.fn().mockRejectedValueOnce('status out of range').mockResolvedValueOnce(undefined)
    panel({ response: null, schemas: [], history: [], onCreateSchema })
    chooseTab(/Schema/)
    fireEvent.click(screen.getByText('+ New Schema'))
    fireEvent.change(screen.getByPlaceholderText('Schema name'), { target: { value: ' Ok ' } })
    fireEvent.click(screen.getByText('Save Schema'))
    expect(await screen.findByRole('alert')).toHaveTextContent('status out of range')
    expect(onCreateSchema).toHaveBeenLastCalledWith({ name: 'Ok', statusCode: 200, description: '', schema: '{}', exampleBody: '', isError: false })
    fireEvent.click(screen.getByText('Save Schema'))
    await screen.findByText('No response schemas defined')
  })

  it.each([
    ['', true],
    ['0', true],
    ['999', true],
    ['1000', false],
    ['-1', false],
    ['2.5', false],
  ])('status %j can be saved: %s', (status, allowed) => {
    panel({ schemas: [], onCreateSchema: vi.fn() })
    chooseTab(/Schema/)
    fireEvent.click(screen.getByText('+ New Schema'))
    fireEvent.change(screen.getByPlaceholderText('Status'), { target: { value: status } })
    expect(screen.getByText('Save Schema').closest('button')!.disabled).toBe(!allowed)
  })
})

// The shell's index, played by the page's own model of the body: every
// question on the body path is answered as the index answers it, except
// the methods named in `failing`, which fail with the shell's text.
function indexServer(bodies: Record<string, string>, failing: Record<string, string> = {}) {
  let release: () => void = () => {}
  const gate = new Promise<void>((r) => (release = r))
  const cores = new Map<string, BodyCore>()
  const fetchMock = vi.fn(async (url: string) => {
    await gate
    const m = /\/body\/([^/]+)(?:\/ask\/(.*))?$/.exec(url)!
    const body = bodies[m[1]]
    if (body === undefined) return new Response(`Response body ${m[1]} is no longer held`, { status: 404 })
    if (m[2] === undefined) return new Response(new TextEncoder().encode(body))
    const [method, ...args] = JSON.parse(decodeURIComponent(m[2])) as [string, ...unknown[]]
    if (failing[method]) return new Response(failing[method], { status: 400 })
    if (!cores.has(m[1])) cores.set(m[1], new BodyCore(body))
    const core = cores.get(m[1])!
    const call = (core as unknown as Record<string, (...a: unknown[]) => unknown>)[method]
    const fixed = method === 'treeLayout' || method === 'textLayout' ? args.map((a) => (a === null ? Infinity : a)) : args
    return Response.json(method === 'open' ? core.info() : call.apply(core, fixed))
  })
  vi.stubGlobal('fetch', fetchMock)
  return { fetchMock, release: () => release() }
}

describe('a body the shell holds', () => {
  afterEach(() => vi.unstubAllGlobals())

  const held = (handle: string, size: number) => ok({ body: '', bodyHandle: handle, size })

  // However small, a held body is asked of the shell's index: the page
  // never reads its bytes to lay them out.
  it('paints the status row from the head before the body is read, then the tree from the index', async () => {
    const text = '{"name":"Zoë"}'
    const server = indexServer({ h1: text })
    panel({ response: held('h1', 15) })
    expect(screen.getByTestId('status-row').textContent).toBe('200OK|42 ms|15 B')
    expect(screen.queryByText('"Zoë"')).toBeNull()
    server.release()
    expect(await screen.findByText('"Zoë"')).toBeInTheDocument()
    expect(server.fetchMock.mock.calls.every(([url]) => String(url).startsWith('tavelin-app://localhost/__tavelin__/body/h1/ask/'))).toBe(true)
    chooseTab(/Timing/)
    expect(screen.getByTestId('timing-view').textContent).toContain('Body15 B')
  })

  it('shows why a body is gone, on Body and on Raw', async () => {
    indexServer({}).release()
    panel({ response: held('gone', 10) })
    expect((await screen.findByTestId('body-failure')).textContent).toBe('Response body gone is no longer held')
    chooseTab(/Raw/)
    expect(await screen.findByText('Response body gone is no longer held')).toBeInTheDocument()
  })

  it('reads an opened history entry held by the shell through its handle', async () => {
    const server = indexServer({ e1: '"old answer"' })
    server.release()
    const onLoadHistoryBody = vi.fn(async () => ({ bodyHandle: 'e1' }))
    panel({ response: ok(), history: [{ ...entry, responseBody: null }], onLoadHistoryBody })
    chooseTab(/History/)
    fireEvent.click(screen.getByTestId('history-row'))
    expect(await screen.findByText('"old answer"')).toBeInTheDocument()
    expect(server.fetchMock.mock.calls.some(([url]) => String(url).startsWith('tavelin-app://localhost/__tavelin__/body/e1/ask/'))).toBe(true)
    expect(screen.getByTestId('status-row').textContent).toContain('404Not Found')
  })

  it('hands the schema list the held body as the example once it is read', async () => {
    indexServer({ h2: 'plain' }).release()
    const onCreateSchema = vi.fn()
    panel({ response: held('h2', 5), schemas: [], onCreateSchema })
    chooseTab(/Schema/)
    fireEvent.click(await screen.findByText('Save Current Response as Schema'))
    await waitFor(() => expect(onCreateSchema).toHaveBeenCalledWith(expect.objectContaining({ exampleBody: 'plain' })))
  })
})

describe('a large body the shell has indexed', () => {
  afterEach(() => vi.unstubAllGlobals())

  // A held body of a few bytes is asked of the index all the same.
  const large = (handle: string) => ok({ body: '', bodyHandle: handle, size: 24 })
  const asked = (fetchMock: ReturnType<typeof vi.fn>) => fetchMock.mock.calls.map(([url]) => String(url))

  it('shows that work is under way, then the rows it asked for, without reading the body', async () => {
    const server = indexServer({ big: '{"name":"Zoë","list":[1,2]}' })
    panel({ response: large('big') })
    expect(screen.getByTestId('body-working').textContent).toBe('Reading response body...')
    server.release()
    expect(await screen.findByText('"Zoë"')).toBeInTheDocument()
    const urls = asked(server.fetchMock)
    expect(urls.every((u) => u.startsWith('tavelin-app://localhost/__tavelin__/body/big/ask/'))).toBe(true)
    expect(urls.map((u) => JSON.parse(decodeURIComponent(u.split('/ask/')[1]))[0])).toEqual(expect.arrayContaining(['open', 'treeLayout', 'treeSlice']))
  })

  it.each([
    ['layout', { treeLayout: 'the index broke' }],
    ['slice', { treeSlice: 'the index broke' }],
  ])('shows a failed %s as text', async (_name, failing) => {
    indexServer({ big: '{"a":1}' }, failing).release()
    panel({ response: large('big') })
    expect((await screen.findByTestId('rows-failure')).textContent).toBe('the index broke')
  })

  it('shows a failed expand or collapse as text', async () => {
    const failing: Record<string, string> = {}
    indexServer({ big: '{"a":{"b":1}}' }, failing).release()
    panel({ response: large('big') })
    await screen.findByText('"b"')
    failing.toggle = 'Response body big is no longer held'
    fireEvent.click(document.querySelectorAll('[data-tree-toggle]')[1])
    expect((await screen.findByTestId('rows-failure')).textContent).toBe('Response body big is no longer held')
  })

  it('takes the row count of an expand or a collapse from its answer, and asks nothing of an empty query', async () => {
    const server = indexServer({ big: '{"a":{"b":1}}' })
    server.release()
    panel({ response: large('big') })
    await screen.findByText('"b"')
    const methods = () => asked(server.fetchMock).map((u) => JSON.parse(decodeURIComponent(u.split('/ask/')[1]))[0])
    const layouts = methods().filter((m) => m === 'treeLayout').length
    fireEvent.click(document.querySelectorAll('[data-tree-toggle]')[1])
    await waitFor(() => expect(screen.queryByText('"b"')).toBeNull())
    expect(screen.getByText('1 key')).toBeInTheDocument()
    expect(methods().filter((m) => m === 'treeLayout').length).toBe(layouts)
    expect(methods()).toContain('toggle')
    expect(methods()).not.toContain('search')
  })

  it('counts matches through the index', async () => {
    indexServer({ big: '{"aa":"aaaa"}' }).release()
    panel({ response: large('big') })
    await screen.findByText('"aaaa"')
    fireEvent.click(screen.getByTitle('Search (Ctrl+F)'))
    fireEvent.change(screen.getByPlaceholderText('Search response...'), { target: { value: 'AA' } })
    expect(await screen.findByText('1 of 3')).toBeInTheDocument()
  })
})

describe('a binary body the shell holds as bytes', () => {
  afterEach(() => vi.unstubAllGlobals())

  it('shows an image from its bytes, and another binary by its true size', async () => {
    const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0xff, 0x00])
    const fetchMock = vi.fn(async () => new Response(png))
    vi.stubGlobal('fetch', fetchMock)
    const made: Blob[] = []
    vi.stubGlobal('URL', Object.assign(class extends URL {}, { createObjectURL: (b: Blob) => (made.push(b), 'blob:image'), revokeObjectURL: () => {} }))
    const binary = (type: string) => ok({ body: '', bodyHandle: 'img', size: 10, isBinary: true, binaryContentType: type })
    const { rerender } = panel({ response: binary('image/png') })
    const img = await screen.findByAltText('Binary response')
    expect(img.getAttribute('src')).toBe('blob:image')
    expect(fetchMock).toHaveBeenCalledWith('tavelin-app://localhost/__tavelin__/body/img')
    expect(made[0].type).toBe('image/png')
    expect(new Uint8Array(await made[0].arrayBuffer())).toEqual(png)
    rerender(<ResponsePanel response={binary('application/pdf')} isLoading={false} onDeleteSchema={() => {}} />)
    expect(screen.getByTestId('binary-response').textContent).toBe('Binary response (10 B)Content-Type: application/pdfBinary content cannot be displayed as text')
  })
})

describe('a body list whose box is not bounded by its pane', () => {
  // A list's box that its pane does not bound grows as tall as its content
  // (the list's spacer); one not laid out yet measures 0. Either way the
  // page may hold no more than the rows that can be seen, and never more
  // than the window's height in rows.
  const PANE = 396
  const LIST_TOP = 60
  const ROW = 18
  const body = JSON.stringify(Array.from({ length: 5000 }, (_, i) => i))
  const lists = new Set(['json-tree', 'raw-text'])
  const contentOf = (el: HTMLElement) => Math.max(0, ...Array.from(el.children, (c) => parseFloat((c as HTMLElement).style.height) || 0))

  function layOut(mode: 'grown in a clipping pane' | 'grown with nothing around it' | 'not laid out') {
    const own = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'clientHeight')
    Object.defineProperty(HTMLElement.prototype, 'clientHeight', {
      configurable: true,
      get(this: HTMLElement) {
        if (lists.has(this.dataset.testid ?? '')) return mode === 'not laid out' ? 0 : contentOf(this)
        if (this.dataset.testid === 'pane' && mode === 'grown in a clipping pane') return PANE
        return 0
      },
    })
    const rect = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const top = lists.has(this.dataset.testid ?? '') ? LIST_TOP : 0
      return DOMRect.fromRect({ x: 0, y: top, width: 0, height: this.clientHeight })
    })
    return () => {
      rect.mockRestore()
      if (own) Object.defineProperty(HTMLElement.prototype, 'clientHeight', own)
      else delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight
    }
  }

  it.each<[Parameters<typeof layOut>[0], number]>([
    ['grown in a clipping pane', PANE - LIST_TOP],
    ['grown with nothing around it', window.innerHeight - LIST_TOP],
    ['not laid out', window.innerHeight],
  ])('%s: a screenful of rows, send after send, on Body and Raw', async (mode, seen) => {
    const restore = layOut(mode)
    try {
      const props = { onDeleteSchema: () => {}, response: ok({ body, size: body.length }) }
      const { rerender } = render(
        <div data-testid="pane" style={{ overflowY: 'hidden' }}>
          <ResponsePanel {...props} isLoading={false} />
        </div>,
      )
      const limit = Math.ceil(seen / ROW) + 6
      const drawn = async (selector: string) => {
        await waitFor(() => expect(document.querySelectorAll(selector).length).toBeGreaterThan(0))
        return document.querySelectorAll(selector).length
      }
      for (let send = 0; send < 3; send++) {
        // Each send shows the loading view, then a new panel's list.
        rerender(
          <div data-testid="pane" style={{ overflowY: 'hidden' }}>
            <ResponsePanel {...props} isLoading={true} />
          </div>,
        )
        rerender(
          <div data-testid="pane" style={{ overflowY: 'hidden' }}>
            <ResponsePanel {...props} response={ok({ body, size: body.length, duration: send })} isLoading={false} />
          </div>,
        )
        expect(await drawn('[data-testid=json-tree] [data-tree-line]')).toBeLessThanOrEqual(limit)
      }
      chooseTab(/Raw/)
      expect(await drawn('[data-testid=raw-text] [data-row]')).toBeLessThanOrEqual(limit)
      chooseTab(/Body/)
      expect(await drawn('[data-testid=json-tree] [data-tree-line]')).toBeLessThanOrEqual(limit)
    } finally {
      restore()
    }
  })
})
