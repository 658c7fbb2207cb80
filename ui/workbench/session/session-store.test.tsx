import { act, render } from '@testing-library/react'
import { StrictMode } from 'react'
import { savedRequestRow } from '../../shell/data/testing'
import type { SavedRequest } from '../../shell/data/types'
import { initialDataFields, useDataStore } from '../../shell/stores/data-store'
import { initialTabFields, useTabStore } from '../../shell/stores/tab-store'
import { FakeHistory, FakeTransport, fakeServices, okResponse, settle } from '../send/testing'
import { createEditorSession, type SendScope } from './session-store'
import { EditorSessionProvider, useEditorSession, useEditorValue } from './session-context'

const NO_SCOPE: SendScope = { variables: [], inheritedHeaders: [], inheritedAuth: null }

function showRequests(requests: SavedRequest[], selected: string | null) {
  act(() => useDataStore.setState({ requests, selectedRequestId: selected }))
}

/** A session over the stores with fake services, rendered by a part that records what it shows. */
function mount(scope: SendScope = NO_SCOPE) {
  const transport = new FakeTransport()
  const { services } = fakeServices(transport)
  const history = new FakeHistory()
  const session = createEditorSession({
    services,
    history,
    scope: () => scope,
    save: async () => {},
    onSaveFailure: () => {},
    onSaved: () => {},
    afterSaveNow: () => {},
  })
  const seen: Array<{ id: string | null; url: string }> = []
  const sessions = new Set<unknown>()
  function Part() {
    const value = useEditorSession()
    sessions.add(value.session)
    const url = useEditorValue((s) => s.url)
    seen.push({ id: value.session.edited().id, url })
    return null
  }
  const view = render(
    <StrictMode>
      <EditorSessionProvider session={session}>
        <Part />
      </EditorSessionProvider>
    </StrictMode>,
  )
  return { view, session, transport, history, seen, sessions }
}

