// JSON text read from a file's bytes, kept to ASCII. The engine decodes
// ASCII bytes many times faster than bytes with any character beyond it,
// and one character beyond Latin-1 makes the whole text two bytes a
// character, which JSON.parse reads several times more slowly. Characters
// beyond ASCII can only stand inside a JSON text's strings, where their
// escape reads the same, so each is written as its escape instead.

const QUOTE = 0x22
const BACKSLASH = 0x5c
const HEX = '0123456789abcdef'

/** Whether UTF-8 `bytes` open with a byte order mark. */
function bomLength(bytes: Uint8Array): number {
  return bytes.length >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf ? 3 : 0
}

/**
 * Whether the text of `bytes` opens with "{" once the blanks that
 * `String.prototype.trim` takes are gone (only ASCII ones here: a text
 * opening with any other character is left to the decoded text's reading).
 */
export function opensWithBrace(bytes: Uint8Array): boolean {
  for (let i = bomLength(bytes); i < bytes.length; i++) {
    const b = bytes[i]
    if (b === 0x7b) return true
    if (b !== 0x20 && (b < 0x09 || b > 0x0d)) return false
  }
  return false
}

function writeEscape(out: Uint8Array, at: number, unit: number): number {
  out[at] = BACKSLASH
  out[at + 1] = 0x75
  out[at + 2] = HEX.charCodeAt(unit >> 12)
  out[at + 3] = HEX.charCodeAt((unit >> 8) & 0xf)
  out[at + 4] = HEX.charCodeAt((unit >> 4) & 0xf)
  out[at + 5] = HEX.charCodeAt(unit & 0xf)
  return at + 6
}

/**
 * The text of UTF-8 `bytes` as `TextDecoder` gives it, with each character
 * beyond ASCII inside a JSON string written as its escape (two for a
 * character beyond the Basic Multilingual Plane). JSON.parse reads it as it
 * reads the decoded text wherever that text is valid JSON; where it is not,
 * the escaped text is not either. Null when the bytes hold a character
 * beyond ASCII outside a string or after a backslash, or anything that is
 * not UTF-8: the decoded text then reads differently (the decoder's
 * replacement characters, blanks that `trim` takes), so the caller reads
 * that instead.
 */
export function asciiJsonText(bytes: Uint8Array): string | null {
  const start = bomLength(bytes)
  const n = bytes.length
  // Where each character beyond ASCII starts, its length in bytes and its code point.
  const at: number[] = []
  const lengths: number[] = []
  const points: number[] = []
  let inString = false
  for (let i = start; i < n; i++) {
    const b = bytes[i]
    if (b < 0x80) {
      if (b === QUOTE) inString = !inString
      else if (b === BACKSLASH && inString) {
        i++
        if (i < n && bytes[i] >= 0x80) return null
      }
      continue
    }
    if (!inString) return null
    let length: number
    let point: number
    if (b >= 0xc2 && b <= 0xdf) {
      if (i + 1 >= n) return null
      const c1 = bytes[i + 1]
      if ((c1 & 0xc0) !== 0x80) return null
      length = 2
      point = ((b & 0x1f) << 6) | (c1 & 0x3f)
    } else if (b >= 0xe0 && b <= 0xef) {
      if (i + 2 >= n) return null
      const c1 = bytes[i + 1]
      const c2 = bytes[i + 2]
      // No overlong forms and no surrogates.
      if (c1 < (b === 0xe0 ? 0xa0 : 0x80) || c1 > (b === 0xed ? 0x9f : 0xbf) || (c2 & 0xc0) !== 0x80) return null
      length = 3
      point = ((b & 0x0f) << 12) | ((c1 & 0x3f) << 6) | (c2 & 0x3f)
    } else if (b >= 0xf0 && b <= 0xf4) {
      if (i + 3 >= n) return null
      const c1 = bytes[i + 1]
      const c2 = bytes[i + 2]
      const c3 = bytes[i + 3]
      // No overlong forms and nothing beyond U+10FFFF.
      if (c1 < (b === 0xf0 ? 0x90 : 0x80) || c1 > (b === 0xf4 ? 0x8f : 0xbf) || (c2 & 0xc0) !== 0x80 || (c3 & 0xc0) !== 0x80) return null
      length = 4
      point = ((b & 0x07) << 18) | ((c1 & 0x3f) << 12) | ((c2 & 0x3f) << 6) | (c3 & 0x3f)
    } else {
      return null
    }
    at.push(i)
    lengths.push(length)
    points.push(point)
    i += length - 1
  }
  const decoder = new TextDecoder()
  if (at.length === 0) return decoder.decode(bytes.subarray(start))
  let size = n - start
  for (let k = 0; k < at.length; k++) size += (points[k] >= 0x10000 ? 12 : 6) - lengths[k]
  const out = new Uint8Array(size)
  let from = start
  let o = 0
  for (let k = 0; k < at.length; k++) {
    out.set(bytes.subarray(from, at[k]), o)
    o += at[k] - from
    const point = points[k]
    if (point >= 0x10000) {
      const above = point - 0x10000
      o = writeEscape(out, o, 0xd800 | (above >> 10))
      o = writeEscape(out, o, 0xdc00 | (above & 0x3ff))
    } else {
      o = writeEscape(out, o, point)
    }
    from = at[k] + lengths[k]
  }
  out.set(bytes.subarray(from), o)
  return decoder.decode(out)
}
