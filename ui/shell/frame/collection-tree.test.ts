import { buildCollectionTree } from './collection-tree'
import type { Collection, SavedRequest } from '../data/types'

const col = (id: string, parentId: string | null = null): Collection => ({
  id, workspaceId: 'w', name: id, parentId, headers: '[]', auth: '{}', variables: '[]', sortOrder: 0, createdAt: 0, updatedAt: 0,
})
const req = (id: string, collectionId: string | null, extra: Partial<SavedRequest> = {}): SavedRequest => ({
  id, collectionId, workspaceId: 'w', name: id, method: 'GET', url: '', headers: '[]', params: '[]', body: '', bodyType: 'none',
  auth: '{}', preScript: '', sortOrder: 0, createdAt: 0, updatedAt: 0, ...extra,
})

describe('buildCollectionTree', () => {
  it('nests children under listed parents and keeps list order', () => {
    const tree = buildCollectionTree([col('b', 'a'), col('a'), col('orphan', 'missing'), col('c', 'a')], [])
    expect(tree.map((n) => n.id)).toEqual(['a', 'orphan'])
    expect(tree[0].children.map((n) => n.id)).toEqual(['b', 'c'])
  })

  it('places requests in their collection and leaves loose ones out', () => {
    const tree = buildCollectionTree([col('a')], [req('r1', 'a'), req('loose', null), req('r2', 'a')])
    expect(tree[0].requests.map((r) => r.id)).toEqual(['r1', 'r2'])
  })

  it('reads stored JSON of the wrong shape as empty lists and no auth', () => {
    const [node] = buildCollectionTree([col('a')], [req('r', 'a', { headers: '{"x":1}', params: 'oops', auth: '[]' })])
    expect(node.requests[0]).toMatchObject({ headers: [], params: [], auth: { type: 'none' } })
    const [kept] = buildCollectionTree([col('a')], [req('r', 'a', { auth: '{}' })])
    expect(kept.requests[0].auth).toEqual({})
  })

  it('keeps a collection that names itself as parent as a root', () => {
    expect(buildCollectionTree([col('self', 'self')], []).map((n) => n.id)).toEqual(['self'])
  })
})
