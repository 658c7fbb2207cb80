import { vi } from 'vitest'
import { createElement, type ComponentType } from 'react'
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react'
import { createMemoryDataApi, type CoreDataApi } from '../shell/data/memory'
import { FakeTransport, okResponse } from '../workbench/send/testing'

let api: CoreDataApi
vi.mock('../shell/data/api', () => ({ dataApi: () => api, hasIpcBridge: () => false, DataApi: {} }))
const treeBuilds = vi.fn()
vi.mock('../collections/tree', async (load) => {
  const real = await load<typeof import('../collections/tree')>()
  return {
    ...real,
    buildCollectionTree: (...args: Parameters<typeof real.buildCollectionTree>) => {
      treeBuilds()
      return real.buildCollectionTree(...args)
    },
  }
})

// Render counts of the screens the frame composes, to show which parts a
// change reaches.
const renders = new Map<string, number>()
function counted<P extends object>(name: string, Component: ComponentType<P>) {
  return (props: P) => {
    renders.set(name, (renders.get(name) ?? 0) + 1)
    return createElement(Component, props)
  }
}
vi.mock('../workbench/RequestEditor', async (load) => {
  const real = await load<typeof import('../workbench/RequestEditor')>()
  return { ...real, RequestEditor: counted('RequestEditor', real.RequestEditor) }
})
vi.mock('../workbench/ResponsePanel', async (load) => {
  const real = await load<typeof import('../workbench/ResponsePanel')>()
  return { ...real, ResponsePanel: counted('ResponsePanel', real.ResponsePanel) }
})
vi.mock('../workbench/CommandPalette', async (load) => {
  const real = await load<typeof import('../workbench/CommandPalette')>()
  return { ...real, CommandPalette: counted('CommandPalette', real.CommandPalette) }
})
vi.mock('../collections/Sidebar', async (load) => {
  const real = await load<typeof import('../collections/Sidebar')>()
  return { ...real, Sidebar: counted('Sidebar', real.Sidebar) }
})
vi.mock('../collections/EnvironmentSelector', async (load) => {
  const real = await load<typeof import('../collections/EnvironmentSelector')>()
  return { ...real, EnvironmentSelector: counted('EnvironmentSelector', real.EnvironmentSelector) }
})
vi.mock('../frame/tabs/TabBar', async (load) => {
  const real = await load<typeof import('../frame/tabs/TabBar')>()
  return { ...real, TabBar: counted('TabBar', real.TabBar) }
})
vi.mock('../frame/workspaces/WorkspaceSwitcher', async (load) => {
  const real = await load<typeof import('../frame/workspaces/WorkspaceSwitcher')>()
  return { ...real, WorkspaceSwitcher: counted('WorkspaceSwitcher', real.WorkspaceSwitcher) }
})

// The import dialog stands in for the converters: it hands the frame one
// converted collection, as the real dialog does after it closes.
vi.mock('../collections/ImportDialog', () => ({
  ImportDialog: ({ open, onImport, tab }: { open: boolean; onImport: (c: unknown[], e: null, w: null) => void; tab?: string }) =>
    open ? createElement('button', { onClick: () => onImport([{ name: 'Imported', requests: [] }], null, null), 'data-tab': tab ?? 'postman' }, 'Run import') : null,
}))

let transport: FakeTransport
const transportLoads = vi.hoisted(() => ({ count: 0 }))
vi.mock('../workbench/transport/RequestTransport', () => ({
  loadTransport: async () => {
    transportLoads.count++
    return transport
  },
}))

const { AppShell } = await import('./AppShell')
const { useDataStore, initialDataFields } = await import('../shell/stores/data-store')
const { useTabStore, initialTabFields } = await import('../shell/stores/tab-store')

let ids: { workspace: string; collection: string; first: string; second: string }

// The clock moves only when a test moves it: waits of the testing library
// advance it step by step (through the `jest` hook it looks for), never with
// real time, so a slow machine cannot fire the auto-save early.
const fakeClock = { advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms) }

