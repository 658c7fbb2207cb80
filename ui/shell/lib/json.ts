// The tolerant reader of the JSON text fields of records. Stored text of the
// wrong shape must never break rendering: the row and authentication readers
// (`parseRows`, `parseAuth`) build on it and also check the shape of what
// parsed.

/** The parsed value whatever its shape, or the fallback when absent or not JSON. */
export function parseJsonOr<T>(text: string | null | undefined, fallback: T): T {
  if (text === null || text === undefined) return fallback
  try {
    return JSON.parse(text) as T
  } catch {
    return fallback
  }
}
