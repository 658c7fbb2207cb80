import type { KeyValueRow } from '../../shell/data/types'
import { rowsForEditing, rowsToSave, withTrailingRow } from './editor-rows'

const row = (key: string, value = '', enabled = true): KeyValueRow => ({ key, value, enabled })

describe('environment editor rows', () => {
  it.each<[string, KeyValueRow[], number]>([
    ['none', [], 1],
    ['two', [row('a'), row('b')], 3],
  ])('editing %s rows adds one empty row', (_label, rows, length) => {
    const editing = rowsForEditing(rows)
    expect(editing).toHaveLength(length)
    expect(editing[editing.length - 1]).toEqual({ key: '', value: '', enabled: true })
  })

  it.each<[string, KeyValueRow[], number]>([
    ['last row filled', [row('a'), row('b')], 3],
    ['last row empty', [row('a'), row('')], 2],
    ['last row blanks only', [row('a'), row('  ')], 2],
    ['no rows', [], 1],
  ])('after a change with the %s', (_label, rows, length) => {
    expect(withTrailingRow(rows)).toHaveLength(length)
  })

  it.each<[string, KeyValueRow[], string]>([
    ['a key of blanks only stores the empty list', [row('   ', 'v')], '[]'],
    ['keys and values stay untrimmed', [row(' host ', ' h ')], '[{"key":" host ","value":" h ","enabled":true}]'],
    [
      'rows keep the members they have',
      [{ key: 'a', value: '1', enabled: false, description: 'x' } as KeyValueRow, row('')],
      '[{"key":"a","value":"1","enabled":false,"description":"x"}]',
    ],
  ])('save: %s', (_label, rows, expected) => {
    expect(rowsToSave(rows)).toBe(expected)
  })
})
