import { contentTypeOf, formatDuration, isJsonContentType, tryParseJson } from './format'

describe('formatDuration', () => {
  it.each([
    [0, '0 ms'],
    [249.6, '250 ms'],
    [999.4, '999 ms'],
    [999.6, '1000 ms'],
    [1000, '1.00 s'],
    [1500, '1.50 s'],
    [59999, '60.00 s'],
    [60000, '1.00 min'],
    [120000, '2.00 min'],
  ])('%s ms -> %s', (ms, text) => {
    expect(formatDuration(ms)).toBe(text)
  })
})

describe('content type', () => {
  it.each([
    [{ 'Content-Type': 'Application/JSON; charset=utf-8' }, 'application/json; charset=utf-8', true],
    [{ 'content-type': 'application/problem+json' }, 'application/problem+json', true],
    [{ 'CONTENT-TYPE': 'text/plain', 'content-type': 'application/json' }, 'text/plain', false],
    [{ accept: 'application/json' }, '', false],
    [{}, '', false],
  ])('%j -> %s', (headers, type, json) => {
    expect(contentTypeOf(headers)).toBe(type)
    expect(isJsonContentType(headers)).toBe(json)
  })
})

describe('tryParseJson', () => {
  it.each([
    ['', { data: null }],
    ['   ', { data: null }],
    ['null', { data: null }],
    ['{"a":1}', { data: { a: 1 } }],
    ['[1,2]', { data: [1, 2] }],
  ])('%j', (text, result) => {
    expect(tryParseJson(text)).toEqual(result)
  })

  it('gives the parser message for bad input', () => {
    const r = tryParseJson('{bad')
    expect(r.data).toBeNull()
    expect(r.error).toBeTruthy()
  })
})
