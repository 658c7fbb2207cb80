import type { CollectionTreeNode, TreeRequest } from '../../shell/lib/collection-types'
import { collectionIndent, requestIndent, visibleRows, type TreeRow } from './rows'

function request(id: string): TreeRequest {
  return { id, name: id, method: 'GET', url: '', headers: [], params: [], body: '', bodyType: 'none', auth: {} }
}
function node(id: string, children: CollectionTreeNode[] = [], requests: string[] = []): CollectionTreeNode {
  return { id, name: id, parentId: null, sortOrder: 0, requests: requests.map(request), children }
}

const label = (r: TreeRow) =>
  r.kind === 'collection' ? `${r.node.id}@${r.depth}${r.expanded ? '+' : ''}` : r.kind === 'request' ? `${r.request.id}@${r.depth}` : `add:${r.collectionId}`

const tree = [node('a', [node('b', [], ['rb'])], ['ra1', 'ra2']), node('c')]

describe('visibleRows', () => {
  it.each<[string, string[], string[]]>([
    ['all collapsed', [], ['a@0', 'c@0']],
    ['root open: children, then requests, then the add row', ['a'], ['a@0+', 'b@1', 'ra1@0', 'ra2@0', 'add:a', 'c@0']],
    ['both levels open', ['a', 'b'], ['a@0+', 'b@1+', 'rb@1', 'add:b', 'ra1@0', 'ra2@0', 'add:a', 'c@0']],
    ['a closed parent hides an open child', ['b'], ['a@0', 'c@0']],
    ['empty collection open', ['c'], ['a@0', 'c@0+', 'add:c']],
  ])('%s', (_label, open, expected) => {
    expect(visibleRows(tree, new Set(open)).map(label), open.join(',')).toEqual(expected)
  })

  it('marks where each block ends', () => {
    const rows = visibleRows(tree, new Set(['a', 'b']))
    const ends = Object.fromEntries(rows.flatMap((r) => (r.kind === 'collection' ? [[r.node.id, r.blockEnd]] : [])))
    expect(ends).toEqual({ a: 6, b: 3, c: 7 })
  })

  it('stops at a node it has already drawn', () => {
    const loop = node('x')
    loop.children.push(loop)
    expect(visibleRows([loop], new Set(['x'])).map(label)).toEqual(['x@0+', 'add:x'])
  })
})

describe('indentation', () => {
  it.each([
    [0, 8, 32],
    [1, 20, 44],
    [3, 44, 68],
  ])('depth %d: collection %d px, requests %d px', (depth, collection, requests) => {
    expect([collectionIndent(depth), requestIndent(depth)]).toEqual([collection, requests])
  })
})
