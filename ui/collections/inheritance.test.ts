import type { KeyValueRow } from '../shell/data/types'
import { collectionChain, findInheritedAuth, mergeInheritedHeaders, mergeInheritedVariables, type InheritingCollection } from './inheritance'

function col(id: string, parentId: string | null, over: Partial<InheritingCollection> = {}): InheritingCollection {
  return { id, parentId, headers: '[]', auth: '{}', variables: '[]', ...over }
}
const rows = (...r: Array<[string, string, boolean?]>) =>
  JSON.stringify(r.map(([key, value, enabled]) => (enabled === undefined ? { key, value } : { key, value, enabled })))
const pairs = (list: KeyValueRow[]) => list.map((r) => `${r.key}=${r.value}`)

describe('collectionChain', () => {
  const tree = [col('root', null), col('mid', 'root'), col('leaf', 'mid'), col('orphan', 'gone')]
  const cases: Array<[string | null, InheritingCollection[], string[]]> = [
    ['leaf', tree, ['root', 'mid', 'leaf']],
    ['root', tree, ['root']],
    ['orphan', tree, ['orphan']],
    ['unknown', tree, []],
    [null, tree, []],
    // Stored loops end at the first collection met again.
    ['a', [col('a', 'b'), col('b', 'a')], ['b', 'a']],
    ['self', [col('self', 'self')], ['self']],
    ['x', [col('x', 'y'), col('y', 'z'), col('z', 'y')], ['z', 'y', 'x']],
  ]
  it.each(cases)('%s', (id, collections, want) => {
    expect(collectionChain(id, collections).map((c) => c.id)).toEqual(want)
  })
})

describe('mergeInheritedVariables', () => {
  const env: KeyValueRow[] = [
    { key: 'host', value: 'env', enabled: true },
    { key: 'token', value: 'env-t', enabled: true },
    { key: 'off', value: 'x', enabled: false },
    { key: 'lax', value: 'x' },
  ]
  const tree = [
    col('root', null, { variables: rows(['token', 'root-t', true], ['region', 'eu', true], ['host', 'no']) }),
    col('child', 'root', { variables: rows(['token', 'child-t', true], ['Host', 'case', true]) }),
    col('broken', 'root', { variables: 'not json' }),
  ]
  const cases: Array<[string, string | null, InheritingCollection[], string[]]> = [
    ['the deepest collection wins, in the place first taken', 'child', tree, ['host=env', 'token=child-t', 'region=eu', 'Host=case']],
    ['a top-level collection over the environment', 'root', tree, ['host=env', 'token=root-t', 'region=eu']],
    ['text that does not parse is an empty list', 'broken', tree, ['host=env', 'token=root-t', 'region=eu']],
    ['an unknown collection: the environment only', 'nope', tree, ['host=env', 'token=env-t']],
    ['no collection: the environment only', null, tree, ['host=env', 'token=env-t']],
    ['a loop does not hang', 'a', [col('a', 'b', { variables: rows(['v', 'a', true]) }), col('b', 'a', { variables: rows(['v', 'b', true]) })], ['host=env', 'token=env-t', 'v=a']],
  ]
  it.each(cases)('%s', (_name, id, collections, want) => {
    expect(pairs(mergeInheritedVariables(id, collections, env))).toEqual(want)
  })
})

describe('mergeInheritedHeaders', () => {
  const tree = [
    col('root', null, { headers: rows(['X-Trace', 'root'], ['X-Off', '1', false], ['', 'nameless'], ['X-Team', 'a']) }),
    col('child', 'root', { headers: rows(['x-trace', 'child', true]) }),
    col('junk', 'root', { headers: '{"key":"x"}' }),
  ]
  const cases: Array<[string | null, string[]]> = [
    ['child', ['x-trace=child', 'X-Team=a']],
    ['root', ['X-Trace=root', 'X-Team=a']],
    ['junk', ['X-Trace=root', 'X-Team=a']],
    [null, []],
  ]
  it.each(cases)('%s', (id, want) => {
    expect(pairs(mergeInheritedHeaders(id, tree))).toEqual(want)
  })
})

describe('findInheritedAuth', () => {
  const bearer = '{"type":"bearer","bearer":{"token":"t"}}'
  const cases: Array<[string, InheritingCollection[], object]> = [
    ['the parent when the child says none', [col('p', null, { auth: bearer }), col('c', 'p', { auth: '{"type":"none"}' })], { type: 'bearer', bearer: { token: 't' } }],
    ['the stored default passes the parent on', [col('p', null, { auth: bearer }), col('c', 'p', { auth: '{}' })], { type: 'bearer', bearer: { token: 't' } }],
    ['through every folder nobody set', [col('r', null, { auth: bearer }), col('p', 'r', { auth: '{}' }), col('c', 'p', { auth: '{}' })], { type: 'bearer', bearer: { token: 't' } }],
    ['an object naming no type passes it on too', [col('p', null, { auth: bearer }), col('c', 'p', { auth: '{"basic":{"username":"u","password":"p"}}' })],
      { type: 'bearer', bearer: { token: 't' } }],
    ["a folder's own choice wins over the collection above", [col('p', null, { auth: bearer }), col('c', 'p', { auth: '{"type":"basic","basic":{"username":"u","password":"p"}}' })],
      { type: 'basic', basic: { username: 'u', password: 'p' } }],
    ['a kind the program does not know is still a choice', [col('p', null, { auth: bearer }), col('c', 'p', { auth: '{"type":"oauth2"}' })], { type: 'oauth2' }],
    ['the stored default everywhere is none', [col('p', null, { auth: '{}' }), col('c', 'p', { auth: '{}' })], { type: 'none' }],
    ['text that does not parse counts as none', [col('p', null, { auth: bearer }), col('c', 'p', { auth: '{oops' })], { type: 'bearer', bearer: { token: 't' } }],
    ['a value that is no object counts as none', [col('p', null, { auth: bearer }), col('c', 'p', { auth: '[1]' })], { type: 'bearer', bearer: { token: 't' } }],
    ['nothing set anywhere', [col('p', null, { auth: '{"type":"none"}' }), col('c', 'p', { auth: null })], { type: 'none' }],
    ['a loop does not hang', [col('c', 'p', { auth: '{"type":"none"}' }), col('p', 'c', { auth: '{"type":"none"}' })], { type: 'none' }],
  ]
  it.each(cases)('%s', (_name, collections, want) => {
    expect(findInheritedAuth('c', collections)).toEqual(want)
  })

  it('gives none without a collection', () => {
    expect(findInheritedAuth(null, [col('c', null, { auth: '{"type":"bearer"}' })])).toEqual({ type: 'none' })
  })
})
