// `{{name}}` placeholders and their replacement from variable rows.
import type { KeyValueRow } from '../../shell/data/types'
import { isEnabledVariable } from '../../shell/lib/rows'

const PLACEHOLDER = /\{\{([^{}]+)\}\}/g
// Values may refer to other variables; ten passes resolve any sensible chain
// and bound a value that refers to itself.
const MAX_PASSES = 10
// A value that refers to itself more than once doubles the text every pass;
// beyond this size expansion stops rather than exhausting the page's memory.
const MAX_EXPANDED_LENGTH = 16 * 1024 * 1024

export type Substituter = (text: string) => string

/** Builds the substitution for one set of rows; only enabled rows count, a later row wins. */
export function makeSubstituter(rows: readonly KeyValueRow[] | null | undefined): Substituter {
  const values = new Map<string, string>()
  if (Array.isArray(rows)) {
    for (const row of rows) {
      if (row && isEnabledVariable(row)) values.set(row.key, String(row.value ?? '').replace(/[\r\n\0]/g, ''))
    }
  }
  return (text) => {
    if (!text || values.size === 0) return text
    let current = text
    for (let pass = 0; pass < MAX_PASSES; pass++) {
      const next = current.replace(PLACEHOLDER, (whole, name: string) => values.get(name.trim()) ?? whole)
      if (next === current || next.length > MAX_EXPANDED_LENGTH) break
      current = next
    }
    return current
  }
}

/** Replaces the placeholders of `text` that name an enabled variable; others stay as typed. */
export function substituteVariables(text: string, rows: readonly KeyValueRow[] | null | undefined): string {
  return makeSubstituter(rows)(text)
}