beforeEach(async () => {
  vi.useFakeTimers()
  Object.assign(globalThis, { jest: fakeClock })
  api = createMemoryDataApi()
  transport = new FakeTransport()
  transportLoads.count = 0
  const w = await api.workspaces.create('Work')
  const c = await api.collections.create(w.id, 'Users')
  const first = await api.requests.create(w.id, c.id, 'List users', 'GET')
  const second = await api.requests.create(w.id, c.id, 'Create user', 'POST')
  ids = { workspace: w.id, collection: c.id, first: first.id, second: second.id }
  useDataStore.setState(initialDataFields())
  useTabStore.setState(initialTabFields())
  localStorage.clear()
  localStorage.setItem('tavelin-onboarding-complete', '1')
})
afterEach(() => {
  vi.useRealTimers()
  Reflect.deleteProperty(globalThis, 'jest')
})

async function renderShell() {
  const update = vi.spyOn(api.requests, 'update')
  render(<AppShell />)
  await screen.findByTestId('request-editor')
  return update
}

/** Lets every answer and timer that is due run, without moving the clock. */
const settle = () => act(() => vi.advanceTimersByTimeAsync(0))

const urlField = () => screen.getByPlaceholderText('Enter request URL...') as HTMLInputElement

describe('AppShell auto-save', () => {
  it('writes the eight fields 500 ms after the last edit, and loading writes nothing', async () => {
    const update = await renderShell()
    await act(() => vi.advanceTimersByTimeAsync(1000))
    expect(update).not.toHaveBeenCalled()
    fireEvent.change(urlField(), { target: { value: 'https://api.test/u' } })
    fireEvent.change(urlField(), { target: { value: 'https://api.test/users' } })
    await act(() => vi.advanceTimersByTimeAsync(499))
    expect(update).not.toHaveBeenCalled()
    await act(() => vi.advanceTimersByTimeAsync(1))
    expect(update).toHaveBeenCalledTimes(1)
    expect(update).toHaveBeenCalledWith(ids.first, {
      method: 'GET',
      url: 'https://api.test/users',
      headers: '[]',
      params: '[]',
      body: '',
      bodyType: 'none',
      auth: '{}',
      preScript: '',
    })
  })

  it('switching requests with a save pending writes it at once for the request it belongs to', async () => {
    const update = await renderShell()
    fireEvent.change(urlField(), { target: { value: 'https://first.test' } })
    fireEvent.click(screen.getByText('Create user'))
    await waitFor(() => expect(urlField().value).toBe(''))
    expect(update).toHaveBeenCalledTimes(1)
    expect(update.mock.calls[0][0]).toBe(ids.first)
    expect(update.mock.calls[0][1]).toMatchObject({ url: 'https://first.test' })
    await act(() => vi.advanceTimersByTimeAsync(1000))
    expect(update).toHaveBeenCalledTimes(1)
  })

  it('a keystroke re-renders the editor and nothing else of the frame', async () => {
    await renderShell()
    act(() => {
      useTabStore.getState().openTab(ids.first, 'List users')
    })
    fireEvent.change(urlField(), { target: { value: 'https://api.test/u' } })
    await settle()
    const before = new Map(renders)
    for (const value of ['https://api.test/us', 'https://api.test/use']) fireEvent.change(urlField(), { target: { value } })
    await settle()
    const grown = [...renders].filter(([name, n]) => n !== before.get(name)).map(([name, n]) => [name, n - (before.get(name) ?? 0)])
    expect(grown).toEqual([['RequestEditor', 2]])
    // The response pane, the palette and the rest still show the frame.
    expect(before.get('ResponsePanel')).toBeGreaterThan(0)
    expect(before.get('CommandPalette')).toBeGreaterThan(0)
  })

  it('a keystroke in the editor does not rebuild the collection tree', async () => {
    await renderShell()
    const before = treeBuilds.mock.calls.length
    fireEvent.change(urlField(), { target: { value: 'x' } })
    fireEvent.change(urlField(), { target: { value: 'xy' } })
    expect(treeBuilds.mock.calls.length).toBe(before)
  })
})

