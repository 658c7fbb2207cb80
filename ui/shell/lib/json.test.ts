import { parseJsonOr, readAuth, readRows } from './json'

describe('parseJsonOr', () => {
  const fallback = { type: 'none' }
  it.each([
    ['{}', {}],
    ['[1,2]', [1, 2]],
    ['"text"', 'text'],
    ['', fallback],
    ['not json', fallback],
    [null, fallback],
    [undefined, fallback],
  ])('%j', (input, expected) => {
    expect(parseJsonOr(input, fallback)).toEqual(expected)
  })
})

describe('readRows', () => {
  it.each([
    ['[{"key":"a","value":"1","enabled":true}]', [{ key: 'a', value: '1', enabled: true }]],
    ['{"key":"a"}', []],
    ['"text"', []],
    ['null', []],
    ['[1, null, {"key":"b","value":2}]', [{ key: 'b', value: '2' }]],
    ['broken', []],
  ])('%s', (input, expected) => {
    expect(readRows(input)).toEqual(expected)
  })
})

describe('readAuth', () => {
  it.each([
    ['{"type":"bearer","bearer":{"token":"t"}}', { type: 'bearer', bearer: { token: 't' } }],
    ['{}', {}],
    ['[]', { type: 'none' }],
    ['"bearer"', { type: 'none' }],
    ['null', { type: 'none' }],
    ['', { type: 'none' }],
  ])('%s', (input, expected) => {
    expect(readAuth(input)).toEqual(expected)
  })
})
