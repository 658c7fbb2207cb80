import { collectionRow, savedRequestRow } from '../shell/data/testing'
import type { Collection, SavedRequest } from '../shell/data/types'
import { buildCollectionTree, collectSubtreeDeepestFirst, collectionTreeBuilder, collectionsOnLoops, treePath } from './tree'
import type { CollectionTreeNode } from '../shell/lib/collection-types'

let clock = 0
function col(id: string, parentId: string | null = null, sortOrder = 0, createdAt?: number): Collection {
  return collectionRow(id, { workspaceId: 'w', name: id.toUpperCase(), parentId, sortOrder, createdAt: createdAt ?? ++clock })
}

function req(id: string, collectionId: string | null, sortOrder = 0, extra: Partial<SavedRequest> = {}): SavedRequest {
  return savedRequestRow(id, { collectionId, workspaceId: 'w', sortOrder, createdAt: ++clock, ...extra })
}

/** The tree as text: "a(b c(d))" lists roots and, in brackets, children. */
function shape(nodes: CollectionTreeNode[]): string {
  return nodes.map((n) => (n.children.length ? `${n.id}(${shape(n.children)})` : n.id)).join(' ')
}

describe('buildCollectionTree', () => {
  it.each<[string, Collection[], string]>([
    ['empty list', [], ''],
    ['flat roots', [col('a'), col('b')], 'a b'],
    ['two levels', [col('a'), col('b', 'a'), col('c', 'a'), col('d', 'b')], 'a(b(d) c)'],
    ['child listed before its parent', [col('b', 'a', 0), col('a', null, 1)], 'a(b)'],
    ['orphan: parent not listed', [col('a'), col('b', 'gone')], 'a b'],
    ['orphan keeps its own children', [col('b', 'gone'), col('c', 'b')], 'b(c)'],
    ['names itself as parent', [col('a', 'a')], 'a'],
    ['two-collection loop', [col('a', 'b'), col('b', 'a')], 'a b'],
    ['three-collection loop', [col('a', 'c'), col('b', 'a'), col('c', 'b')], 'a b c'],
    ['child of a loop stays under it', [col('a', 'b'), col('b', 'a'), col('c', 'a')], 'a(c) b'],
    ['chain into a loop hangs under the loop member', [col('x', 'y'), col('y', 'z'), col('z', 'y'), col('r')], 'y(x) z r'],
  ])('%s', (_label, collections, expected) => {
    const tree = buildCollectionTree(collections, [])
    expect(shape(tree), JSON.stringify(collections.map((c) => [c.id, c.parentId]))).toBe(expected)
  })

  it.each<[string, Collection[], string]>([
    ['sort order first', [col('b', null, 2), col('a', null, 1), col('c', null, -1)], 'c a b'],
    ['creation time breaks a tie', [col('late', null, 0, 20), col('early', null, 0, 10)], 'early late'],
    ['equal sort order and time keep list order', [col('p', null, 0, 5), col('q', null, 0, 5)], 'p q'],
    ['children in order too', [col('r'), col('y', 'r', 9), col('x', 'r', 3)], 'r(x y)'],
  ])('ordering: %s', (_label, collections, expected) => {
    expect(shape(buildCollectionTree(collections, []))).toBe(expected)
  })

  it('keeps every collection exactly once, loops included', () => {
    const list = [col('a', 'b'), col('b', 'c'), col('c', 'a'), col('d', 'a'), col('e', 'e'), col('f', 'missing'), col('g')]
    const ids: string[] = []
    const walk = (nodes: CollectionTreeNode[]) => nodes.forEach((n) => (ids.push(n.id), walk(n.children)))
    walk(buildCollectionTree(list, []))
    expect(ids.sort()).toEqual(['a', 'b', 'c', 'd', 'e', 'f', 'g'])
  })

  it('places requests in their collection, in store order, and drops the unfiled ones', () => {
    const tree = buildCollectionTree(
      [col('a'), col('b', 'a')],
      [req('r2', 'a', 2), req('top', null, 0), req('r1', 'a', 1), req('in-b', 'b', 0), req('lost', 'nowhere', 0)],
    )
    expect(tree[0].requests.map((r) => r.id)).toEqual(['r1', 'r2'])
    expect(tree[0].children[0].requests.map((r) => r.id)).toEqual(['in-b'])
  })

  it.each<[string, Partial<SavedRequest>, unknown, unknown, unknown]>([
    ['stored defaults', {}, [], [], {}],
    ['text that is not JSON', { headers: 'nope', params: '{', auth: 'x' }, [], [], { type: 'none' }],
    ['lists that are objects', { headers: '{"key":"a"}', params: '3' }, [], [], {}],
    ['auth that is a list', { auth: '[1]' }, [], [], { type: 'none' }],
    ['auth that is a string', { auth: '"bearer"' }, [], [], { type: 'none' }],
    [
      'well-formed rows',
      { headers: '[{"key":"X","value":"1","enabled":false}]', auth: '{"type":"bearer","bearer":{"token":"t"}}' },
      [{ key: 'X', value: '1', enabled: false }],
      [],
      { type: 'bearer', bearer: { token: 't' } },
    ],
  ])('request fields: %s', (_label, fields, headers, params, auth) => {
    const [node] = buildCollectionTree([col('a')], [req('r', 'a', 0, fields)])
    const r = node.requests[0]
    expect({ headers: r.headers, params: r.params, auth: r.auth }, JSON.stringify(fields)).toEqual({ headers, params, auth })
  })

  it('built again after one record changed, keeps the other requests and reads the changed one', () => {
    const list = [req('r1', 'a', 0), req('r2', 'a', 1, { headers: '[]' }), req('r3', 'b', 2)]
    const [a1, b1] = buildCollectionTree([col('a'), col('b')], list)
    const saved = { ...list[1], name: 'Renamed', headers: '[{"key":"X","value":"1"}]' }
    const [a2, b2] = buildCollectionTree([col('a'), col('b')], [list[0], saved, list[2]])
    expect(a2.requests[0]).toBe(a1.requests[0])
    expect(b2.requests[0]).toBe(b1.requests[0])
    expect(a2.requests[1]).toMatchObject({ id: 'r2', name: 'Renamed', headers: [{ key: 'X', value: '1' }] })
    expect(a1.requests[1]).toMatchObject({ name: 'r2', headers: [] })
    // Read once: a second read answers the same list, as a built field would.
    expect(a2.requests[1].headers).toBe(a2.requests[1].headers)
  })
})