describe('AppShell failures', () => {
  const failure = () => screen.queryByTestId('status-failure')

  it.each([
    ['switching to another request', () => fireEvent.click(screen.getByText('Create user'))],
    ['the save shortcut', () => fireEvent.keyDown(window, { key: 's', code: 'KeyS', ctrlKey: true })],
  ])('a failed auto-save shows its message, stays unsaved, and %s writes it again', async (_, saveAgain) => {
    const update = await renderShell()
    update.mockRejectedValueOnce('disk full')
    fireEvent.change(urlField(), { target: { value: 'https://api.test/kept' } })
    await act(() => vi.advanceTimersByTimeAsync(500))
    expect(failure()).toHaveTextContent('Save failed: disk full')
    expect(screen.queryByText('Ready')).toBeNull()
    expect(useDataStore.getState().requests.find((r) => r.id === ids.first)?.url).toBe('')

    saveAgain()
    await settle()
    expect(update).toHaveBeenCalledTimes(2)
    expect(update.mock.calls[1][0]).toBe(ids.first)
    expect(update.mock.calls[1][1]).toMatchObject({ url: 'https://api.test/kept' })
    await waitFor(() => expect(failure()).toBeNull())
    expect(useDataStore.getState().requests.find((r) => r.id === ids.first)?.url).toBe('https://api.test/kept')
  })

  it('a failed save of the collection settings shows its message and the next save writes it again', async () => {
    await api.collections.update(ids.collection, { variables: JSON.stringify([{ key: 'X-Team', value: 'a', enabled: true }]) })
    await renderShell()
    const update = vi.spyOn(api.collections, 'update').mockRejectedValueOnce('disk full')
    fireEvent.click(screen.getByText('Users'))
    const name = (await screen.findByLabelText('Collection name')) as HTMLInputElement
    fireEvent.change(name, { target: { value: 'People' } })
    await act(() => vi.advanceTimersByTimeAsync(400))
    expect(failure()).toHaveTextContent('Save failed: disk full')
    expect(useDataStore.getState().collections[0].name).toBe('Users')

    fireEvent.change(screen.getByDisplayValue('X-Team'), { target: { value: 'X-Group' } })
    await act(() => vi.advanceTimersByTimeAsync(400))
    expect(update).toHaveBeenCalledTimes(2)
    expect(update.mock.calls[1]).toEqual([ids.collection, { name: 'People', variables: expect.stringContaining('X-Group') }])
    await waitFor(() => expect(failure()).toBeNull())
    expect(useDataStore.getState().collections[0].name).toBe('People')
  })

  it('a failed rename in the sidebar shows its message and keeps the old name', async () => {
    await renderShell()
    vi.spyOn(api.requests, 'update').mockRejectedValueOnce(new Error('database is locked'))
    fireEvent.doubleClick(screen.getByText('List users'))
    const field = await screen.findByTestId('rename-field')
    fireEvent.change(field, { target: { value: 'People' } })
    fireEvent.keyDown(field, { key: 'Enter' })
    expect(await screen.findByTestId('status-failure')).toHaveTextContent('Rename failed: database is locked')
    expect(useDataStore.getState().requests.find((r) => r.id === ids.first)?.name).toBe('List users')
  })

  it('an import that a failing store call stops says so in the status line', async () => {
    await renderShell()
    vi.spyOn(api.collections, 'create').mockRejectedValueOnce('disk full')
    fireEvent.click(screen.getByRole('button', { name: 'Import Collection' }))
    fireEvent.click(await screen.findByRole('button', { name: 'Run import' }))
    expect(await screen.findByTestId('status-failure')).toHaveTextContent('Import stopped: disk full')
  })
})

describe('AppShell shortcuts', () => {
  it.each([
    ['Ctrl+L', { key: 'l', code: 'KeyL', ctrlKey: true }],
    ['Cmd+E', { key: 'e', code: 'KeyE', metaKey: true }],
  ])('%s focuses the editor\'s URL field, not another field that names a URL', async (_, keys) => {
    await renderShell()
    const other = document.createElement('input')
    other.placeholder = 'Webhook URL'
    other.name = 'url'
    document.body.prepend(other)
    try {
      fireEvent.keyDown(window, keys)
      expect(urlField()).toHaveFocus()
    } finally {
      other.remove()
    }
  })
})

describe('AppShell settings', () => {
  it('Ctrl+, opens the settings dialog', async () => {
    await renderShell()
    fireEvent.keyDown(window, { key: ',', code: 'Comma', ctrlKey: true })
    expect(await screen.findByTestId('settings-dialog')).toHaveTextContent('Tavelin v0.1.0')
  })
})

