// The key-value rows that requests, collections and environments keep as
// JSON text, and which of them count where.
import type { KeyValueRow } from '../data/types'
import { parseJsonOr } from './json'
import { isPlainObject, textOf } from './text'

/**
 * Reads a stored row list. Text that is not JSON, or JSON that is not a list,
 * is an empty list; elements that are not objects are skipped; keys and
 * values become text.
 */
export function parseRows(text: string | null | undefined): KeyValueRow[] {
  return toRows(parseJsonOr<unknown>(text, []))
}

/** Normalises an already parsed value into rows, as `parseRows` does. */
export function toRows(value: unknown): KeyValueRow[] {
  if (!Array.isArray(value)) return []
  const rows: KeyValueRow[] = []
  for (const item of value) {
    const row = toRow(item)
    if (row) rows.push(row)
  }
  return rows
}

function toRow(item: unknown): KeyValueRow | null {
  if (!isPlainObject(item)) return null
  const row: KeyValueRow = { key: textOf(item.key), value: textOf(item.value) }
  if (typeof item.enabled === 'boolean') row.enabled = item.enabled
  if (typeof item.description === 'string') row.description = item.description
  if (typeof item.type === 'string') row.type = item.type
  return row
}

/** A header or query parameter row that is sent. */
export function isActiveRow(row: KeyValueRow): boolean {
  return row.enabled !== false && row.key !== ''
}

/** A variable row that substitution and inheritance use. */
export function isEnabledVariable(row: KeyValueRow): boolean {
  return row.enabled === true
}

/** A variable row handed to a pre-request script (laxer than substitution). */
export function isScriptVariable(row: KeyValueRow): boolean {
  return row.enabled !== false
}

/** A form-data row that is sent: file rows never are. */
export function isFormField(row: KeyValueRow): boolean {
  return isActiveRow(row) && row.type !== 'file'
}