describe('collectionTreeBuilder', () => {
  const at = (id: string, collectionId: string | null, sortOrder: number, createdAt: number) => req(id, collectionId, sortOrder, { createdAt })
  const nested = () => [col('a', null, 0), col('b', 'a', 1), col('c', null, 2)]

  it.each<[string, Collection[], SavedRequest[], SavedRequest[][]]>([
    ['slices into a child and a root', nested(), [at('r1', 'b', 0, 1)], [[at('r2', 'b', 1, 2), at('r3', 'c', 2, 3)], [at('r4', 'a', 3, 4)]]],
    ['a slice out of order within itself', nested(), [], [[at('r2', 'a', 5, 2), at('r1', 'a', 4, 1), at('r3', 'b', 4, 9)]]],
    ['ties with the last row keep listing order', nested(), [at('r1', 'a', 1, 1)], [[at('r2', 'a', 1, 1), at('r3', 'b', 1, 1)], [at('r4', 'a', 1, 1)]]],
    ['a slice that sorts before the last row', nested(), [at('r1', 'a', 5, 5)], [[at('r2', 'a', 1, 1)], [at('r3', 'b', 0, 9)]]],
    ['unfiled rows and rows of an unlisted collection', nested(), [at('r1', null, 0, 1)], [[at('r2', 'gone', 1, 2), at('r3', null, 2, 3), at('r4', 'c', 3, 4)]]],
    ['a loop with a child under it', [col('a', 'b', 0), col('b', 'a', 1), col('c', 'a', 2)], [], [[at('r1', 'c', 0, 1), at('r2', 'b', 1, 2)], [at('r3', 'a', 2, 3)]]],
    ['an order that is not a number', nested(), [at('r1', 'a', NaN, 1), at('r2', 'a', 0, 2)], [[at('r3', 'a', 1, 3)], [at('r4', 'b', NaN, 4)]]],
  ])('requests appended in slices give the tree built whole: %s', (_label, collections, first, slices) => {
    const treeOf = collectionTreeBuilder()
    let requests = first
    expect(treeOf(collections, requests)).toEqual(buildCollectionTree(collections, requests))
    for (const slice of slices) {
      requests = [...requests, ...slice]
      expect(treeOf(collections, requests)).toEqual(buildCollectionTree(collections, requests))
    }
  })

  it('a slice draws anew only the collections it adds to and those above them; an earlier tree is left as it was', () => {
    const treeOf = collectionTreeBuilder()
    const collections = nested()
    const first = [at('r1', 'a', 0, 1), at('r2', 'c', 1, 2)]
    const before = treeOf(collections, first)
    const [a1, c1] = before
    expect(treeOf(collections, first)).toBe(before)
    const after = treeOf(collections, [...first, at('r3', 'b', 2, 3)])
    const [a2, c2] = after
    expect(c2).toBe(c1)
    expect(a2).not.toBe(a1)
    expect(a2.requests).toBe(a1.requests)
    expect(a2.children[0].requests.map((r) => r.id)).toEqual(['r3'])
    expect(a1.children[0].requests).toEqual([])
    expect(shape(before)).toBe('a(b) c')
  })

  it.each<[string, Collection[], SavedRequest[], Collection[][]]>([
    ['roots, and children of listed collections', nested(), [at('r1', 'b', 0, 1)], [[col('d', null, 3), col('e', 'a', 4)], [col('f', 'b', 5), col('g', null, 6)]]],
    ['children of a collection of the same slice, and of an earlier slice', nested(), [], [[col('d', 'c', 3), col('e', 'd', 4)], [col('f', 'e', 5), col('g', 'd', 6)]]],
    ['a slice out of order within itself', nested(), [], [[col('e', 'd', 9), col('d', 'c', 8)], [col('f', 'e', 10)]]],
    ['a child listed before its parent in the same slice', nested(), [], [[col('e', 'd', 3, 1), col('d', null, 3, 2)]]],
    ['ties with the last collection keep listing order', [col('a', null, 1, 1)], [], [[col('b', null, 1, 1), col('c', 'a', 1, 1)], [col('d', null, 1, 1)]]],
    ['a slice that sorts before the last collection', nested(), [], [[col('d', null, 1)], [col('e', 'd', 0)]]],
    ['a collection that an older request names', nested(), [at('r1', 'd', 0, 1), at('r2', 'a', 1, 2)], [[col('d', 'a', 3)]]],
    ['a collection that an older collection names as its parent', [col('a', 'd', 0), col('b', 'a', 1)], [], [[col('c', null, 2)], [col('d', null, 3)]]],
    ['a parent named in one slice that joins in the next', nested(), [], [[col('e', 'd', 3)], [col('d', null, 4)]]],
    ['under a loop, and naming itself', [col('a', 'b', 0), col('b', 'a', 1)], [], [[col('c', 'a', 2), col('d', 'd', 3)], [col('e', 'd', 4)]]],
    ['an id listed already', nested(), [], [[col('d', null, 3)], [col('a', null, 4)]]],
    ['an order that is not a number', nested(), [], [[col('d', null, NaN)], [col('e', 'd', 5)]]],
  ])('collections appended in slices give the tree built whole: %s', (_label, collections, requests, slices) => {
    const treeOf = collectionTreeBuilder()
    let list = collections
    expect(treeOf(list, requests)).toEqual(buildCollectionTree(list, requests))
    for (const slice of slices) {
      list = [...list, ...slice]
      expect(shape(treeOf(list, requests)), JSON.stringify(list.map((c) => [c.id, c.parentId]))).toBe(shape(buildCollectionTree(list, requests)))
      expect(treeOf(list, requests)).toEqual(buildCollectionTree(list, requests))
    }
  })

  it('collections then their requests joining in slices give the tree built whole', () => {
    const treeOf = collectionTreeBuilder()
    let collections = nested()
    let requests = [at('r1', 'a', 0, 1)]
    treeOf(collections, requests)
    const steps: [Collection[], SavedRequest[]][] = [
      [[col('d', null, 3), col('e', 'd', 4)], []],
      [[col('f', 'b', 5)], []],
      [[], [at('r2', 'e', 1, 2), at('r3', 'f', 2, 3)]],
      [[], [at('r4', 'd', 3, 4), at('r5', 'gone', 4, 5)]],
      [[col('gone', null, 6)], []],
    ]
    for (const [moreCollections, moreRequests] of steps) {
      if (moreCollections.length > 0) collections = [...collections, ...moreCollections]
      if (moreRequests.length > 0) requests = [...requests, ...moreRequests]
      expect(treeOf(collections, requests)).toEqual(buildCollectionTree(collections, requests))
    }
  })

  it('a slice of collections draws anew only the collections it adds under and those above them', () => {
    const treeOf = collectionTreeBuilder()
    const collections = nested()
    const requests = [at('r1', 'a', 0, 1)]
    const before = treeOf(collections, requests)
    const [a1, c1] = before
    const withRoot = [...collections, col('d', null, 3)]
    const roots = treeOf(withRoot, requests)
    expect(roots[0]).toBe(a1)
    expect(roots[1]).toBe(c1)
    expect(roots.map((n) => n.id)).toEqual(['a', 'c', 'd'])
    const [a2, c2, d2] = treeOf([...withRoot, col('e', 'b', 4)], requests)
    expect(d2).toBe(roots[2])
    expect(c2).toBe(c1)
    expect(a2).not.toBe(a1)
    expect(a2.requests).toBe(a1.requests)
    expect(a2.children[0].children.map((n) => n.id)).toEqual(['e'])
    expect(shape(before)).toBe('a(b) c')
  })

  it.each<[string, (c: Collection[], r: SavedRequest[]) => [Collection[], SavedRequest[]]]>([
    ['a collection added', (c, r) => [[...c, col('d', 'c', 3)], [...r, at('r3', 'd', 2, 3)]]],
    ['a request changed in place of its record', (c, r) => [c, [{ ...r[0], name: 'Renamed' }, r[1], at('r3', 'a', 2, 3)]]],
    ['a request removed', (c, r) => [c, [r[1]]]],
  ])('any other change builds the whole tree: %s', (_label, change) => {
    const treeOf = collectionTreeBuilder()
    const collections = nested()
    const first = [at('r1', 'a', 0, 1), at('r2', 'b', 1, 2)]
    treeOf(collections, first)
    const [c, r] = change(collections, first)
    expect(treeOf(c, r)).toEqual(buildCollectionTree(c, r))
  })
})

