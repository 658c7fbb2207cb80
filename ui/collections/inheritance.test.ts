import { findInheritedAuth, mergeInheritedHeaders, mergeInheritedVariables } from './inheritance'
import type { ChainCollection } from './types'

const c = (id: string, parentId: string | null, parts: Partial<ChainCollection> = {}): ChainCollection => ({
  id, parentId, headers: '[]', auth: '{}', variables: '[]', ...parts,
})
const rows = (list: Array<[string, string, boolean?]>) => JSON.stringify(list.map(([key, value, enabled]) => ({ key, value, enabled })))

const chain = [
  c('root', null, { variables: rows([['host', 'a', true], ['off', 'x', false]]), headers: rows([['X-A', '1'], ['', 'skip']]), auth: '{"type":"bearer","bearer":{"token":"t"}}' }),
  c('mid', 'root', { variables: rows([['host', 'b', true]]), headers: rows([['x-a', '2'], ['X-B', '3', false]]), auth: '{"type":"none"}' }),
  c('leaf', 'mid', { auth: '{"type":"none"}' }),
]

describe('inheritance', () => {
  it('variables: enabled environment ones first, deeper collections replace values in place', () => {
    const env = [
      { key: 'host', value: 'env', enabled: true },
      { key: 'token', value: 'e', enabled: true },
      { key: 'skipped', value: 's' },
    ]
    expect(mergeInheritedVariables('leaf', chain, env).map((r) => [r.key, r.value])).toEqual([
      ['host', 'b'],
      ['token', 'e'],
    ])
    expect(mergeInheritedVariables(null, chain, env).map((r) => r.key)).toEqual(['host', 'token'])
  })

  it('headers: keyed case-insensitively, disabled and empty keys left out', () => {
    expect(mergeInheritedHeaders('leaf', chain).map((r) => [r.key, r.value])).toEqual([['x-a', '2']])
    expect(mergeInheritedHeaders(null, chain)).toEqual([])
  })

  it.each([
    ['leaf', 'bearer'],
    ['root', 'bearer'],
    [null, 'none'],
    ['unknown', 'none'],
  ])('auth from %s is %s', (id, type) => {
    expect(findInheritedAuth(id, chain).type).toBe(type)
  })

  it('stored auth that is not JSON reads as none; an empty object qualifies as it is', () => {
    expect(findInheritedAuth('x', [c('x', null, { auth: 'garbage' })])).toEqual({ type: 'none' })
    expect(findInheritedAuth('x', [c('x', null, { auth: '{}' })])).toEqual({})
  })
})
