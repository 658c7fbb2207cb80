import type { KeyValueRow } from '../data/types'
import { isActiveRow, isEnabledVariable, isFormField, isScriptVariable, parseRows } from './rows'

describe('parseRows', () => {
  const cases: Array<[string, unknown, KeyValueRow[]]> = [
    ['not JSON', 'nope', []],
    ['empty text', '', []],
    ['a JSON object', '{"key":"a","value":"1"}', []],
    ['a JSON string', '"[]"', []],
    ['null', 'null', []],
    ['an empty list', '[]', []],
    ['elements that are not objects are skipped', '[1,"a",null,[],{"key":"k","value":"v"}]', [{ key: 'k', value: 'v' }]],
    [
      'members are kept with their types',
      '[{"key":"a","value":"1","enabled":false,"description":"d","type":"file"}]',
      [{ key: 'a', value: '1', enabled: false, description: 'd', type: 'file' }],
    ],
    ['missing key and value become empty', '[{"enabled":true}]', [{ key: '', value: '', enabled: true }]],
    ['numbers become text, objects empty', '[{"key":5,"value":{"x":1}}]', [{ key: '5', value: '' }]],
    ['an enabled that is not a boolean is dropped', '[{"key":"a","value":"","enabled":"false"}]', [{ key: 'a', value: '' }]],
  ]
  it.each(cases)('%s: %j', (_name, text, want) => {
    expect(parseRows(text as string)).toEqual(want)
  })
})

describe('which rows count', () => {
  // [row, header or parameter, substitution variable, script variable, form field]
  const cases: Array<[KeyValueRow, boolean, boolean, boolean, boolean]> = [
    [{ key: 'a', value: '', enabled: true }, true, true, true, true],
    [{ key: 'a', value: '' }, true, false, true, true],
    [{ key: 'a', value: '', enabled: false }, false, false, false, false],
    [{ key: '', value: 'x', enabled: true }, false, true, true, false],
    [{ key: 'a', value: '', enabled: true, type: 'file' }, true, true, true, false],
    [{ key: 'a', value: '', enabled: true, type: 'text' }, true, true, true, true],
  ]
  it.each(cases)('%j', (row, header, variable, script, field) => {
    expect([isActiveRow(row), isEnabledVariable(row), isScriptVariable(row), isFormField(row)]).toEqual([
      header,
      variable,
      script,
      field,
    ])
  })
})
