// Small readers and formatters of the response viewer.

const SIZE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB']

/** Bytes as text: whole numbers without decimals, others with two ("1.50 KB"). */
export function formatSize(bytes: number): string {
  if (bytes === 0) return '0 B'
  const index = Math.min(Math.floor(Math.log(Math.abs(bytes)) / Math.log(1024)), SIZE_UNITS.length - 1)
  const value = bytes / Math.pow(1024, index)
  return `${Number.isInteger(value) ? value : value.toFixed(2)} ${SIZE_UNITS[index]}`
}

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
    const message = err instanceof Error ? err.message : ''
    return { data: null, error: message || 'Invalid JSON' }
  }
}

/** UTF-8 byte count without building the encoded bytes. */
export function utf8Length(text: string): number {
  let n = 0
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i)
    if (c < 0x80) n += 1
    else if (c < 0x800) n += 2
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const d = text.charCodeAt(i + 1)
      if (d >= 0xdc00 && d <= 0xdfff) {
        n += 4
        i++
      } else n += 3
    } else n += 3
  }
  return n
}
