import type { KeyValueRow } from '../../shell/data/types'
import { chooseAuth, mergeHeaderRows, recordRows, scriptVariables, sendVariables } from './compose'

const r = (key: string, value = '', enabled?: boolean): KeyValueRow => (enabled === undefined ? { key, value } : { key, value, enabled })
const keys = (rows: KeyValueRow[]) => rows.map((row) => `${row.key}=${row.value}`)
const DEFAULTS = ['User-Agent=Tavelin/0.1.0', 'Accept=*/*', 'Accept-Encoding=gzip, deflate, br', 'Connection=keep-alive']

describe('mergeHeaderRows', () => {
  const cases: Array<[string, KeyValueRow[], KeyValueRow[], KeyValueRow[], string[]]> = [
    ['the defaults alone', [], [], [], DEFAULTS],
    ['request rows follow the defaults', [r('X-A', '1')], [], [], [...DEFAULTS, 'X-A=1']],
    ['an enabled row named accept removes the default', [r('accept', 'text/html')], [], [], [DEFAULTS[0], DEFAULTS[2], DEFAULTS[3], 'accept=text/html']],
    ['a disabled one does not', [r('accept', 'x', false)], [], [], [...DEFAULTS, 'accept=x']],
    ['a nameless row removes nothing', [r('', 'x')], [], [], [...DEFAULTS, '=x']],
    ['an inherited row removes a default too', [], [], [r('user-agent', 'team')], [DEFAULTS[1], DEFAULTS[2], DEFAULTS[3], 'user-agent=team']],
    ['the request overrides an inherited name of another case', [r('x-team', 'mine')], [], [r('X-Team', 'theirs')], [...DEFAULTS, 'x-team=mine']],
    ['inherited rows come before the request rows', [r('X-B', '2')], [], [r('X-A', '1')], [...DEFAULTS, 'X-A=1', 'X-B=2']],
    ['a disabled request row does not hide an inherited one', [r('X-A', 'off', false)], [], [r('X-A', '1')], [...DEFAULTS, 'X-A=1', 'X-A=off']],
    ['script rows come last', [r('X-A', 'row')], [r('X-A', 'script', true)], [], [...DEFAULTS, 'X-A=row', 'X-A=script']],
    ['a script row hides an inherited one', [], [r('X-Team', 's', true)], [r('x-team', 'i')], [...DEFAULTS, 'X-Team=s']],
    ['a script row overrides a default', [], [r('Connection', 'close', true)], [], [...DEFAULTS.slice(0, 3), 'Connection=close']],
  ]
  it.each(cases)('%s', (_name, own, script, inherited, want) => {
    expect(keys(mergeHeaderRows(own, script, inherited))).toEqual(want)
  })
})

describe('chooseAuth', () => {
  const bearer = { type: 'bearer', bearer: { token: 't' } }
  const cases: Array<[string, unknown, object | null, object]> = [
    ['own authentication wins', { type: 'basic', basic: { username: 'u', password: 'p' } }, bearer, { type: 'basic', basic: { username: 'u', password: 'p' } }],
    ['none takes the inherited one', { type: 'none' }, bearer, bearer],
    ['the stored default takes the inherited one', {}, bearer, bearer],
    ['so does an object naming no type', { bearer: { token: 'own' } }, bearer, bearer],
    ['the stored default without an inherited one sends nothing', {}, null, {}],
    ['an own value that is no object counts as none', 'junk', bearer, bearer],
    ['none without an inherited one stays none', { type: 'none' }, null, { type: 'none' }],
  ]
  it.each(cases)('%s', (_name, own, inherited, want) => {
    expect(chooseAuth(own, inherited)).toEqual(want)
  })
})

describe('script variables', () => {
  it('hands the script the rows not disabled, a later row winning', () => {
    expect(scriptVariables([r('a', '1', true), r('b', '2'), r('c', '3', false), r('a', '4', true)])).toEqual({ a: '4', b: '2' })
    expect(JSON.stringify(scriptVariables([r('__proto__', 'p', true)]))).toBe('{"__proto__":"p"}')
  })

  it('lets what the script set win over the scope in substitution', () => {
    const rows = sendVariables([r('token', 'old', true), r('host', 'h', true)], { token: 'new' })
    expect(rows).toEqual([r('token', 'old', true), r('host', 'h', true), r('token', 'new', true)])
    expect(recordRows(undefined)).toEqual([])
  })
})
