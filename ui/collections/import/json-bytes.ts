// JSON text read from a file's bytes, kept to ASCII. The engine decodes
// ASCII bytes many times faster than bytes with any character beyond it,
// and one character beyond Latin-1 makes the whole text two bytes a
// character, which JSON.parse reads more slowly. A JSON text
// can hold characters beyond ASCII only inside its strings, where their
// escapes read the same, so each is written as its escape instead.

const BACKSLASH = 0x5c
// A text with more characters beyond ASCII than this is read decoded: its
// escapes would make it several times longer, and each is a piece to join.
const MAX_ESCAPED = 65_536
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

/** The JSON escape of one UTF-16 code unit. */
function escaped(unit: number): string {
  return '\\u' + HEX[unit >> 12] + HEX[(unit >> 8) & 0xf] + HEX[(unit >> 4) & 0xf] + HEX[unit & 0xf]
}

/**
 * Where the first byte beyond ASCII at or after `from` is (the length when
 * there is none). Four bytes are looked at a time through `words`, the
 * bytes' whole words from `wordStart` on: a text of many megabytes may hold
 * only a few such bytes.
 */
function nextBeyondAscii(bytes: Uint8Array, words: Uint32Array, wordStart: number, from: number): number {
  const n = bytes.length
  let i = from
  while (i < n && (i < wordStart || ((i - wordStart) & 3) !== 0)) {
    if (bytes[i] >= 0x80) return i
    i++
  }
  let w = (i - wordStart) >> 2
  while (w < words.length && (words[w] & 0x80808080) === 0) w++
  for (i = Math.max(i, wordStart + (w << 2)); i < n; i++) if (bytes[i] >= 0x80) return i
  return n
}

/**
 * The code point of the UTF-8 sequence at `i` times 8 plus its length in
 * bytes, or -1 where the bytes there are not UTF-8 (a stray or missing
 * continuation byte, an overlong form, a surrogate, or beyond U+10FFFF).
 */
function sequenceAt(bytes: Uint8Array, i: number): number {
  const n = bytes.length
  const b = bytes[i]
  if (b >= 0xc2 && b <= 0xdf) {
    if (i + 1 >= n) return -1
    const c1 = bytes[i + 1]
    if ((c1 & 0xc0) !== 0x80) return -1
    return ((((b & 0x1f) << 6) | (c1 & 0x3f)) << 3) | 2
  }
  if (b >= 0xe0 && b <= 0xef) {
    if (i + 2 >= n) return -1
    const c1 = bytes[i + 1]
    const c2 = bytes[i + 2]
    if (c1 < (b === 0xe0 ? 0xa0 : 0x80) || c1 > (b === 0xed ? 0x9f : 0xbf) || (c2 & 0xc0) !== 0x80) return -1
    return ((((b & 0x0f) << 12) | ((c1 & 0x3f) << 6) | (c2 & 0x3f)) << 3) | 3
  }
  if (b >= 0xf0 && b <= 0xf4) {
    if (i + 3 >= n) return -1
    const c1 = bytes[i + 1]
    const c2 = bytes[i + 2]
    const c3 = bytes[i + 3]
    if (c1 < (b === 0xf0 ? 0x90 : 0x80) || c1 > (b === 0xf4 ? 0x8f : 0xbf) || (c2 & 0xc0) !== 0x80 || (c3 & 0xc0) !== 0x80) return -1
    return ((((b & 0x07) << 18) | ((c1 & 0x3f) << 12) | ((c2 & 0x3f) << 6) | (c3 & 0x3f)) << 3) | 4
  }
  return -1
}

/**
 * The text of UTF-8 `bytes` as `TextDecoder` gives it, with each character
 * beyond ASCII written as its JSON escape (two for a character beyond the
 * Basic Multilingual Plane). Where the decoded text is valid JSON, the
 * escaped text is too and JSON.parse gives the same value; where it is not,
 * neither is the escaped text (an escape outside a string is no JSON), and
 * the caller reads the decoded text for its own failure. Null when the bytes
 * are not UTF-8 (the decoder would put replacement characters there) or a
 * character follows an odd run of backslashes (its escape would read as
 * text after an escaped backslash), or past `MAX_ESCAPED` such characters.
 * The bytes are as given again when it returns.
 */
export function asciiJsonText(bytes: Uint8Array): string | null {
  const start = bomLength(bytes)
  const n = bytes.length
  // Where each character beyond ASCII starts, and its code point and length as `sequenceAt` gives them.
  const at: number[] = []
  const sequences: number[] = []
  let blanked = 0
  const lead = (4 - (bytes.byteOffset & 3)) & 3
  const wordStart = Math.min(n, lead)
  const words = lead < n ? new Uint32Array(bytes.buffer, bytes.byteOffset + lead, (n - lead) >> 2) : new Uint32Array(0)
  for (let i = nextBeyondAscii(bytes, words, wordStart, start); i < n; i = nextBeyondAscii(bytes, words, wordStart, i)) {
    const sequence = sequenceAt(bytes, i)
    if (sequence < 0) return null
    let backslashes = 0
    while (i - backslashes - 1 >= start && bytes[i - backslashes - 1] === BACKSLASH) backslashes++
    if (backslashes % 2 === 1 || at.length === MAX_ESCAPED) return null
    at.push(i)
    sequences.push(sequence)
    blanked += sequence & 7
    i += sequence & 7
  }
  // The single-byte decoder reads ASCII bytes as the UTF-8 one does, and
  // the engine copies them straight into a one-byte text where its UTF-8
  // decoder goes a character at a time.
  const decoder = new TextDecoder('windows-1252')
  if (at.length === 0) return decoder.decode(bytes.subarray(start))
  // The characters' bytes are blanked for the one decoding and put back at
  // once: a copy of the bytes with the escapes in it took several times
  // longer to write than the decoding takes, and the pieces of the one
  // decoded text are joined only when JSON.parse reads them.
  const saved = new Uint8Array(blanked)
  let s = 0
  for (let k = 0; k < at.length; k++) {
    const end = at[k] + (sequences[k] & 7)
    saved.set(bytes.subarray(at[k], end), s)
    s += end - at[k]
    bytes.fill(0x20, at[k], end)
  }
  let whole: string
  try {
    whole = decoder.decode(bytes.subarray(start))
  } finally {
    s = 0
    for (let k = 0; k < at.length; k++) {
      const length = sequences[k] & 7
      bytes.set(saved.subarray(s, s + length), at[k])
      s += length
    }
  }
  let text = ''
  let from = start
  for (let k = 0; k < at.length; k++) {
    text += whole.slice(from - start, at[k] - start)
    const point = sequences[k] >> 3
    if (point >= 0x10000) {
      const above = point - 0x10000
      text += escaped(0xd800 | (above >> 10)) + escaped(0xdc00 | (above & 0x3ff))
    } else {
      text += escaped(point)
    }
    from = at[k] + (sequences[k] & 7)
  }
  return text + whole.slice(from - start)
}
