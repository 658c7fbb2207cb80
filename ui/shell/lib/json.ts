// Tolerant readers for the JSON text fields of records. Stored text of the
// wrong shape must never break rendering, so the list and auth readers also
// check the shape of what parsed.
import type { AuthConfig, KeyValueRow } from '../data/types'

/** The parsed value whatever its shape, or the fallback when absent or not JSON. */
export function parseJsonOr<T>(text: string | null | undefined, fallback: T): T {
  if (text === null || text === undefined) return fallback
  try {
    return JSON.parse(text) as T
  } catch {
    return fallback
  }
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v)
}

/** A list field (headers, params, variables): anything but a list reads as empty; non-object rows are dropped. */
export function readRows(text: string | null | undefined): KeyValueRow[] {
  const value = parseJsonOr<unknown>(text, [])
  if (!Array.isArray(value)) return []
  return value.filter(isRecord).map((row) => ({
    ...row,
    key: typeof row.key === 'string' ? row.key : String(row.key ?? ''),
    value: typeof row.value === 'string' ? row.value : String(row.value ?? ''),
  })) as KeyValueRow[]
}

export const NO_AUTH: AuthConfig = { type: 'none' }

/** An auth field: an object is kept as it is ("{}" stays empty); anything else counts as none. */
export function readAuth(text: string | null | undefined): AuthConfig {
  const value = parseJsonOr<unknown>(text, NO_AUTH)
  return isRecord(value) ? (value as AuthConfig) : { ...NO_AUTH }
}