beforeEach(() => {
  useDataStore.setState(initialDataFields())
  useTabStore.setState(initialTabFields())
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => vi.restoreAllMocks())

describe('the editor session', () => {
  it('starts with the empty request when none is shown', () => {
    const { session } = mount()
    expect(session.flow.getState()).toMatchObject({
      method: 'GET',
      url: '',
      headers: [],
      params: [],
      body: '',
      bodyType: 'none',
      auth: { type: 'none' },
      preScript: '',
      response: null,
      isLoading: false,
    })
  })

  it("never renders a newly shown request with the previous one's fields", () => {
    const a = savedRequestRow('a', { url: 'https://a.test' })
    const b = savedRequestRow('b', { url: 'https://b.test', method: 'POST' })
    showRequests([a, b], 'a')
    const { session, seen } = mount()
    act(() => session.edit('url', 'https://a.test/edited'))
    showRequests([a, b], 'b')
    expect(session.flow.getState()).toMatchObject({ url: 'https://b.test', method: 'POST' })
    const wrong = seen.filter((r) => r.id === 'b' && r.url !== 'https://b.test')
    expect(wrong).toEqual([])
  })

  it('keeps the edits when the same request comes again as a new object', () => {
    showRequests([savedRequestRow('req-1', { url: 'https://h.test/users' })], 'req-1')
    const { session } = mount()
    act(() => session.edit('body', 'edited'))
    showRequests([savedRequestRow('req-1', { url: 'https://h.test/users', body: 'stored' })], 'req-1')
    expect(session.flow.getState().body).toBe('edited')
  })

  it('sends the edited request, shows the answer and records it', async () => {
    showRequests([savedRequestRow('req-1', { url: 'https://h.test/users' })], 'req-1')
    act(() => useDataStore.setState({ activeWorkspaceId: 'ws-1' }))
    const { session, transport, history } = mount({ ...NO_SCOPE, inheritedHeaders: [{ key: 'X-Team', value: 'core', enabled: true }] })
    act(() => {
      session.edit('method', 'DELETE')
      session.edit('url', 'https://h.test/users/7')
    })
    let sent!: Promise<void>
    act(() => {
      sent = session.send()
    })
    expect(session.flow.getState().isLoading).toBe(true)
    await act(settle)
    expect(transport.sent[0]).toMatchObject({ method: 'DELETE', url: 'https://h.test/users/7', headers: { 'X-Team': 'core' } })
    await act(async () => {
      transport.answer(okResponse({ status: 204, statusText: 'No Content', body: '', size: 0 }))
      await sent
    })
    expect(session.flow.getState()).toMatchObject({ isLoading: false, response: { status: 204 } })
    expect(history.entries).toHaveLength(1)
    expect(history.entries[0]).toMatchObject({ method: 'DELETE', responseStatus: 204, responseBody: null })
  })

  it('sends once when the shortcut and the button fire in the same moment', async () => {
    showRequests([savedRequestRow('req-1', { url: 'https://h.test/users' })], 'req-1')
    const { session, transport } = mount()
    await act(async () => {
      const a = session.send()
      const b = session.send()
      await settle()
      transport.answer()
      await Promise.all([a, b])
    })
    expect(transport.sent).toHaveLength(1)
  })

  it('keeps the session and its actions the same across renders', () => {
    showRequests([savedRequestRow('req-1', { url: 'https://h.test/users' })], 'req-1')
    const { session, sessions, view } = mount()
    const { send, edit } = session
    act(() => session.edit('url', 'https://x.test'))
    view.rerender(
      <StrictMode>
        <EditorSessionProvider session={session}>{null}</EditorSessionProvider>
      </StrictMode>,
    )
    expect(sessions.size).toBe(1)
    expect(session.send).toBe(send)
    expect(session.edit).toBe(edit)
  })

  it('marks loading only the tab whose send is under way, and never marks another tab unread for it', async () => {
    showRequests([savedRequestRow('a', { url: 'https://a.test' }), savedRequestRow('b', { url: 'https://b.test' })], 'a')
    const { session, transport } = mount()
    const tab = (id: string) => useTabStore.getState().tabs.find((t) => t.id === id)
    let tabA = ''
    let tabB = ''
    act(() => {
      tabA = useTabStore.getState().openTab('a', 'A')
    })
    let sentA: Promise<void> = Promise.resolve()
    await act(async () => {
      sentA = session.send()
      await settle()
    })
    expect(tab(tabA)).toMatchObject({ isLoading: true })

    // Switching away drops A's send: its tab lets go of the mark at once.
    act(() => {
      tabB = useTabStore.getState().openTab('b', 'B')
    })
    expect(tab(tabA)).toMatchObject({ isLoading: false })
    let sentB: Promise<void> = Promise.resolve()
    await act(async () => {
      sentB = session.send()
      await settle()
    })
    expect([tab(tabA)?.isLoading, tab(tabB)?.isLoading]).toEqual([false, true])

    await act(async () => {
      transport.answer(okResponse({ body: 'for a' }))
      await sentA
    })
    expect([tab(tabA)?.isLoading, tab(tabB)?.isLoading]).toEqual([false, true])
    await act(async () => {
      transport.answer(okResponse({ body: 'for b' }))
      await sentB
    })
    expect(tab(tabA)).toMatchObject({ isLoading: false, hasNewResponse: false })
    expect(tab(tabB)).toMatchObject({ isLoading: false, hasNewResponse: false })
    expect(session.flow.getState().response?.body).toBe('for b')

    // Back in A, a send marks A again, and a cancel lets go of it.
    act(() => useTabStore.getState().setActiveTab(tabA))
    await act(async () => {
      void session.send()
      await settle()
    })
    expect([tab(tabA)?.isLoading, tab(tabB)?.isLoading]).toEqual([true, false])
    act(() => session.flow.cancel())
    expect([tab(tabA)?.isLoading, tab(tabB)?.isLoading]).toEqual([false, false])
  })

  it("keeps each tab's answer for it and drops it when the tab closes", async () => {
    showRequests([savedRequestRow('a', { url: 'https://a.test' }), savedRequestRow('b', { url: 'https://b.test' })], 'a')
    const { session, transport } = mount()
    let tabA = ''
    act(() => {
      tabA = useTabStore.getState().openTab('a', 'A')
    })
    await act(async () => {
      const sent = session.send()
      await settle()
      transport.answer(okResponse({ body: 'for a' }))
      await sent
    })
    act(() => {
      useTabStore.getState().openTab('b', 'B')
    })
    expect(session.flow.getState().response).toBeNull()
    act(() => useTabStore.getState().setActiveTab(tabA))
    expect(session.flow.getState().response?.body).toBe('for a')
    act(() => useTabStore.getState().closeTab(tabA))
    act(() => {
      useTabStore.getState().openTab('a', 'A')
    })
    expect(session.flow.getState().response).toBeNull()
  })
})
