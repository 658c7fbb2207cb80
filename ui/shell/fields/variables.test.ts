import type { KeyValueRow } from '../data/types'
import { completionContext, highlightSegments, insertVariable, suggestionsFor } from './variables'

const vars: KeyValueRow[] = [
  { key: 'host', value: 'h.test', enabled: true },
  { key: 'token', value: 't', enabled: true },
  { key: 'off', value: '', enabled: false },
  { key: 'plain', value: '' } as KeyValueRow,
]

describe('completionContext and insertVariable', () => {
  it.each([
    // text, caret, filter|start|end, name, result
    ['{{ho', 4, 'ho|0|4', 'host', '{{host}}'],
    ['{{', 2, '|0|2', 'token', '{{token}}'],
    ['a{{ho}}b', 5, 'ho|1|7', 'host', 'a{{host}}b'],
    ['a{{ho}b', 5, 'ho|1|6', 'host', 'a{{host}}b'],
    ['x{h', 3, 'h|1|3', 'host', 'x{{host}}'],
    ['{{a}} {{to', 10, 'to|6|10', 'token', '{{a}} {{token}}'],
    ['{{to {x}', 5, 'to |0|5', 'token', '{{token}}{x}'],
  ])('%j at %i', (text, caret, ctx, name, result) => {
    const c = completionContext(text, caret)
    expect(c && `${c.filter}|${c.start}|${c.end}`).toBe(ctx)
    const r = insertVariable(text, c!, name)
    expect(r.text).toBe(result)
    expect(r.caret).toBe(c!.start + name.length + 4)
  })

  it.each([
    ['plain', 5],
    ['{{host}}', 8],
    ['{{a}} b', 7],
    ['', 0],
  ])('no context in %j at %i', (text, caret) => {
    expect(completionContext(text, caret)).toBeNull()
  })
})

describe('suggestionsFor', () => {
  it.each([
    ['ho', ['host']],
    ['O', ['host', 'token', 'off']],
    ['', ['host', 'token', 'off', 'plain']],
    ['zz', []],
  ])('%j', (filter, keys) => {
    expect(suggestionsFor(vars, filter).map((v) => v.key)).toEqual(keys)
  })
})

describe('highlightSegments', () => {
  it.each([
    ['{{host}}/v1', [{ text: '{{host}}', known: true }, { text: '/v1' }]],
    ['{{ host }}', [{ text: '{{ host }}', known: false }]],
    ['{{off}}{{plain}}', [{ text: '{{off}}', known: false }, { text: '{{plain}}', known: true }]],
    ['a{{missing}}b', [{ text: 'a' }, { text: '{{missing}}', known: false }, { text: 'b' }]],
    ['{{open', [{ text: '{{open' }]],
    ['', []],
  ])('%j', (text, segments) => {
    expect(highlightSegments(text, vars)).toEqual(segments)
  })
})
