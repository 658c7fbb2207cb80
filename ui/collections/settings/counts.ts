import type { KeyValueRow } from '../../shell/data/types'

/** Rows that take part as headers do: enabled is not false and the key is not empty. */
export function countedRows(rows: KeyValueRow[]): number {
  return rows.filter((r) => r.enabled !== false && r.key !== '').length
}
