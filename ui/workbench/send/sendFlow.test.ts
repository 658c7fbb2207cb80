import { createSendFlow, historyFailureNote } from './sendFlow'
import { FakeHistory, FakeTransport, fakeServices, okResponse, savedRequest, settle } from './testing'

function setup(script?: Parameters<typeof fakeServices>[1]) {
  const transport = new FakeTransport()
  const { services, runScript } = fakeServices(transport, script)
  const history = new FakeHistory()
  const flow = createSendFlow(services)
  flow.setInputs({ history })
  return { flow, transport, history, runScript }
}

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => {
  vi.restoreAllMocks()
})

describe('the send flow', () => {
  it('starts empty and fills from a request once per id', () => {
    const { flow } = setup()
    expect(flow.getState()).toMatchObject({ method: 'GET', url: '', headers: [], bodyType: 'none', auth: { type: 'none' }, response: null, isLoading: false })
    flow.load(savedRequest({ url: 'https://a.test' }))
    flow.setField('url', 'https://edited.test')
    flow.load(savedRequest({ url: 'https://a.test/relisted' }))
    expect(flow.getState().url).toBe('https://edited.test')
    flow.load(null)
    expect(flow.getState().url).toBe('https://edited.test')
    flow.load(savedRequest({ id: 'req-2', url: 'https://b.test' }))
    expect(flow.getState().url).toBe('https://b.test')
  })

  it('does nothing with a blank URL', async () => {
    const { flow, transport } = setup()
    flow.setField('url', '   ')
    await flow.execute()
    expect(transport.sent).toHaveLength(0)
    expect(flow.getState().isLoading).toBe(false)
  })

  it('sends once for two calls in the same moment', async () => {
    const { flow, transport } = setup()
    flow.load(savedRequest())
    const first = flow.execute()
    const second = flow.execute()
    expect(flow.getState().isLoading).toBe(true)
    await settle()
    transport.answer()
    await Promise.all([first, second])
    expect(transport.sent).toHaveLength(1)
    expect(flow.getState().isLoading).toBe(false)
  })

  it('merges defaults, inherited and own headers and authentication, substitutes, sends and records', async () => {
    const { flow, transport, history } = setup()
    flow.setInputs({
      variables: [{ key: 'host', value: 'h.test', enabled: true }],
      inheritedHeaders: [{ key: 'X-Team', value: 'core', enabled: true }, { key: 'Accept', value: 'application/json', enabled: true }],
      inheritedAuth: { type: 'bearer', bearer: { token: 'inherited' } },
    })
    flow.load(savedRequest({ url: 'https://{{host}}/users', headers: [{ key: 'x-team', value: 'mine', enabled: true }], params: [{ key: 'q', value: 'a b', enabled: true }] }))
    const done = flow.execute()
    await settle()
    expect(transport.sent[0]).toEqual({
      method: 'GET',
      url: 'https://h.test/users?q=a+b',
      headers: {
        'User-Agent': 'Tavelin/0.1.0',
        'Accept-Encoding': 'gzip, deflate, br',
        Connection: 'keep-alive',
        Accept: 'application/json',
        'x-team': 'mine',
        Authorization: 'Bearer inherited',
      },
    })
    transport.answer(okResponse())
    await done
    expect(flow.getState().response).toEqual(okResponse())
    expect(history.entries).toEqual([
      {
        requestId: 'req-1',
        workspaceId: 'ws-1',
        method: 'GET',
        url: 'https://h.test/users?q=a+b',
        requestHeaders: JSON.stringify(transport.sent[0].headers),
        requestBody: null,
        responseStatus: 200,
        responseHeaders: '{"content-type":"text/plain"}',
        responseBody: 'hello',
        responseSize: 5,
        duration: 13,
      },
    ])
  })

  it('runs the script with the raw request and its variables, and uses what it set', async () => {
    const { flow, transport, runScript } = setup(async () => ({
      headers: { 'X-Sig': 'signed', Accept: 'text/csv' },
      variables: { token: 'fresh' },
      logs: ['one', '[warn] two'],
    }))
    flow.setInputs({
      variables: [
        { key: 'token', value: 'stale', enabled: true },
        { key: 'lax', value: 'x' },
        { key: 'off', value: 'y', enabled: false },
      ],
    })
    flow.load(savedRequest({ url: 'https://h.test/{{token}}', preScript: 'tavelin.setHeader(...)', headers: [{ key: 'X-Sig', value: 'row', enabled: true }] }))
    const done = flow.execute()
    await settle()
    expect(runScript).toHaveBeenCalledWith('tavelin.setHeader(...)', {
      request: { url: 'https://h.test/{{token}}', method: 'GET' },
      variables: { token: 'stale', lax: 'x' },
    })
    expect(transport.sent[0].url).toBe('https://h.test/fresh')
    expect(transport.sent[0].headers).toEqual({
      'User-Agent': 'Tavelin/0.1.0',
      'Accept-Encoding': 'gzip, deflate, br',
      Connection: 'keep-alive',
      'X-Sig': 'signed',
      Accept: 'text/csv',
    })
    expect(console.log).toHaveBeenCalledWith('[pre-request]', 'one')
    expect(console.log).toHaveBeenCalledWith('[pre-request]', '[warn] two')
    transport.answer()
    await done
  })

  it('goes on after a script error or a failing sandbox', async () => {
    for (const script of [
      async () => ({ headers: { 'X-Before': '1' }, variables: {}, logs: ['[error] Script failed: x'], error: 'x' }),
      async () => Promise.reject(new Error('sandbox broke')),
    ]) {
      const { flow, transport } = setup(script)
      flow.load(savedRequest({ preScript: 'x' }))
      const done = flow.execute()
      await settle()
      expect(transport.sent).toHaveLength(1)
      transport.answer()
      await done
      expect(flow.getState().response?.status).toBe(200)
    }
    expect(console.warn).toHaveBeenCalledWith('Pre-request script error:', 'x')
  })

  const refusals: Array<[string, unknown, string]> = [
    ['a plain text from the back end is shown as it is', 'Invalid request header name: bad name', 'Invalid request header name: bad name'],
    ['an error object gives its message', new Error('Failed to fetch module'), 'Failed to fetch module'],
    ['anything else is unknown', { code: 1 }, 'An unknown error occurred'],
    ['so is an empty text', '', 'An unknown error occurred'],
  ]
  it.each(refusals)('%s; nothing is recorded', async (_name, reason, error) => {
    const { flow, transport, history } = setup()
    flow.load(savedRequest())
    const done = flow.execute()
    await settle()
    transport.refuse(reason)
    await done
    expect(flow.getState().response).toEqual({ status: 0, statusText: '', headers: {}, body: '', size: 0, duration: 0, error })
    expect(flow.getState().isLoading).toBe(false)
    expect(history.entries).toHaveLength(0)
  })

  it('sends basic credentials beyond Latin-1 as UTF-8 instead of failing, and reads rows that are no list as none', async () => {
    const { flow, transport } = setup()
    flow.load(savedRequest({ headers: 'junk' as never }))
    flow.setInputs({ inheritedAuth: { type: 'basic', basic: { username: '€', password: '' } } })
    const done = flow.execute()
    await settle()
    expect(transport.sent[0].headers.Authorization).toBe('Basic 4oKsOg==')
    expect(Object.keys(transport.sent[0].headers)).toEqual(['User-Agent', 'Accept', 'Accept-Encoding', 'Connection', 'Authorization'])
    transport.answer()
    await done
    expect(flow.getState().response?.status).toBe(200)
  })

  it('records a transfer failure like any answer', async () => {
    const { flow, transport, history } = setup()
    flow.load(savedRequest())
    const done = flow.execute()
    await settle()
    transport.answer(okResponse({ status: 0, statusText: '', headers: {}, body: '', size: 0, duration: 3, error: 'Connection error: refused' }))
    await done
    expect(flow.getState().response?.error).toBe('Connection error: refused')
    expect(history.entries[0]).toMatchObject({ responseStatus: 0, responseBody: null, duration: 3 })
  })

  it('records a body the back end holds by its handle, not by its text', async () => {
    const { flow, transport, history } = setup()
    flow.load(savedRequest())
    let done = flow.execute()
    await settle()
    transport.answer(okResponse({ body: '', bodyHandle: 'h-1', size: 52428800 }))
    await done
    expect(history.entries[0]).toMatchObject({ responseBody: null, responseSize: 52428800 })
    expect(history.handles[0]).toBe('h-1')
    // A body that came whole is recorded as text and names no handle.
    done = flow.execute()
    await settle()
    transport.answer(okResponse({ body: 'hello' }))
    await done
    expect(history.entries[1]).toMatchObject({ responseBody: 'hello' })
    expect(history.handles[1]).toBeUndefined()
  })

  it('drops the answer of a send whose request was switched away, and lets the new one send at once', async () => {
    const { flow, transport, history } = setup()
    flow.load(savedRequest({ id: 'a', url: 'https://a.test' }))
    const first = flow.execute()
    await settle()
    flow.load(savedRequest({ id: 'b', url: 'https://b.test' }))
    expect(flow.getState()).toMatchObject({ url: 'https://b.test', isLoading: false, response: null })
    const second = flow.execute()
    await settle()
    expect(transport.sent.map((w) => w.url)).toEqual(['https://a.test', 'https://b.test'])
    transport.answer(okResponse({ body: 'for a' }))
    await first
    expect(flow.getState()).toMatchObject({ isLoading: true, response: null })
    transport.answer(okResponse({ body: 'for b' }))
    await second
    expect(flow.getState()).toMatchObject({ isLoading: false, response: { body: 'for b' } })
    expect(history.entries.map((e) => e.requestId)).toEqual(['b'])
  })

  it('cancelling drops the answer in flight, shows the cancel and lets the next send start at once', async () => {
    const { flow, transport, history } = setup()
    flow.cancel()
    expect(flow.getState()).toMatchObject({ isLoading: false, response: null })
    flow.load(savedRequest())
    const first = flow.execute()
    await settle()
    flow.cancel()
    expect(flow.getState()).toMatchObject({
      isLoading: false,
      response: { status: 0, statusText: '', headers: {}, body: '', size: 0, duration: 0, error: 'Request cancelled' },
    })
    const second = flow.execute()
    await settle()
    transport.answer(okResponse({ body: 'too late' }))
    await first
    expect(flow.getState()).toMatchObject({ isLoading: true, response: null })
    transport.answer(okResponse({ body: 'fresh' }))
    await second
    expect(flow.getState()).toMatchObject({ isLoading: false, response: { body: 'fresh' } })
    expect(history.entries).toHaveLength(1)
  })

  it('records nothing without an active workspace, and survives a failing record', async () => {
    const { flow, transport, history } = setup()
    history.workspaceId = null
    flow.load(savedRequest())
    let done = flow.execute()
    await settle()
    transport.answer()
    await done
    expect(history.entries).toHaveLength(0)
    expect(flow.getState().response?.status).toBe(200)

    flow.setInputs({ history: { activeWorkspaceId: () => 'ws', addHistoryEntry: () => Promise.reject('database is locked') } })
    done = flow.execute()
    await settle()
    transport.answer()
    await done
    await settle()
    expect(flow.getState().response?.status).toBe(200)
  })

  it('hands a form-data body to the transport as a form and records no body', async () => {
    const { flow, transport, history } = setup()
    flow.load(savedRequest({ method: 'POST', bodyType: 'form-data', body: JSON.stringify([{ key: 'a', value: '1', enabled: true }]) }))
    const done = flow.execute()
    await settle()
    expect(transport.sent[0].body).toBeInstanceOf(FormData)
    transport.answer()
    await done
    expect(history.entries[0].requestBody).toBeNull()
  })

  const scriptFailures: Array<[string, () => Promise<never> | Promise<{ headers: Record<string, string>; variables: {}; logs: string[]; error?: string }>, string]> = [
    ['a script that throws', async () => ({ headers: { 'X-Before': '1' }, variables: {}, logs: ['[error] Script failed: boom'], error: 'boom' }), 'Pre-request script failed: boom'],
    ['a script that times out', async () => ({ headers: {}, variables: {}, logs: ['[error] Script timed out after 5 seconds'], error: 'Script timed out after 5 seconds' }),
      'Pre-request script failed: Script timed out after 5 seconds'],
    ['a sandbox that fails', async () => Promise.reject(new Error('sandbox broke')), 'Pre-request script failed: sandbox broke'],
  ]
  it.each(scriptFailures)('says beside the answer that %s failed and why, sends anyway and keeps the console lines', async (_name, script, note) => {
    const { flow, transport } = setup(script)
    flow.show('tab-1')
    flow.load(savedRequest({ preScript: 'x' }))
    const done = flow.execute()
    await settle()
    // Shown while the send is still under way: the send is not held up.
    expect(flow.getState()).toMatchObject({ isLoading: true, notes: [note] })
    expect(transport.sent).toHaveLength(1)
    transport.answer()
    await done
    expect(flow.getState()).toMatchObject({ notes: [note], response: { status: 200 } })
    expect(console.warn).toHaveBeenCalledWith('Pre-request script error:', expect.anything())
    // The note belongs to that answer: it comes back with its tab, and the next send starts clean.
    flow.show('tab-2')
    expect(flow.getState().notes).toEqual([])
    flow.show('tab-1')
    expect(flow.getState().notes).toEqual([note])
    flow.load(savedRequest({ id: 'req-2', preScript: '' }))
    const next = flow.execute()
    await settle()
    transport.answer()
    await next
    expect(flow.getState().notes).toEqual([])
  })

  it('says nothing about a script that completed', async () => {
    const { flow, transport } = setup(async () => ({ headers: {}, variables: {}, logs: ['fine'] }))
    flow.load(savedRequest({ preScript: 'console.log("fine")' }))
    const done = flow.execute()
    await settle()
    transport.answer()
    await done
    expect(flow.getState().notes).toEqual([])
  })

  it('says with the send what of its body was left out', async () => {
    const { flow, transport } = setup()
    flow.load(savedRequest({ method: 'POST', bodyType: 'form-data', body: 'name=Ada&admin=true' }))
    const done = flow.execute()
    await settle()
    expect(flow.getState().notes).toEqual(['The form was sent empty: form data is sent from its list of fields, and this body is text, not such a list.'])
    transport.answer()
    await done
    expect(flow.getState().notes).toHaveLength(1)
  })

  it('says beside the answer that its history entry was not saved, and why', async () => {
    const { flow, transport } = setup()
    flow.setInputs({ history: { activeWorkspaceId: () => 'ws', addHistoryEntry: () => Promise.reject('database or disk is full') } })
    flow.show('tab-1')
    flow.load(savedRequest())
    const done = flow.execute()
    await settle()
    transport.answer()
    await done
    await settle()
    expect(flow.getState().response?.status).toBe(200)
    expect(flow.getState().notes).toEqual(['The history entry was not saved: database or disk is full'])
    expect(historyFailureNote(new Error('disk I/O error'))).toBe('The history entry was not saved: disk I/O error')
  })

  it("keeps a late history failure with its own tab's answer", async () => {
    const { flow, transport } = setup()
    let refuse: (reason: unknown) => void = () => {}
    flow.setInputs({ history: { activeWorkspaceId: () => 'ws', addHistoryEntry: () => new Promise((_, reject) => (refuse = reject)) } })
    flow.show('tab-1')
    flow.load(savedRequest())
    const done = flow.execute()
    await settle()
    transport.answer()
    await done
    flow.show('tab-2')
    flow.load(savedRequest({ id: 'req-2' }))
    refuse('database or disk is full')
    await settle()
    expect(flow.getState().notes).toEqual([])
    flow.show('tab-1')
    expect(flow.getState().notes).toEqual(['The history entry was not saved: database or disk is full'])
  })

  it('tells listeners about changes, but not about a load', () => {
    const { flow } = setup()
    const listener = vi.fn()
    flow.subscribe(listener)
    flow.load(savedRequest())
    expect(listener).not.toHaveBeenCalled()
    flow.setField('body', 'x')
    expect(listener).toHaveBeenCalledTimes(1)
  })
})
