import { parseAuth } from './auth'
import { parseJsonOr } from './json'
import { parseRows } from './rows'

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

// The row and authentication readers on stored text of the wrong shape.
describe('parseRows on stored text', () => {
  it.each([
    ['[{"key":"a","value":"1","enabled":true}]', [{ key: 'a', value: '1', enabled: true }]],
    ['{"key":"a"}', []],
    ['"text"', []],
    ['null', []],
    ['[1, null, {"key":"b","value":2}]', [{ key: 'b', value: '2' }]],
    ['broken', []],
  ])('%s', (input, expected) => {
    expect(parseRows(input)).toEqual(expected)
  })
})

describe('parseAuth on stored text', () => {
  it.each([
    ['{"type":"bearer","bearer":{"token":"t"}}', { type: 'bearer', bearer: { token: 't' } }],
    ['{}', {}],
    ['[]', { type: 'none' }],
    ['"bearer"', { type: 'none' }],
    ['null', { type: 'none' }],
    ['', { type: 'none' }],
  ])('%s', (input, expected) => {
    expect(parseAuth(input)).toEqual(expected)
  })
})
