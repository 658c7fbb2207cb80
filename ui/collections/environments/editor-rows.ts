// The rows of the environment editor. The table always ends in one empty
// row once the last one is filled; only rows with a key are saved.
import type { KeyValueRow } from '../../shell/data/types'

export const emptyRow = (): KeyValueRow => ({ key: '', value: '', enabled: true })

/** The environment's rows followed by one empty row. */
export function rowsForEditing(rows: KeyValueRow[]): KeyValueRow[] {
  return [...rows.map((r) => ({ ...r })), emptyRow()]
}

/** After a change: one more empty row when the last one has a key. */
export function withTrailingRow(rows: KeyValueRow[]): KeyValueRow[] {
  const last = rows[rows.length - 1]
  return !last || last.key.trim() !== '' ? [...rows, emptyRow()] : rows
}

/** What Save stores: the rows whose trimmed key is not empty, keys and values as typed. */
export function rowsToSave(rows: KeyValueRow[]): string {
  return JSON.stringify(rows.filter((r) => r.key.trim() !== ''))
}