describe('collectionsOnLoops', () => {
  it.each<[string, Array<[string, string | null]>, string[]]>([
    ['none', [['a', null], ['b', 'a']], []],
    ['self', [['a', 'a']], ['a']],
    ['pair and a tail', [['t', 'a'], ['a', 'b'], ['b', 'a']], ['a', 'b']],
    ['two separate loops', [['a', 'b'], ['b', 'a'], ['c', 'd'], ['d', 'c'], ['e', 'c']], ['a', 'b', 'c', 'd']],
  ])('%s', (_label, pairs, expected) => {
    const found = collectionsOnLoops(pairs.map(([id, parentId]) => ({ id, parentId })))
    expect([...found].sort(), JSON.stringify(pairs)).toEqual(expected)
  })
})

describe('collectSubtreeDeepestFirst', () => {
  const tree = buildCollectionTree(
    [col('a'), col('b', 'a'), col('c', 'a'), col('d', 'b'), col('e', 'c'), col('f', 'e'), col('z')],
    [],
  )
  it.each<[string, string[]]>([
    ['a', ['f', 'd', 'e', 'b', 'c', 'a']],
    ['c', ['f', 'e', 'c']],
    ['d', ['d']],
    ['z', ['z']],
    ['unknown', ['unknown']],
  ])('%s', (id, expected) => {
    expect(collectSubtreeDeepestFirst(tree, id)).toEqual(expected)
  })

  it('every child comes before its parent', () => {
    const order = collectSubtreeDeepestFirst(tree, 'a')
    for (const [child, parent] of [['b', 'a'], ['c', 'a'], ['d', 'b'], ['e', 'c'], ['f', 'e']]) {
      expect(order.indexOf(child), `${child} before ${parent}`).toBeLessThan(order.indexOf(parent))
    }
  })

  it('takes in the sub-collections of a loop member', () => {
    const looped = buildCollectionTree([col('a', 'b'), col('b', 'a'), col('c', 'a')], [])
    expect(collectSubtreeDeepestFirst(looped, 'a')).toEqual(['c', 'a'])
  })
})

describe('treePath', () => {
  const tree = buildCollectionTree([col('a'), col('b', 'a'), col('c', 'b'), col('z'), col('l', 'm'), col('m', 'l')], [])
  it.each<[string, string[]]>([
    ['a', ['a']],
    ['c', ['a', 'b', 'c']],
    ['z', ['z']],
    ['m', ['m']],
    ['unknown', []],
  ])('%s', (id, expected) => {
    expect(treePath(tree, id).map((n) => n.id)).toEqual(expected)
  })
})
