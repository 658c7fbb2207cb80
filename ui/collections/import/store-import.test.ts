import { createMemoryDataApi } from '../../shell/data/memory'
import type { ImportedCollection, ImportedRequest } from '../../shell/lib/collection-types'
import { batchOf, storedRows, storedRowsInSlices, storeImport } from './store-import'

const request = (name: string): ImportedRequest => ({
  name,
  method: 'PUT',
  url: `https://h.test/${name}`,
  headers: [{ key: 'A', value: '1', enabled: true }],
  params: [{ key: 'q', value: '2', enabled: false }],
  body: '{"a":1}',
  bodyType: 'json',
  auth: { type: 'api-key', apiKey: { key: 'k', value: 'v', addTo: 'query' } },
})

const tree: ImportedCollection[] = [
  { name: 'A', requests: [request('a1'), request('a2')], subCollections: [{ name: 'A.1', requests: [request('a11')], subCollections: [{ name: 'A.1.1', requests: [] }] }] },
  { name: 'B', requests: [request('b1')] },
]

/**
 * The memory client with its single creates recorded, which its batch goes
 * through in order; the `nth` call labelled `failAt` fails before it
 * stores anything.
 */
async function setup(failAt = '', nth = 1) {
  const api = createMemoryDataApi()
  const ws = (await api.workspaces.create('W')).id
  const calls: string[] = []
  let seen = 0
  const step = <T,>(label: string, run: () => Promise<T>): Promise<T> => {
    calls.push(label)
    if (label === failAt && ++seen === nth) return Promise.reject('disk I/O error')
    return run()
  }
  const real = { c: api.collections.create, r: api.requests.create, u: api.requests.update, e: api.environments.create, v: api.environments.update }
  api.collections.create = (...a) => step(`collection ${a[1]}`, () => real.c(...a))
  api.requests.create = (...a) => step(`request ${a[2]}`, () => real.r(...a))
  api.requests.update = (...a) => step('update', () => real.u(...a))
  api.environments.create = (...a) => step(`environment ${a[1]}`, () => real.e(...a))
  api.environments.update = (...a) => step('variables', () => real.v(...a))
  const batches: unknown[] = []
  const store = {
    imports: {
      store: (...a: Parameters<typeof api.imports.store>) => (batches.push(a), api.imports.store(...a)),
    },
  }
  return { api, ws, calls, store, batches }
}

describe('storeImport', () => {
  it('stores depth first, each collection’s requests before its sub-collections, then the environment', async () => {
    const { api, ws, calls, store, batches } = await setup()
    const outcome = await storeImport(store, ws, tree, { name: 'Env', variables: [{ key: 'k', value: 'v', enabled: false, extra: 1 }] })
    expect(calls).toEqual([
      'collection A', 'request a1', 'update', 'request a2', 'update',
      'collection A.1', 'request a11', 'update', 'collection A.1.1',
      'collection B', 'request b1', 'update',
      'environment Env', 'variables',
    ])
    expect(outcome.error).toBeNull()
    // One call to the store for the whole import.
    expect(batches).toHaveLength(1)
    const collections = await api.collections.list(ws)
    expect(collections.map((c) => [c.name, collections.find((p) => p.id === c.parentId)?.name ?? null])).toEqual([
      ['A', null], ['A.1', 'A'], ['A.1.1', 'A.1'], ['B', null],
    ])
    expect(outcome.collectionIds).toEqual(collections.map((c) => c.id))
    const requests = await api.requests.list(ws)
    expect(outcome.requestIds).toEqual(requests.map((r) => r.id))
    expect(requests[0]).toMatchObject({
      name: 'a1', method: 'PUT', url: 'https://h.test/a1', body: '{"a":1}', bodyType: 'json',
      headers: '[{"key":"A","value":"1","enabled":true}]',
      params: '[{"key":"q","value":"2","enabled":false}]',
      auth: '{"type":"api-key","apiKey":{"key":"k","value":"v","addTo":"query"}}',
    })
    const [env] = await api.environments.list(ws)
    expect([env.id, env.name, env.variables]).toEqual([outcome.environmentId, 'Env', '[{"key":"k","value":"v","enabled":false}]'])
    // The memory client does not say how it stamped the rows: they are listed.
    expect(outcome.stored).toBeNull()
  })

  it.each([
    ['the second request’s update', 'update', 2, ['A'], ['a1', 'a2']],
    ['a sub-collection', 'collection A.1', 1, ['A'], ['a1', 'a2']],
    ['the environment', 'environment Env', 1, ['A', 'A.1', 'A.1.1', 'B'], ['a1', 'a2', 'a11', 'b1']],
  ])('a failing store call at %s stops there, stores nothing and says why', async (_name, failing, nth, reached, reachedRequests) => {
    const { api, ws, calls, store } = await setup(failing, nth)
    const outcome = await storeImport(store, ws, tree, { name: 'Env', variables: [] })
    expect(outcome).toEqual({ collectionIds: [], requestIds: [], environmentId: null, workspaceId: null, stored: null, error: 'disk I/O error' })
    expect(calls.at(-1)).toBe(failing)
    // What had been made before the failure is gone again.
    expect(reached.length + reachedRequests.length).toBeGreaterThan(0)
    expect(await api.collections.list(ws)).toEqual([])
    expect(await api.requests.list(ws)).toEqual([])
    expect(await api.environments.list(ws)).toEqual([])
  })
})

