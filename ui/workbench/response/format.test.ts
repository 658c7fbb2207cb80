import { contentTypeOf, formatDuration, formatSize, isJsonContentType, tryParseJson, utf8Length } from './format'

describe('formatSize', () => {
  it.each([
    [0, '0 B'],
    [500, '500 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '1.50 KB'],
    [2048, '2 KB'],
    [1048576, '1 MB'],
    [1572864, '1.50 MB'],
    [1024 ** 4, '1 TB'],
    [1024 ** 5, '1024 TB'],
    [-2048, '-2 KB'],
  ])('%s bytes -> %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text)
  })
})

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

describe('utf8Length', () => {
  it.each([
    ['', 0],
    ['abc', 3],
    ['é', 2],
    ['€', 3],
    ['😀', 4],
    ['\ud800', 3],
  ])('%j -> %i', (text, n) => {
    expect(utf8Length(text)).toBe(n)
    if (!/[\ud800-\udfff]/.test(text)) expect(new TextEncoder().encode(text).length).toBe(n)
  })
})
