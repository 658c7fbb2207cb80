// The `{{name}}` helpers of the editor's fields: where a completion applies,
// inserting a name, and the segments the highlight layer draws.
import type { KeyValueRow } from '../data/types'

export interface CompletionContext {
  filter: string
  /** The range a chosen name replaces. */
  start: number
  end: number
}

/** The completion context at caret `c`, or null when there is none. */
export function completionContext(text: string, c: number): CompletionContext | null {
  const before = text.slice(0, c)
  const brace = before.indexOf('{', before.lastIndexOf('}') + 1)
  if (brace < 0) return null
  const filter = before.slice(before[brace + 1] === '{' ? brace + 2 : brace + 1)
  const lastOpen = before.lastIndexOf('{')
  const start = lastOpen > 0 && before[lastOpen - 1] === '{' ? lastOpen - 1 : lastOpen
  const after = text.slice(c)
  const close = after.indexOf('}')
  const open = after.indexOf('{')
  let end = c
  if (close >= 0 && (open < 0 || open > close)) end = c + close + 1 + (after[close + 1] === '}' ? 1 : 0)
  return { filter, start, end }
}

/** Variables whose key contains the filter, ignoring case, in their order. */
export function suggestionsFor(variables: KeyValueRow[], filter: string): KeyValueRow[] {
  const f = filter.toLowerCase()
  return variables.filter((v) => (v.key ?? '').toLowerCase().includes(f))
}

/** The text with `{{name}}` over the context's range, and the caret after it. */
export function insertVariable(text: string, ctx: CompletionContext, name: string): { text: string; caret: number } {
  return { text: text.slice(0, ctx.start) + '{{' + name + '}}' + text.slice(ctx.end), caret: ctx.start + name.length + 4 }
}

export interface HighlightSegment {
  text: string
  /** Absent for plain text; whether the placeholder names a defined variable otherwise. */
  known?: boolean
}

const PLACEHOLDER = /\{\{[^}]*\}\}/g

/** The text cut at each placeholder; a chip is known when its name, as written, is a variable whose enabled is not false. */
export function highlightSegments(text: string, variables: KeyValueRow[]): HighlightSegment[] {
  const defined = new Set(variables.filter((v) => v.enabled !== false).map((v) => v.key))
  const out: HighlightSegment[] = []
  let at = 0
  for (const m of text.matchAll(PLACEHOLDER)) {
    if (m.index > at) out.push({ text: text.slice(at, m.index) })
    out.push({ text: m[0], known: defined.has(m[0].slice(2, -2)) })
    at = m.index + m[0].length
  }
  if (at < text.length) out.push({ text: text.slice(at) })
  return out
}