describe('AppShell main area', () => {
  it('a tab whose request is gone shows "Request not found"', async () => {
    await renderShell()
    act(() => {
      useTabStore.getState().openTab('gone', 'Gone')
    })
    expect(await screen.findByTestId('request-not-found')).toHaveTextContent('Request not found')
  })

  it('a selected collection that is no longer listed falls through to the editor', async () => {
    await renderShell()
    act(() => useDataStore.setState({ selectedCollectionId: 'missing', selectedRequestId: ids.first }))
    expect(screen.getByTestId('request-editor')).toBeInTheDocument()
  })

  it('lays out the editor and the response pane under one root: the main area contains its layout, the pane only its size and paint', async () => {
    await renderShell()
    const main = screen.getByTestId('main-area')
    const pane = screen.getByTestId('response-pane').parentElement as HTMLElement
    // Two layout roots changed in one frame (the URL field and the pane on a
    // switch to a tab with an answer) make the engine lay out the window from the top.
    expect(main.className.split(' ')).toContain('[contain:size_layout]')
    expect(pane.style.contain.split(' ').sort()).toEqual(['paint', 'size'])
  })

  it('places the response panel over its whole pane, never sized by its content', async () => {
    await renderShell()
    // A height given as a percentage of the pane is not always resolved in a
    // layout that starts at the main area; the panel then grew to its body
    // list's full length and the list mounted every row.
    const cover = screen.getByTestId('response-panel').parentElement as HTMLElement
    expect(cover).toBe(screen.getByTestId('response-pane'))
    expect(cover.className.split(' ')).toEqual(expect.arrayContaining(['absolute', 'inset-0', 'flex', 'flex-col']))
    expect((cover.parentElement as HTMLElement).className.split(' ')).toContain('relative')
    expect(screen.getByTestId('response-panel').className.split(' ')).toEqual(expect.arrayContaining(['flex-1', 'min-h-0']))
  })

  it('opening a request from the sidebar opens and activates its tab', async () => {
    await renderShell()
    fireEvent.click(screen.getByText('Create user'))
    await waitFor(() => expect(useTabStore.getState().tabs.map((t) => t.label)).toEqual(['Create user']))
    expect(screen.getByTestId('tab-count')).toHaveTextContent('1 tab')
  })
})

describe('AppShell onboarding', () => {
  it('opens on an empty workspace with the key unset, and closing marks it done', async () => {
    localStorage.removeItem('tavelin-onboarding-complete')
    api = createMemoryDataApi()
    const w = await api.workspaces.create('Empty')
    await api.environments.create(w.id, 'Only an environment')
    render(<AppShell />)
    await screen.findByTestId('onboarding-dialog')
    fireEvent.click(screen.getByRole('button', { name: 'Close' }))
    await waitFor(() => expect(screen.queryByTestId('onboarding-dialog')).toBeNull())
    expect(localStorage.getItem('tavelin-onboarding-complete')).toBe('1')
  })
})

describe('AppShell onboarding import', () => {
  it('"Import OpenAPI Spec" opens the import dialog on its OpenAPI tab', async () => {
    localStorage.removeItem('tavelin-onboarding-complete')
    api = createMemoryDataApi()
    await api.workspaces.create('Empty')
    render(<AppShell />)
    await screen.findByTestId('onboarding-dialog')
    fireEvent.click(screen.getByRole('button', { name: /Get Started/ }))
    fireEvent.click(screen.getByRole('button', { name: 'Next' }))
    fireEvent.click(screen.getByRole('button', { name: /Import OpenAPI Spec/ }))
    expect(await screen.findByText('Run import', {}, { timeout: 3000 })).toHaveAttribute('data-tab', 'openapi')
  })
})

/** The response panel of the first tab after another tab was shown in between. */
async function answerAfterLeavingTab(): Promise<HTMLElement> {
  const first = useTabStore.getState().tabs[0].id
  act(() => {
    useTabStore.getState().openTab(ids.second, 'Create user')
  })
  await waitFor(() => expect(screen.queryByTestId('response-error')).toBeNull())
  act(() => useTabStore.getState().setActiveTab(first))
  return screen.findByTestId('response-panel')
}

