// Small readers and formatters of the response viewer.
import { errorTextOr } from '../../shell/lib/error-text'

/** Milliseconds as "250 ms", "1.50 s" or "2.00 min". */
export function formatDuration(ms: number): string {
  if (ms < 1000) return `${Math.round(ms)} ms`
  if (ms < 60000) return `${(ms / 1000).toFixed(2)} s`
  return `${(ms / 60000).toFixed(2)} min`
}

/** The first Content-Type header's value, lower-cased; empty when there is none. */
export function contentTypeOf(headers: Record<string, string> | null | undefined): string {
  for (const [name, value] of Object.entries(headers ?? {})) {
    if (name.toLowerCase() === 'content-type') return String(value).toLowerCase()
  }
  return ''
}

export function isJsonContentType(headers: Record<string, string> | null | undefined): boolean {
  const type = contentTypeOf(headers)
  return type.includes('application/json') || type.includes('+json')
}

export function tryParseJson(text: string): { data: unknown; error?: string } {
  if (text.trim() === '') return { data: null }
  try {
    return { data: JSON.parse(text) }
  } catch (err) {
    return { data: null, error: errorTextOr(err, 'Invalid JSON') }
  }
}
