// "How long ago" texts of the sync screens. The status button never falls
// back to a date; a conflict card shows the date once a day has passed.

const MINUTE = 60_000
const HOUR = 60 * MINUTE
const DAY = 24 * HOUR

/** The status button's form: "just now", "{m}m ago", else "{h}h ago" however long ago. */
export function agoShort(ms: number, now: number = Date.now()): string {
  const diff = now - ms
  if (diff < MINUTE) return 'just now'
  if (diff < HOUR) return `${Math.floor(diff / MINUTE)}m ago`
  return `${Math.floor(diff / HOUR)}h ago`
}

/**
 * A conflict card's form, of epoch milliseconds or a date text: as
 * `agoShort` within a day, else the date in the user's locale. A text that
 * is no date gives the locale's invalid-date text.
 */
export function agoOrDate(value: number | string, now: number = Date.now()): string {
  const date = new Date(value)
  const diff = now - date.getTime()
  if (diff < MINUTE) return 'just now'
  if (diff < HOUR) return `${Math.floor(diff / MINUTE)}m ago`
  if (diff < DAY) return `${Math.floor(diff / HOUR)}h ago`
  return date.toLocaleDateString()
}
