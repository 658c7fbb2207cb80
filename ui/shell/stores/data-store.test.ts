import { vi } from 'vitest'
import { createMemoryDataApi, type CoreDataApi } from '../data/memory'
import type { ResponseSchema } from '../data/types'

let api: CoreDataApi
vi.mock('../data/api', () => ({
  dataApi: () => api,
  hasIpcBridge: () => false,
  DataApi: {},
}))

const { useDataStore, initialDataFields } = await import('./data-store')
const { registerSyncTrigger } = await import('./schedule-sync')
const { sameSchemas } = await import('./data/response-schemas')

const store = () => useDataStore.getState()

beforeEach(() => {
  api = createMemoryDataApi()
  useDataStore.setState(initialDataFields())
  localStorage.clear()
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

async function seed() {
  const w = await api.workspaces.create('Work')
  const c = await api.collections.create(w.id, 'Users')
  const r1 = await api.requests.create(w.id, c.id, 'List', 'GET')
  const r2 = await api.requests.create(w.id, null, 'Loose', 'POST')
  return { w, c, r1, r2 }
}

describe('init', () => {
  it('creates "My Workspace" in an empty store and selects nothing', async () => {
    await store().init()
    const s = store()
    expect(s.workspaces.map((w) => w.name)).toEqual(['My Workspace'])
    expect(s.activeWorkspaceId).toBe(s.workspaces[0].id)
    expect(s.selectedRequestId).toBeNull()
    expect(s.initialized).toBe(true)
  })

  it('overlapping calls (a double mount) create one default workspace', async () => {
    await Promise.all([store().init(), store().init()])
    expect((await api.workspaces.list()).length).toBe(1)
  })

  it.each([
    ['an unknown stored id', 'gone'],
    ['an empty stored value', ''],
  ])('falls back to the first workspace for %s', async (_label, stored) => {
    const first = await api.workspaces.create('First')
    await api.workspaces.create('Second')
    localStorage.setItem('tavelin-active-workspace', stored)
    await store().init()
    expect(store().activeWorkspaceId).toBe(first.id)
  })

  it('opens the stored workspace and derives selection, expansion and environment', async () => {
    await api.workspaces.create('Other')
    const { w, c, r1 } = await seed()
    const env = await api.environments.create(w.id, 'Prod')
    await api.environments.setActive(w.id, env.id)
    localStorage.setItem('tavelin-active-workspace', w.id)
    await store().init()
    const s = store()
    expect(s.activeWorkspaceId).toBe(w.id)
    expect(s.selectedRequestId).toBe(r1.id)
    expect([...s.expandedCollections]).toEqual([c.id])
    expect(s.activeEnvironmentId).toBe(env.id)
  })

  it('after three failures waits 500 + 1000 ms, logs each, and starts empty', async () => {
    vi.useFakeTimers()
    api.workspaces.list = vi.fn(async () => {
      throw 'database locked'
    })
    const done = store().init()
    await vi.advanceTimersByTimeAsync(499)
    expect(api.workspaces.list).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(api.workspaces.list).toHaveBeenCalledTimes(2)
    await vi.advanceTimersByTimeAsync(1000)
    await done
    expect(api.workspaces.list).toHaveBeenCalledTimes(3)
    const lines = vi.mocked(console.error).mock.calls.map((c) => c[0])
    expect(lines).toEqual([
      'Init attempt 1 failed:',
      'Init attempt 2 failed:',
      'Init attempt 3 failed:',
      'All init attempts failed, starting with empty state',
    ])
    expect(store()).toMatchObject({ initialized: true, workspaces: [], activeWorkspaceId: null })
  })

  it('a retry after a successful create lists the workspace instead of creating another', async () => {
    vi.useFakeTimers()
    const realList = api.collections.list
    let calls = 0
    api.collections.list = async (id) => {
      if (calls++ === 0) throw 'busy'
      return realList(id)
    }
    const done = store().init()
    await vi.advanceTimersByTimeAsync(500)
    await done
    expect(store().workspaces.map((w) => w.name)).toEqual(['My Workspace'])
  })
})

describe('selection after deletes', () => {
  it('deleting the selected request selects the first listed one, or none', async () => {
    const { w, r1, r2 } = await seed()
    await store().setActiveWorkspace(w.id)
    expect(store().selectedRequestId).toBe(r1.id)
    await store().deleteRequest(r1.id)
    expect(store().selectedRequestId).toBe(r2.id)
    await store().deleteRequest(r2.id)
    expect(store().selectedRequestId).toBeNull()
  })

  it('deleting another request keeps the selection', async () => {
    const { w, r1, r2 } = await seed()
    await store().setActiveWorkspace(w.id)
    store().selectRequest(r2.id)
    await store().deleteRequest(r1.id)
    expect(store().selectedRequestId).toBe(r2.id)
  })

  it('deleting a collection drops its requests and selects the first remaining one', async () => {
    const { w, c, r2 } = await seed()
    await store().setActiveWorkspace(w.id)
    await store().deleteCollection(c.id)
    expect(store().requests.map((r) => r.id)).toEqual([r2.id])
    expect(store().selectedRequestId).toBe(r2.id)
  })

  it('deleting the active environment clears it; another keeps it', async () => {
    const { w } = await seed()
    await store().setActiveWorkspace(w.id)
    await store().createEnvironment('A')
    await store().createEnvironment('B')
    const [a, b] = store().environments
    await store().setActiveEnvironment(a.id)
    await store().deleteEnvironment(b.id)
    expect(store().activeEnvironmentId).toBe(a.id)
    await store().deleteEnvironment(a.id)
    expect(store().activeEnvironmentId).toBeNull()
  })

  it('selectCollection(null) keeps the request; an id clears it', async () => {
    const { w, c, r1 } = await seed()
    await store().setActiveWorkspace(w.id)
    store().selectCollection(c.id)
    expect(store()).toMatchObject({ selectedCollectionId: c.id, selectedRequestId: null })
    store().selectRequest(r1.id)
    expect(store().selectedCollectionId).toBeNull()
    store().selectCollection(null)
    expect(store().selectedRequestId).toBe(r1.id)
  })
})

describe('mutations', () => {
  it('without an active workspace create calls nothing and returns no id', async () => {
    const spy = vi.spyOn(api.collections, 'create')
    expect(await store().createCollection('x')).toBeUndefined()
    expect(await store().createRequest(null, 'x', 'GET')).toBeUndefined()
    expect(spy).not.toHaveBeenCalled()
  })

  it('createCollection returns the id and marks it expanded next to the others', async () => {
    const { w, c } = await seed()
    await store().setActiveWorkspace(w.id)
    const id = await store().createCollection('New Folder', c.id)
    expect(store().collections.at(-1)).toMatchObject({ id, parentId: c.id })
    expect([...store().expandedCollections]).toEqual([c.id, id])
  })

  it('setActiveEnvironment survives a refresh whatever the listed flags say', async () => {
    const { w } = await seed()
    await store().setActiveWorkspace(w.id)
    await store().createEnvironment('A')
    const id = store().environments[0].id
    api.environments.setActive = vi.fn(async () => {})
    await store().setActiveEnvironment(id)
    await store().refreshEnvironments()
    expect(store().environments[0].isActive).toBe(false)
    expect(store().activeEnvironmentId).toBe(id)
  })

  it('a failing command rejects with its error and changes nothing', async () => {
    const { w } = await seed()
    await store().setActiveWorkspace(w.id)
    const before = store().requests
    api.requests.update = async () => {
      throw 'Query returned no rows'
    }
    await expect(store().updateRequest('x', { name: 'y' })).rejects.toBe('Query returned no rows')
    expect(store().requests).toBe(before)
  })

  it('drops a listing that completes after the workspace changed', async () => {
    const { w } = await seed()
    const other = await api.workspaces.create('Other')
    await store().setActiveWorkspace(w.id)
    let release!: () => void
    const gate = new Promise<void>((r) => (release = r))
    const realList = api.requests.list
    const gated = vi.fn(async (id: string) => {
      const out = await realList(id)
      await gate
      return out
    })
    api.requests.list = gated
    const pending = store().createRequest(null, 'late', 'GET')
    await vi.waitFor(() => expect(gated).toHaveBeenCalled())
    api.requests.list = realList
    await store().setActiveWorkspace(other.id)
    release()
    expect(await pending).toBeDefined()
    expect(store().activeWorkspaceId).toBe(other.id)
    expect(store().requests).toEqual([])
  })

  it('history: add lists again, clear empties without listing', async () => {
    const { w } = await seed()
    await store().setActiveWorkspace(w.id)
    const data = { workspaceId: w.id, method: 'GET', url: 'u', requestHeaders: '{}', responseStatus: 200, responseHeaders: '{}', responseSize: 1, duration: 2 }
    await store().addHistoryEntry(data)
    expect(store().history).toHaveLength(1)
    const list = vi.spyOn(api.history, 'list')
    await store().clearHistory()
    expect(store().history).toEqual([])
    expect(list).not.toHaveBeenCalled()
  })

  it('schemas and templates stay empty outside the shell', async () => {
    const { w, r1 } = await seed()
    await store().setActiveWorkspace(w.id)
    useDataStore.setState({ responseSchemas: [{ id: 's' } as never], errorTemplates: [{ id: 't' } as never] })
    await store().loadResponseSchemas(r1.id)
    await store().loadErrorTemplates()
    expect(store().responseSchemas).toEqual([])
    expect(store().errorTemplates).toEqual([])
  })
})

describe('response schemas', () => {
  const schema = (over: Partial<ResponseSchema> = {}): ResponseSchema => ({
    id: 's1', requestId: 'r1', workspaceId: 'w', name: 'Ok', statusCode: 200, schema: '{}', exampleBody: '', description: '',
    isError: false, sortOrder: 0, createdAt: 1, updatedAt: 1, ...over,
  })

  it.each([
    ['both empty', true, [], []],
    ['the same fields', true, [schema()], [schema()]],
    ['one more', false, [schema()], [schema(), schema({ id: 's2' })]],
    ['a changed field', false, [schema()], [schema({ name: 'Renamed' })]],
    ['another order', false, [schema(), schema({ id: 's2' })], [schema({ id: 's2' }), schema()]],
  ])('listings with %s are the same: %s', (_, same, a, b) => {
    expect(sameSchemas(a, b)).toBe(same)
  })

  it('a listing equal to the held one keeps the held list, so its readers are not redrawn', async () => {
    const { w, r1, r2 } = await seed()
    await store().setActiveWorkspace(w.id)
    await store().loadResponseSchemas(r1.id)
    const held = store().responseSchemas
    await store().loadResponseSchemas(r2.id)
    expect(store().responseSchemas).toBe(held)
  })
})

describe('updateRequest', () => {
  // A save must leave the list that listing again answers; only a change of
  // place in the store's order (or a record the list does not hold) lists again.
  it.each<[string, (ids: { c: string; other: string }) => Parameters<ReturnType<typeof store>['updateRequest']>[1], boolean]>([
    ['a rename', () => ({ name: 'Renamed' }), false],
    ['an auto-save of every field', () => ({ method: 'PUT', url: 'https://h.test/x', headers: '[{"key":"A","value":"1"}]', params: '[]', body: '{}', bodyType: 'json', auth: '{"type":"none"}', preScript: 'x' }), false],
    ['a move to another collection', ({ other }) => ({ collectionId: other }), false],
    ['a new sort order', () => ({ sortOrder: 99 }), true],
  ])('%s', async (_label, change, lists) => {
    const { w, c, r1 } = await seed()
    const other = await api.collections.create(w.id, 'Other')
    await api.requests.create(w.id, c.id, 'Third', 'GET')
    await store().setActiveWorkspace(w.id)
    const before = store().requests
    const list = vi.spyOn(api.requests, 'list')
    await store().updateRequest(r1.id, change({ c: c.id, other: other.id }))
    expect(list).toHaveBeenCalledTimes(lists ? 1 : 0)
    list.mockRestore()
    expect(store().requests).toEqual(await api.requests.list(w.id))
    if (!lists) {
      const kept = store().requests.filter((r) => r.id !== r1.id)
      expect(kept.every((r) => before.includes(r))).toBe(true)
    }
  })

  it('lists again when the saved record is not in the listed ones', async () => {
    const { w, r1 } = await seed()
    await store().setActiveWorkspace(w.id)
    useDataStore.setState({ requests: [] })
    await store().updateRequest(r1.id, { name: 'Found' })
    expect(store().requests).toEqual(await api.requests.list(w.id))
    expect(store().requests.find((r) => r.id === r1.id)?.name).toBe('Found')
  })

  it('keeps the list of the workspace opened while the save ran', async () => {
    const { w, r1 } = await seed()
    const other = await api.workspaces.create('Other')
    await store().setActiveWorkspace(w.id)
    let release!: () => void
    const gate = new Promise<void>((r) => (release = r))
    const realUpdate = api.requests.update
    api.requests.update = async (id, data) => {
      const out = await realUpdate(id, data)
      await gate
      return out
    }
    const pending = store().updateRequest(r1.id, { name: 'Late' })
    await store().setActiveWorkspace(other.id)
    release()
    await pending
    expect(store().activeWorkspaceId).toBe(other.id)
    expect(store().requests).toEqual([])
  })
})

describe('scheduleSync', () => {
  // Stands in for the sync feature's trigger: sync only while signed in,
  // read when the debounce fires.
  let signedIn = false
  const signIn = (value: boolean, syncNow: () => Promise<void>) => {
    signedIn = value
    registerSyncTrigger(() => {
      if (signedIn) void syncNow()
    })
  }

  it('ten request edits lead to one sync two seconds after the last', async () => {
    const { w, r1 } = await seed()
    await store().setActiveWorkspace(w.id)
    const syncNow = vi.fn(async () => {})
    signIn(true, syncNow)
    vi.useFakeTimers()
    for (let i = 0; i < 10; i++) await store().updateRequest(r1.id, { url: `u${i}` })
    await vi.advanceTimersByTimeAsync(1999)
    expect(syncNow).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(syncNow).toHaveBeenCalledTimes(1)
  })

  it.each([
    ['an environment edit', async () => store().createEnvironment('E')],
    ['a workspace deletion', async () => store().deleteWorkspace(store().workspaces[0].id)],
  ])('%s alone leads to none', async (_label, act) => {
    const { w } = await seed()
    await store().init()
    useDataStore.setState({ activeWorkspaceId: w.id })
    const syncNow = vi.fn(async () => {})
    signIn(true, syncNow)
    vi.useFakeTimers()
    await act()
    await vi.advanceTimersByTimeAsync(3000)
    expect(syncNow).not.toHaveBeenCalled()
  })

  it('a debounce that fires while signed out does nothing, even after signing in', async () => {
    const { w } = await seed()
    await store().setActiveWorkspace(w.id)
    const syncNow = vi.fn(async () => {})
    signIn(false, syncNow)
    vi.useFakeTimers()
    await store().createCollection('c')
    await vi.advanceTimersByTimeAsync(2000)
    signedIn = true
    await vi.advanceTimersByTimeAsync(5000)
    expect(syncNow).not.toHaveBeenCalled()
  })
})
