// Bodies that are stored as a row list: form-data always, and
// x-www-form-urlencoded when an importer wrote it that way.
import type { KeyValueRow } from '../../shell/data/types'
import { isFormField, toRows } from '../../shell/lib/rows'
import { isPlainObject } from '../../shell/lib/text'

/** The body text as a row list, or null when it is not a JSON list of objects. */
export function bodyRows(text: string): KeyValueRow[] | null {
  let parsed: unknown
  try {
    parsed = JSON.parse(text)
  } catch {
    return null
  }
  if (!Array.isArray(parsed) || !parsed.every(isPlainObject)) return null
  return toRows(parsed)
}

/** The fields of a form-data body in order; text that is no row list gives none. */
export function formFields(text: string): Array<[string, string]> {
  let parsed: unknown
  try {
    parsed = JSON.parse(text)
  } catch {
    return []
  }
  return toRows(parsed)
    .filter(isFormField)
    .map((row) => [row.key, row.value])
}

export function formDataOf(fields: ReadonlyArray<readonly [string, string]>): FormData {
  const form = new FormData()
  for (const [k, v] of fields) form.append(k, v)
  return form
}

/**
 * An x-www-form-urlencoded body: a stored row list becomes `k=v&…` of its
 * sent rows; anything else was typed by the user and goes out as typed.
 */
export function urlencodedBody(text: string): string {
  const rows = bodyRows(text)
  if (rows === null) return text
  const params = new URLSearchParams()
  for (const row of rows) if (isFormField(row)) params.append(row.key, row.value)
  return params.toString()
}