describe('storedRows', () => {
  const batch = tree.map(batchOf)
  const ids = { collectionIds: ['c1', 'c2', 'c3', 'c4'], requestIds: ['r1', 'r2', 'r3', 'r4'], environmentId: null }
  const stamp = { storedAt: 1700000000123, firstCollectionOrder: 7, firstRequestOrder: 40 }

  it('makes the rows as the store lists them: creation order, parents, one time, orders counting up', async () => {
    const rows = storedRows('w', batch, { ...ids, ...stamp })!
    // The sliced form builds the same rows.
    expect(await storedRowsInSlices('w', batch, { ...ids, ...stamp })).toEqual(rows)
    const time = { createdAt: 1700000000123, updatedAt: 1700000000123 }
    const stored = { workspaceId: 'w', headers: '[]', auth: '{}', variables: '[]', ...time }
    expect(rows.collections).toEqual([
      { id: 'c1', name: 'A', parentId: null, sortOrder: 7, ...stored },
      { id: 'c2', name: 'A.1', parentId: 'c1', sortOrder: 8, ...stored },
      { id: 'c3', name: 'A.1.1', parentId: 'c2', sortOrder: 9, ...stored },
      { id: 'c4', name: 'B', parentId: null, sortOrder: 10, ...stored },
    ])
    const fields = {
      workspaceId: 'w', method: 'PUT', body: '{"a":1}', bodyType: 'json', preScript: '', ...time,
      headers: '[{"key":"A","value":"1","enabled":true}]',
      params: '[{"key":"q","value":"2","enabled":false}]',
      auth: '{"type":"api-key","apiKey":{"key":"k","value":"v","addTo":"query"}}',
    }
    expect(rows.requests).toEqual([
      { id: 'r1', collectionId: 'c1', name: 'a1', url: 'https://h.test/a1', sortOrder: 40, ...fields },
      { id: 'r2', collectionId: 'c1', name: 'a2', url: 'https://h.test/a2', sortOrder: 41, ...fields },
      { id: 'r3', collectionId: 'c2', name: 'a11', url: 'https://h.test/a11', sortOrder: 42, ...fields },
      { id: 'r4', collectionId: 'c4', name: 'b1', url: 'https://h.test/b1', sortOrder: 43, ...fields },
    ])
  })

  it.each([
    ['no stamp (ids only)', ids],
    ['a stamp without the request order', { ...ids, storedAt: 1, firstCollectionOrder: 0 }],
    ['a time that is not a whole number', { ...ids, ...stamp, storedAt: 1.5 }],
    ['a collection id too few', { ...ids, ...stamp, collectionIds: ids.collectionIds.slice(1) }],
    ['a request id too many', { ...ids, ...stamp, requestIds: [...ids.requestIds, 'r5'] }],
    ['orders beyond what a number holds exactly', { ...ids, ...stamp, firstRequestOrder: Number.MAX_SAFE_INTEGER - 2 }],
  ])('gives null for %s, so the rows are listed instead', async (_name, made) => {
    expect(storedRows('w', batch, made)).toBeNull()
    expect(await storedRowsInSlices('w', batch, made)).toBeNull()
  })
})
