// Small readers shared by the converters. Imported documents are outside
// input: any member may hold a value of another type than the format says,
// so every reader checks what it finds and never throws on a wrong shape.

export type JsonObject = Record<string, unknown>

export function isObject(v: unknown): v is JsonObject {
  return typeof v === 'object' && v !== null && !Array.isArray(v)
}

/**
 * A value as text: a text unchanged, numbers and booleans by `String`,
 * objects and lists as JSON text, and null or a missing value as "".
 */
export function asText(v: unknown): string {
  if (typeof v === 'string') return v
  if (v === null || v === undefined) return ''
  if (typeof v === 'object') {
    try {
      return JSON.stringify(v) ?? ''
    } catch {
      return ''
    }
  }
  return String(v)
}

/** A name member: non-empty text (or a number) as text, anything else the fallback. */
export function nameOr(v: unknown, fallback: string): string {
  const text = typeof v === 'number' ? String(v) : typeof v === 'string' ? v : ''
  return text === '' ? fallback : text
}

/** Indented the way the importers write JSON text into records. */
export function indentedJson(v: unknown): string {
  return JSON.stringify(v, null, 2) ?? ''
}
