import { vi } from 'vitest'
import { createMemoryDataApi, type CoreDataApi } from '../shell/data/memory'

let api: CoreDataApi
vi.mock('../shell/data/api', () => ({ dataApi: () => api, hasIpcBridge: () => false, DataApi: {} }))

const { useDataStore, initialDataFields } = await import('../shell/stores/data-store')
const { useTabStore, initialTabFields } = await import('../shell/stores/tab-store')
const { buildCollectionTree } = await import('../collections/tree')
const { createFrameStore } = await import('./frame-store')
const act = await import('./actions')

let ids: { collection: string; request: string; environment: string }

beforeEach(async () => {
  api = createMemoryDataApi()
  const w = await api.workspaces.create('Work')
  const c = await api.collections.create(w.id, 'Users')
  const r = await api.requests.create(w.id, c.id, 'List users', 'GET')
  const e = await api.environments.create(w.id, 'Local')
  ids = { collection: c.id, request: r.id, environment: e.id }
  useDataStore.setState(initialDataFields())
  useTabStore.setState(initialTabFields())
  await useDataStore.getState().init()
})

type Frame = ReturnType<typeof createFrameStore>
const tree = () => buildCollectionTree(useDataStore.getState().collections, useDataStore.getState().requests)

// Each action, the client call that fails under it, and what the status line says.
const cases: Array<[string, (a: CoreDataApi) => { fail: (e: unknown) => void }, (f: Frame) => void, string]> = [
  ['rename a request', (a) => failing(a.requests, 'update'), (f) => act.renameRequest(f, ids.request, 'People'), 'Rename failed: disk full'],
  ['rename a collection', (a) => failing(a.collections, 'update'), (f) => act.renameCollection(f, ids.collection, 'People'), 'Rename failed: disk full'],
  ['delete a request', (a) => failing(a.requests, 'delete'), (f) => act.deleteRequest(f, ids.request), 'Delete failed: disk full'],
  ['delete a collection', (a) => failing(a.collections, 'delete'), (f) => act.deleteCollection(f, tree(), ids.collection), 'Delete failed: disk full'],
  ['move a collection', (a) => failing(a.collections, 'move'), (f) => act.moveCollection(f, ids.collection, null, 3), 'Move failed: disk full'],
  ['duplicate a request', (a) => failing(a.requests, 'duplicate'), (f) => act.duplicateRequest(f, ids.request), 'Duplicate failed: disk full'],
  ['create a request', (a) => failing(a.requests, 'create'), (f) => act.createRequestIn(f, ids.collection), 'Create failed: disk full'],
  ['create a folder', (a) => failing(a.collections, 'create'), (f) => act.createFolder(f), 'Create failed: disk full'],
  ['save as new', (a) => failing(a.requests, 'duplicate'), (f) => act.saveAsNew(f, ids.request, 'Copy'), 'Save as failed: disk full'],
  ['switch environment', (a) => failing(a.environments, 'setActive'), (f) => act.selectEnvironment(f, ids.environment), 'Switch environment failed: disk full'],
]

/** Makes `method` of `area` reject once with what `fail` is given; later calls go through. */
function failing<A extends object>(area: A, method: keyof A) {
  const real = area[method] as (...args: unknown[]) => Promise<unknown>
  let reason: unknown = null
  area[method] = (async (...args: unknown[]) => {
    if (reason !== null) {
      const r = reason
      reason = null
      throw r
    }
    return real(...args)
  }) as A[keyof A]
  return { fail: (e: unknown) => (reason = e) }
}

describe('frame actions report their failure in the status line', () => {
  it.each(cases)('%s', async (_, arm, run, text) => {
    const frame = createFrameStore()
    arm(api).fail('disk full')
    run(frame)
    await vi.waitFor(() => expect(frame.getState().failure?.text).toBe(text))
  })

  it('shows the message of an error object, and the next success of the same action clears it', async () => {
    const frame = createFrameStore()
    const rename = failing(api.requests, 'update')
    rename.fail(new Error('database is locked'))
    act.renameRequest(frame, ids.request, 'People')
    await vi.waitFor(() => expect(frame.getState().failure?.text).toBe('Rename failed: database is locked'))
    // Another action's success leaves it; the same action's success clears it.
    act.duplicateRequest(frame, ids.request)
    await vi.waitFor(() => expect(useDataStore.getState().requests).toHaveLength(2))
    expect(frame.getState().failure?.text).toBe('Rename failed: database is locked')
    act.renameRequest(frame, ids.request, 'People')
    await vi.waitFor(() => expect(frame.getState().failure).toBeNull())
    expect(useDataStore.getState().requests.find((r) => r.id === ids.request)?.name).toBe('People')
  })

  it('a failed delete keeps the record listed', async () => {
    const frame = createFrameStore()
    failing(api.requests, 'delete').fail('disk full')
    act.deleteRequest(frame, ids.request)
    await vi.waitFor(() => expect(frame.getState().failure).not.toBeNull())
    expect(useDataStore.getState().requests.map((r) => r.id)).toEqual([ids.request])
  })
})
