import type { CollectionTreeNode } from '../../shell/lib/collection-types'
import { navigationList, uniqueValues } from './navigation'

const req = (id: string, name: string, url = '') => ({ id, name, method: 'GET', url, headers: [], params: [], body: '', bodyType: 'none', auth: {} })
const node = (id: string, name: string, requests: ReturnType<typeof req>[], children: CollectionTreeNode[] = []): CollectionTreeNode => ({
  id,
  name,
  parentId: null,
  sortOrder: 0,
  requests,
  children,
})

describe('navigationList', () => {
  it('lists only the top-level collections own requests', () => {
    const tree = [node('c1', 'Users', [req('r1', 'List', 'http://h/u')], [node('c2', 'Nested', [req('r2', 'Deep')])]), node('c3', 'Empty', [])]
    expect(navigationList(tree)).toEqual([
      { id: 'r1', name: 'List', method: 'GET', url: 'http://h/u', collectionName: 'Users', searchText: 'List http://h/u GET Users' },
    ])
  })
  it('is empty without collections', () => {
    expect(navigationList([])).toEqual([])
  })
})

describe('uniqueValues', () => {
  it.each([
    [['a', 'b'], ['a', 'b']],
    [['a', 'a', 'a'], ['a', 'a (2)', 'a (3)']],
    [[], []],
  ])('%j', (input, out) => {
    expect(uniqueValues(input)).toEqual(out)
  })
})
