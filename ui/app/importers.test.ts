import { vi } from 'vitest'
import { createMemoryDataApi, type CoreDataApi } from '../shell/data/memory'

let api: CoreDataApi
vi.mock('../shell/data/api', () => ({ dataApi: () => api, hasIpcBridge: () => false, DataApi: {} }))

const { useDataStore, initialDataFields } = await import('../shell/stores/data-store')
const { useTabStore, initialTabFields } = await import('../shell/stores/tab-store')
const { importFromDialog, importFromOnboarding, saveAsNewRequest } = await import('./importers')

const request = (name: string) => ({
  name, method: 'POST', url: `https://api.test/${name}`, headers: [{ key: 'A', value: '1', enabled: true }], params: [], body: '{}', bodyType: 'json', auth: { type: 'bearer' as const, bearer: { token: 't' } },
})

beforeEach(async () => {
  api = createMemoryDataApi()
  useDataStore.setState(initialDataFields())
  useTabStore.setState(initialTabFields())
  localStorage.clear()
  await useDataStore.getState().init()
})

describe('importers', () => {
  it('creates requests before sub-collections, depth first, with JSON text fields', async () => {
    await importFromDialog(
      [{ name: 'API', requests: [request('login')], subCollections: [{ name: 'Users', requests: [request('list')] }] }, { name: 'Other', requests: [] }],
      null,
      null,
    )
    const s = useDataStore.getState()
    expect(s.collections.map((c) => c.name)).toEqual(['API', 'Users', 'Other'])
    expect(s.collections[1].parentId).toBe(s.collections[0].id)
    expect(s.requests.map((r) => [r.name, r.collectionId])).toEqual([
      ['login', s.collections[0].id],
      ['list', s.collections[1].id],
    ])
    expect(s.requests[0]).toMatchObject({ url: 'https://api.test/login', bodyType: 'json', headers: '[{"key":"A","value":"1","enabled":true}]', auth: '{"type":"bearer","bearer":{"token":"t"}}' })
    expect(s.selectedRequestId).toBe(s.requests[1].id)
  })

  it('imports into a new workspace: it becomes active, tabs close and its id is stored', async () => {
    useTabStore.getState().openTab('x', 'X')
    await importFromDialog([{ name: 'C', requests: [] }], { name: 'Prod', variables: [{ key: 'k', value: 'v', enabled: true, extra: 1 }] }, 'Imported')
    const s = useDataStore.getState()
    const created = s.workspaces.find((w) => w.name === 'Imported')!
    expect(s.activeWorkspaceId).toBe(created.id)
    expect(localStorage.getItem('tavelin-active-workspace')).toBe(created.id)
    expect(useTabStore.getState().tabs).toEqual([])
    expect(s.collections.map((c) => c.workspaceId)).toEqual([created.id])
    expect(s.environments.map((e) => [e.name, e.variables])).toEqual([['Prod', '[{"key":"k","value":"v","enabled":true}]']])
  })

  it.each([
    ['a full disk', 'database or disk is full'],
    ['a store another process holds', 'database is locked'],
  ])('an import into a new workspace that fails on %s leaves no workspace behind, and the active one stays', async (_label, message) => {
    const before = useDataStore.getState()
    api.requests.create = async () => {
      throw message
    }
    await expect(importFromDialog([{ name: 'C', requests: [request('r')] }], null, 'Imported')).rejects.toBe(message)
    expect((await api.workspaces.list()).map((w) => w.name)).toEqual(['My Workspace'])
    const s = useDataStore.getState()
    expect(s.workspaces.map((w) => w.name)).toEqual(['My Workspace'])
    expect(s.activeWorkspaceId).toBe(before.activeWorkspaceId)
  })

  it('the onboarding importer stores a list of environments in one batch', async () => {
    const creates = vi.spyOn(api.environments, 'create')
    const lists = vi.spyOn(api.environments, 'list')
    const environments = Array.from({ length: 120 }, (_, i) => ({ name: `Env ${i}`, variables: [{ key: 'k', value: String(i), enabled: true }] }))
    await importFromOnboarding([], environments)
    expect(useDataStore.getState().environments.map((e) => e.name)).toEqual(environments.map((e) => e.name))
    expect(creates).toHaveBeenCalledTimes(120)
    // Listed once for the whole batch, not once per environment.
    expect(lists).toHaveBeenCalledTimes(1)
  })

  it('the onboarding importer marks the onboarding done', async () => {
    await importFromOnboarding([], { name: 'Dev', variables: [] })
    expect(localStorage.getItem('tavelin-onboarding-complete')).toBe('1')
    expect(useDataStore.getState().environments.map((e) => e.name)).toEqual(['Dev'])
  })

  it('a failed onboarding import leaves the onboarding unmarked, even after an earlier part went through', async () => {
    await importFromOnboarding([], { name: 'Dev', variables: [] })
    api.collections.create = async () => {
      throw 'disk full'
    }
    await expect(importFromOnboarding([{ name: 'C', requests: [] }], null)).rejects.toBe('disk full')
    expect(localStorage.getItem('tavelin-onboarding-complete')).toBeNull()
  })

  it('the onboarding importer refuses an import with no workspace to go into, and leaves the onboarding unmarked', async () => {
    useDataStore.setState({ activeWorkspaceId: null })
    await expect(importFromOnboarding([{ name: 'C', requests: [] }], null)).rejects.toThrow('There is no open workspace to import into')
    expect(localStorage.getItem('tavelin-onboarding-complete')).toBeNull()
    expect(await api.collections.list((await api.workspaces.list())[0].id)).toEqual([])
  })

  it('a failing step ends the import and stores nothing of it', async () => {
    api.requests.create = async () => {
      throw 'disk full'
    }
    await expect(importFromDialog([{ name: 'A', requests: [request('r')] }, { name: 'B', requests: [] }], null, null)).rejects.toBe('disk full')
    expect(useDataStore.getState().collections.map((c) => c.name)).toEqual([])
    expect(await api.collections.list(useDataStore.getState().activeWorkspaceId!)).toEqual([])
  })

  it('lists each kind of record once, after the whole import, with the newest request selected', async () => {
    const lists = { collections: 0, requests: 0, environments: 0 }
    for (const area of ['collections', 'requests', 'environments'] as const) {
      const list = api[area].list.bind(api[area]) as (...a: unknown[]) => Promise<unknown>
      ;(api[area] as { list: unknown }).list = (...a: unknown[]) => (lists[area]++, list(...a))
    }
    const many = Array.from({ length: 30 }, (_, i) => request(`r${i}`))
    await importFromDialog([{ name: 'Big', requests: many, subCollections: [{ name: 'Sub', requests: [request('last')] }] }], { name: 'E', variables: [] }, null)
    expect(lists).toEqual({ collections: 1, requests: 1, environments: 1 })
    const s = useDataStore.getState()
    expect(s.requests).toHaveLength(31)
    expect(s.selectedRequestId).toBe(s.requests.find((r) => r.name === 'last')!.id)
    expect(s.collections.every((c) => s.expandedCollections.has(c.id))).toBe(true)
  })

  it.each([
    ['alone', false],
    ['while a listing meanwhile already brought them', true],
  ])('a store that says how it stamped the rows: they join the lists %s, without a relisting', async (_name, listedMeanwhile) => {
    // A clock that stands still: every row gets one time, as a batch of the desktop store does.
    api = createMemoryDataApi(() => 5)
    useDataStore.setState(initialDataFields())
    await useDataStore.getState().init()
    const s0 = useDataStore.getState()
    const kept = (await s0.createCollection('Kept'))!
    await s0.createRequest(kept, 'old', 'GET')
    const ws = s0.activeWorkspaceId!
    const store = api.imports.store.bind(api.imports)
    // The memory client counts orders up from the rows it holds: its answer
    // then says what such a store says.
    api.imports.store = async (...a) => {
      const made = await store(...a)
      if (listedMeanwhile) await useDataStore.getState().refreshRequests()
      return { ...made, storedAt: 5, firstCollectionOrder: 1, firstRequestOrder: 1 }
    }
    const lists = { collections: 0, requests: 0 }
    for (const area of ['collections', 'requests'] as const) {
      const list = api[area].list.bind(api[area]) as (...a: unknown[]) => Promise<unknown>
      ;(api[area] as { list: unknown }).list = (...a: unknown[]) => (lists[area]++, list(...a))
    }
    await importFromDialog([{ name: 'A', requests: [request('a1')], subCollections: [{ name: 'B', requests: [request('b1'), request('b2')] }] }], null, null)
    const s = useDataStore.getState()
    expect(lists).toEqual({ collections: 0, requests: listedMeanwhile ? 1 : 0 })
    // What the page holds is what a listing answers.
    expect(s.collections).toEqual(await api.collections.list(ws))
    expect(s.collections.map((c) => c.name)).toEqual(['Kept', 'A', 'B'])
    expect(s.requests).toEqual(await api.requests.list(ws))
    expect(s.requests.map((r) => r.name)).toEqual(['old', 'a1', 'b1', 'b2'])
    expect(s.selectedRequestId).toBe(s.requests[3].id)
    expect(s.collections.slice(1).every((c) => s.expandedCollections.has(c.id))).toBe(true)
  })

  it.each<[string, number, number[]]>([
    ['short frames: the slices grow', 20, [4000, 5003]],
    ['middling frames: the slices keep their size', 70, [4000, 4000, 1003]],
    ['long frames: the slices shrink to a floor', 200, [4000, 2000, 1000, 1000, 1000, 3]],
  ])('many stored requests join the lists in slices, a frame apart, and end as a listing answers (%s)', async (_label, frameMs, expected) => {
    api = createMemoryDataApi(() => 5)
    useDataStore.setState(initialDataFields())
    await useDataStore.getState().init()
    const ws = useDataStore.getState().activeWorkspaceId!
    const store = api.imports.store.bind(api.imports)
    api.imports.store = async (...a) => ({ ...(await store(...a)), storedAt: 5, firstCollectionOrder: 0, firstRequestOrder: 0 })
    // Every frame takes frameMs on a clock that moves only between frames.
    let now = 1000
    const clock = vi.spyOn(performance, 'now').mockImplementation(() => now)
    const frames = vi.fn((cb: FrameRequestCallback) => (setTimeout(() => cb((now += frameMs)), 0), 0))
    vi.stubGlobal('requestAnimationFrame', frames)
    const steps: number[] = []
    const framesAt: number[] = []
    let seen = useDataStore.getState().requests.length
    const stop = useDataStore.subscribe((s) => {
      if (s.requests.length !== seen) steps.push(s.requests.length - seen), framesAt.push(frames.mock.calls.length)
      seen = s.requests.length
    })
    const many = Array.from({ length: 3 }, (_, i) => ({ name: `C${i}`, requests: Array.from({ length: 3001 }, (_, j) => request(`r${i}-${j}`)) }))
    try {
      await importFromDialog(many, null, null)
    } finally {
      stop()
      vi.unstubAllGlobals()
      clock.mockRestore()
    }
    // 9,003 requests, never all in one step.
    expect(steps).toEqual(expected)
    expect(framesAt.slice(1).map((f, i) => f - framesAt[i])).toEqual(expected.slice(1).map(() => 1))
    const s = useDataStore.getState()
    expect(s.requests).toEqual(await api.requests.list(ws))
    expect(s.selectedRequestId).toBe(s.requests.at(-1)!.id)
  })

  it('many stored collections join the lists in slices, a frame apart, before their requests, and end as a listing answers', async () => {
    api = createMemoryDataApi(() => 5)
    useDataStore.setState(initialDataFields())
    await useDataStore.getState().init()
    const s0 = useDataStore.getState()
    await s0.createCollection('Kept')
    const ws = s0.activeWorkspaceId!
    const store = api.imports.store.bind(api.imports)
    api.imports.store = async (...a) => ({ ...(await store(...a)), storedAt: 5, firstCollectionOrder: 1, firstRequestOrder: 0 })
    // Short frames on a clock that moves only between frames: the slices grow.
    let now = 1000
    const clock = vi.spyOn(performance, 'now').mockImplementation(() => now)
    const frames = vi.fn((cb: FrameRequestCallback) => (setTimeout(() => cb((now += 20)), 0), 0))
    vi.stubGlobal('requestAnimationFrame', frames)
    const steps: [string, number, number][] = []
    let seen = { collections: useDataStore.getState().collections.length, requests: 0 }
    const stop = useDataStore.subscribe((s) => {
      for (const area of ['collections', 'requests'] as const) {
        if (s[area].length !== seen[area]) steps.push([area, s[area].length - seen[area], frames.mock.calls.length])
      }
      seen = { collections: s.collections.length, requests: s.requests.length }
    })
    // 13,001 collections: a root with sub-collections, and one request in the last.
    const subs = Array.from({ length: 13000 }, (_, i) => ({ name: `S${i}`, requests: i === 12999 ? [request('last')] : [] }))
    try {
      await importFromDialog([{ name: 'Top', requests: [], subCollections: subs }], null, null)
    } finally {
      stop()
      vi.unstubAllGlobals()
      clock.mockRestore()
    }
    // A dozen first: they mount the tree and draw its first rows.
    expect(steps.map(([area, n]) => [area, n])).toEqual([
      ['collections', 12],
      ['collections', 2000],
      ['collections', 4000],
      ['collections', 4000],
      ['collections', 2989],
      ['requests', 1],
    ])
    // A frame between one step and the next.
    expect(steps.slice(1).map(([, , f], i) => f - steps[i][2])).toEqual([1, 1, 1, 1, 1])
    const s = useDataStore.getState()
    expect(s.collections).toEqual(await api.collections.list(ws))
    expect(s.collections.map((c) => c.name).slice(0, 3)).toEqual(['Kept', 'Top', 'S0'])
    expect(s.requests).toEqual(await api.requests.list(ws))
    expect(s.selectedRequestId).toBe(s.requests[0].id)
  })

  it('a large import unfolds in the tree a bounded number of rows at a time, then selects the newest request', async () => {
    const many = Array.from({ length: 40 }, (_, i) => ({ name: `C${i}`, requests: Array.from({ length: 10 }, (_, j) => request(`r${i}-${j}`)) }))
    const steps: number[] = []
    let seen = useDataStore.getState().expandedCollections.size
    const stop = useDataStore.subscribe((s) => {
      if (s.expandedCollections.size !== seen) steps.push(s.expandedCollections.size - seen)
      seen = s.expandedCollections.size
    })
    await importFromDialog(many, null, null)
    stop()
    // 40 collections of 11 rows each: at most 14 new collections (154 rows) per step.
    expect(steps.length).toBeGreaterThan(1)
    expect(steps.reduce((a, b) => a + b, 0)).toBe(40)
    expect(Math.max(...steps) * 11).toBeLessThanOrEqual(150 + 11)
    const s = useDataStore.getState()
    expect(s.collections.every((c) => s.expandedCollections.has(c.id))).toBe(true)
    expect(s.selectedRequestId).toBe(s.requests.find((r) => r.name === 'r39-9')!.id)
  })

  it('the unfolding leaves the set held before it unchanged and keeps a collapse made meanwhile', async () => {
    const many = Array.from({ length: 40 }, (_, i) => ({ name: `C${i}`, requests: Array.from({ length: 10 }, (_, j) => request(`r${i}-${j}`)) }))
    const before = useDataStore.getState().expandedCollections
    const held = [...before]
    let collapsed: string | null = null
    const stop = useDataStore.subscribe((s) => {
      if (collapsed !== null || s.expandedCollections === before) return
      // The user folds the first new collection while the rest unfold.
      collapsed = s.collections.find((c) => c.name === 'C0')!.id
      s.toggleCollection(collapsed)
    })
    try {
      await importFromDialog(many, null, null)
    } finally {
      stop()
    }
    expect([...before]).toEqual(held)
    const s = useDataStore.getState()
    expect(collapsed).not.toBeNull()
    expect(s.expandedCollections.has(collapsed!)).toBe(false)
    expect(s.collections.filter((c) => c.id !== collapsed).every((c) => s.expandedCollections.has(c.id))).toBe(true)
  })

  it('takes as many unfolding steps in a frame as its time allows, not a frame for each', async () => {
    const many = Array.from({ length: 40 }, (_, i) => ({ name: `C${i}`, requests: Array.from({ length: 10 }, (_, j) => request(`r${i}-${j}`)) }))
    let steps = 0
    let seen = useDataStore.getState().expandedCollections.size
    const stop = useDataStore.subscribe((s) => {
      if (s.expandedCollections.size !== seen) steps++
      seen = s.expandedCollections.size
    })
    const frames = vi.fn((cb: FrameRequestCallback) => (setTimeout(() => cb(0), 0), 0))
    vi.stubGlobal('requestAnimationFrame', frames)
    // A clock that does not move: every step fits in the frame.
    const clock = vi.spyOn(performance, 'now').mockReturnValue(1000)
    try {
      await importFromDialog(many, null, null)
    } finally {
      stop()
      vi.unstubAllGlobals()
      clock.mockRestore()
    }
    expect(steps).toBeGreaterThan(1)
    // One frame before the newest request is opened, none between the steps.
    expect(frames).toHaveBeenCalledTimes(1)
    const s = useDataStore.getState()
    expect(s.collections.every((c) => s.expandedCollections.has(c.id))).toBe(true)
    expect(s.selectedRequestId).toBe(s.requests.find((r) => r.name === 'r39-9')!.id)
  })

  it('a failing store call stores nothing and rejects with its message', async () => {
    const update = api.requests.update.bind(api.requests)
    let n = 0
    api.requests.update = async (id, data) => {
      if (++n === 2) throw 'database is locked'
      return update(id, data)
    }
    await expect(importFromDialog([{ name: 'A', requests: [request('one'), request('two'), request('three')] }], null, null)).rejects.toBe('database is locked')
    expect(useDataStore.getState().requests).toEqual([])
    expect(await api.requests.list(useDataStore.getState().activeWorkspaceId!)).toEqual([])
  })

  it('save as new names the copy "{name} (copy)" and opens it; the source keeps its name', async () => {
    const id = (await useDataStore.getState().createRequest(null, 'Login', 'GET'))!
    await saveAsNewRequest(id, 'Login')
    await vi.waitFor(() => expect(useDataStore.getState().requests.at(-1)!.name).toBe('Login (copy)'))
    expect(useDataStore.getState().requests[0].name).toBe('Login')
    const tab = useTabStore.getState().tabs[0]
    expect(tab).toMatchObject({ label: 'Login (copy)', requestId: useDataStore.getState().requests.at(-1)!.id })
  })
})