describe('AppShell wiring', () => {
  const collectionRow = (name: string) =>
    screen.getAllByTestId('collection-row').find((row) => within(row).queryByText(name, { exact: true }) !== null)!

  it('deleting a collection deletes its sub-collections first and closes the tabs of their requests', async () => {
    const inner = await api.collections.create(ids.workspace, 'Admins', ids.collection)
    const innerRequest = await api.requests.create(ids.workspace, inner.id, 'List admins', 'GET')
    const other = await api.collections.create(ids.workspace, 'Other')
    const kept = await api.requests.create(ids.workspace, other.id, 'Kept', 'GET')
    const deleted = vi.spyOn(api.collections, 'delete')
    await renderShell()
    act(() => {
      for (const [id, label] of [[ids.first, 'List users'], [innerRequest.id, 'List admins'], [kept.id, 'Kept']]) useTabStore.getState().openTab(id, label)
    })
    fireEvent.contextMenu(collectionRow('Users'))
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Delete' }))
    await waitFor(() => expect(deleted.mock.calls.map((c) => c[0])).toEqual([inner.id, ids.collection]))
    await waitFor(() => expect(useTabStore.getState().tabs.map((t) => t.label)).toEqual(['Kept']))
    expect(useDataStore.getState().collections.map((c) => c.name)).toEqual(['Other'])
  })

  it('the send transport is loaded once a request is open, before its first send', async () => {
    await renderShell()
    act(() => {
      useTabStore.getState().openTab(ids.first, 'List users')
    })
    await settle()
    expect(transportLoads.count).toBeGreaterThan(0)
    expect(transport.sent).toEqual([])
  })

  it('a send takes the inherited auth and the environment, lands in the active tab and in the history', async () => {
    await api.collections.update(ids.collection, { auth: JSON.stringify({ type: 'bearer', bearer: { token: 'from-folder' } }) })
    await api.requests.update(ids.first, { url: 'https://{{host}}/users', auth: JSON.stringify({ type: 'none' }) })
    const env = await api.environments.create(ids.workspace, 'Local')
    await api.environments.update(env.id, 'Local', JSON.stringify([{ key: 'host', value: 'h.test', enabled: true }]))
    await api.environments.setActive(ids.workspace, env.id)
    await renderShell()
    act(() => {
      useTabStore.getState().openTab(ids.first, 'List users')
    })
    fireEvent.click(screen.getByRole('button', { name: /^Send/ }))
    await waitFor(() => expect(transport.sent).toHaveLength(1))
    expect(transport.sent[0]).toMatchObject({ url: 'https://h.test/users', headers: { Authorization: 'Bearer from-folder' } })
    expect(useTabStore.getState().tabs[0].isLoading).toBe(true)
    act(() => transport.answer(okResponse({ body: 'the users' })))
    await waitFor(() => expect(useDataStore.getState().history).toHaveLength(1))
    // The list holds the entry without its body, which is fetched on demand.
    const [entry] = useDataStore.getState().history
    expect(entry).toMatchObject({ requestId: ids.first, url: 'https://h.test/users', responseBody: null })
    expect(await useDataStore.getState().loadHistoryBody(entry.id)).toBe('the users')
    // The answer is kept for its tab: leaving the tab and coming back shows it again.
    expect(useTabStore.getState().tabs[0]).toMatchObject({ isLoading: false })
    const panel = await answerAfterLeavingTab()
    await waitFor(() => expect(panel.textContent).toContain('the users'))
  })

  it('cancelling a send drops its answer and the tab shows "Request cancelled"', async () => {
    await api.requests.update(ids.first, { url: 'https://h.test/slow' })
    await renderShell()
    act(() => {
      useTabStore.getState().openTab(ids.first, 'List users')
    })
    fireEvent.click(screen.getByRole('button', { name: /^Send/ }))
    fireEvent.click(await screen.findByRole('button', { name: 'Cancel' }))
    expect(await screen.findByTestId('response-error')).toHaveTextContent('Request cancelled')
    expect(useTabStore.getState().tabs[0]).toMatchObject({ isLoading: false })
    expect((await answerAfterLeavingTab()).textContent).toContain('Request cancelled')
    await settle()
    transport.answer(okResponse({ body: 'too late' }))
    await settle()
    expect(screen.getByTestId('response-error')).toHaveTextContent('Request cancelled')
    expect(useDataStore.getState().history).toHaveLength(0)
  })

  it('a failed schema create keeps the form open with its error; a good one closes it', async () => {
    const create = vi.fn().mockRejectedValueOnce('Status out of range').mockResolvedValueOnce(undefined)
    await renderShell()
    act(() => useDataStore.setState({ createResponseSchema: create }))
    fireEvent.mouseDown(screen.getByRole('tab', { name: /^Schema/ }))
    fireEvent.click(await screen.findByText('+ New Schema'))
    fireEvent.change(screen.getByPlaceholderText('Schema name'), { target: { value: 'Listed' } })
    fireEvent.click(screen.getByRole('button', { name: 'Save Schema' }))
    expect(await screen.findByRole('alert')).toHaveTextContent('Status out of range')
    expect(create).toHaveBeenCalledWith(expect.objectContaining({ requestId: ids.first, workspaceId: ids.workspace, name: 'Listed' }))
    fireEvent.click(screen.getByRole('button', { name: 'Save Schema' }))
    await waitFor(() => expect(screen.queryByPlaceholderText('Schema name')).toBeNull())
  })

  it('a switch between two requests without an answer leaves the response panel as it is', async () => {
    await renderShell()
    act(() => {
      useTabStore.getState().openTab(ids.first, 'List users')
      useTabStore.getState().openTab(ids.second, 'Create user')
    })
    await settle()
    const [first, second] = useTabStore.getState().tabs.map((t) => t.id)
    for (const [tab, method] of [
      [first, 'GET'],
      [second, 'POST'],
    ]) {
      const before = renders.get('ResponsePanel')
      act(() => useTabStore.getState().setActiveTab(tab))
      await settle()
      expect(screen.getByTestId('request-editor')).toHaveTextContent(method)
      expect(renders.get('ResponsePanel')).toBe(before)
      expect(screen.getByTestId('response-empty')).toBeInTheDocument()
    }
  })

  it('the sidebar marks the request of a switched-to tab a frame later, not in the switch itself', async () => {
    await renderShell()
    act(() => {
      useTabStore.getState().openTab(ids.first, 'List users')
      useTabStore.getState().openTab(ids.second, 'Create user')
    })
    const marked = () =>
      screen
        .getAllByTestId('request-row')
        .filter((row) => row.getAttribute('aria-selected') === 'true')
        .map((row) => row.getAttribute('data-request-id'))
    await waitFor(() => expect(marked()).toEqual([ids.second]))
    const [first, second] = useTabStore.getState().tabs.map((t) => t.id)
    for (const [tab, request] of [
      [first, ids.first],
      [second, ids.second],
    ]) {
      const before = renders.get('Sidebar')
      act(() => useTabStore.getState().setActiveTab(tab))
      expect(renders.get('Sidebar')).toBe(before)
      await waitFor(() => expect(marked()).toEqual([request]))
    }
  })

  it('the response panel and the status line follow a switch between a tab with an answer and one without', async () => {
    await api.requests.update(ids.first, { url: 'https://h.test/users' })
    await renderShell()
    act(() => {
      useTabStore.getState().openTab(ids.first, 'List users')
    })
    fireEvent.click(screen.getByRole('button', { name: /^Send/ }))
    await waitFor(() => expect(transport.sent).toHaveLength(1))
    act(() => transport.answer(okResponse({ body: 'the users' })))
    expect(await screen.findByTestId('status-row')).toBeInTheDocument()
    const first = useTabStore.getState().tabs[0].id
    act(() => {
      useTabStore.getState().openTab(ids.second, 'Create user')
    })
    await settle()
    expect(screen.getByTestId('response-empty')).toBeInTheDocument()
    expect(screen.queryByTestId('status-row')).toBeNull()
    // The line follows a frame after the pane.
    await waitFor(() => expect(screen.getByTestId('status-line')).toHaveTextContent('Ready'))
    act(() => useTabStore.getState().setActiveTab(first))
    await settle()
    expect(screen.getByTestId('status-row')).toBeInTheDocument()
    await waitFor(() => expect(screen.getByTestId('status-line')).toHaveTextContent('Status: 200'))
  })

  it('a schema created after a switch belongs to the request then shown', async () => {
    const create = vi.fn().mockResolvedValue(undefined)
    await renderShell()
    act(() => useDataStore.setState({ createResponseSchema: create }))
    act(() => {
      useTabStore.getState().openTab(ids.second, 'Create user')
    })
    await settle()
    fireEvent.mouseDown(screen.getByRole('tab', { name: /^Schema/ }))
    fireEvent.click(await screen.findByText('+ New Schema'))
    fireEvent.change(screen.getByPlaceholderText('Schema name'), { target: { value: 'Created' } })
    fireEvent.click(screen.getByRole('button', { name: 'Save Schema' }))
    await waitFor(() => expect(create).toHaveBeenCalledTimes(1))
    expect(create).toHaveBeenCalledWith(expect.objectContaining({ requestId: ids.second, workspaceId: ids.workspace, name: 'Created' }))
  })

  it('the palette renames a collection through the sidebar and creates an environment through its dialog', async () => {
    await renderShell()
    fireEvent.keyDown(window, { key: 'k', code: 'KeyK', ctrlKey: true })
    fireEvent.click(await screen.findByRole('option', { name: 'Rename "Users"' }))
    const field = (await screen.findByTestId('rename-field')) as HTMLInputElement
    await waitFor(() => expect(field).toHaveFocus())
    fireEvent.change(field, { target: { value: 'People' } })
    fireEvent.keyDown(field, { key: 'Enter' })
    await waitFor(() => expect(useDataStore.getState().collections[0].name).toBe('People'))

    fireEvent.keyDown(window, { key: 'k', code: 'KeyK', ctrlKey: true })
    fireEvent.click(await screen.findByRole('option', { name: 'New Environment' }))
    const dialog = await screen.findByRole('dialog', { name: 'Manage Environments' })
    const name = await within(dialog).findByPlaceholderText('Environment name...')
    fireEvent.change(name, { target: { value: 'Staging' } })
    fireEvent.keyDown(name, { key: 'Enter' })
    await waitFor(() => expect(useDataStore.getState().environments.map((e) => e.name)).toEqual(['Staging']))
    expect(useDataStore.getState().activeEnvironmentId).toBeNull()
    // Nothing over the dialog takes its Escape (the top bar's tooltip once did).
    await waitFor(() => expect(within(dialog).queryByPlaceholderText('Environment name...')).toBeNull())
    expect(screen.queryByRole('tooltip')).toBeNull()
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' })
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Manage Environments' })).toBeNull())
  })

  it('a rename in the sidebar shows in the open collection settings', async () => {
    await renderShell()
    fireEvent.click(screen.getByText('Users'))
    const name = (await screen.findByLabelText('Collection name')) as HTMLInputElement
    expect(name.value).toBe('Users')
    fireEvent.doubleClick(within(collectionRow('Users')).getByText('Users'))
    const field = await screen.findByTestId('rename-field')
    fireEvent.change(field, { target: { value: 'People' } })
    fireEvent.keyDown(field, { key: 'Enter' })
    await waitFor(() => expect(useDataStore.getState().collections[0].name).toBe('People'))
    expect((screen.getByLabelText('Collection name') as HTMLInputElement).value).toBe('People')
  })

  it('switch environment opens the environment selector itself', async () => {
    await renderShell()
    // Another combobox comes first on the page; the shortcut must not pick it.
    const first = document.createElement('button')
    first.setAttribute('role', 'combobox')
    const clicked = vi.fn()
    first.addEventListener('click', clicked)
    document.body.prepend(first)
    try {
      fireEvent.keyDown(window, { key: 'E', code: 'KeyE', ctrlKey: true, shiftKey: true })
      const list = await screen.findByRole('listbox')
      expect(within(list).getByRole('option', { name: 'No Environment' })).toBeInTheDocument()
      expect(clicked).not.toHaveBeenCalled()
    } finally {
      first.remove()
    }
  })
})
