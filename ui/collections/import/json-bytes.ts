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
  const count = words.length
  // Eight words a turn: the first file is scanned before the engine has
  // compiled this loop well, when each turn costs more than its loads.
  while (w + 8 <= count && ((words[w] | words[w + 1] | words[w + 2] | words[w + 3] | words[w + 4] | words[w + 5] | words[w + 6] | words[w + 7]) & 0x80808080) === 0) w += 8
  while (w < count && (words[w] & 0x80808080) === 0) w++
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

const QUOTE = 0x22

function isBlank(b: number): boolean {
  return b === 0x20 || b === 0x0a || b === 0x0d || b === 0x09
}

/** Bytes after which blanks may go: a string's closing quote and these stand apart from any token that follows. */
function isPunctuation(b: number): boolean {
  return b === 0x2c || b === 0x3a || b === 0x5d || b === 0x7d
}

/** How many more bytes a character's escape takes than its UTF-8 sequence (`sequenceAt`'s value). */
function growth(sequence: number): number {
  return ((sequence >> 3) >= 0x10000 ? 12 : 6) - (sequence & 7)
}

function writeEscape(out: Uint8Array, o: number, unit: number): number {
  out[o] = BACKSLASH
  out[o + 1] = 0x75
  for (let d = 0; d < 4; d++) out[o + 2 + d] = HEX.charCodeAt((unit >> (12 - 4 * d)) & 0xf)
  return o + 6
}

/**
 * The escaped text in one decoding, with no pieces to join: the bytes from
 * each string's first character beyond ASCII to the blanks after its
 * closing quote are written over with the escapes and without as many of
 * those blanks, and put back after the decoding. Pretty-printed JSON has
 * such blanks after nearly every string; null where a string has too few.
 *
 * From a character inside a string the first unescaped quote closes it, and
 * what follows up to the next token is punctuation and blanks outside any
 * string, which JSON.parse reads the same without. Where the character is
 * outside a string the text is no JSON, and the escape written at its place
 * (a backslash outside a string) keeps it so.
 */
function escapedInPlace(bytes: Uint8Array, start: number, at: number[], sequences: number[], decoder: TextDecoder): string | null {
  const n = bytes.length
  // Each region to write over: its start, its end, the first and last character in it and its closing quote.
  const regions: number[] = []
  for (let k = 0; k < at.length; ) {
    let last = k
    let extra = growth(sequences[k])
    let i = at[k] + (sequences[k] & 7)
    while (i < n && bytes[i] !== QUOTE) {
      if (bytes[i] === BACKSLASH) {
        i += 2
      } else if (bytes[i] >= 0x80) {
        // The scan found every such character, in order.
        if (at[last + 1] !== i) return null
        last++
        extra += growth(sequences[last])
        i += sequences[last] & 7
      } else {
        i++
      }
    }
    if (i >= n) return null
    const quote = i
    let room = 0
    for (i = quote + 1; i < n && room < extra; i++) {
      if (isBlank(bytes[i])) room++
      else if (!isPunctuation(bytes[i])) break
    }
    if (room < extra) return null
    regions.push(at[k], i, k, last, quote)
    k = last + 1
  }
  const saved: Uint8Array[] = []
  for (let r = 0; r < regions.length; r += 5) {
    const [from, to, first, last, quote] = regions.slice(r, r + 5)
    saved.push(bytes.slice(from, to))
    const out = new Uint8Array(to - from)
    let o = 0
    let k = first
    let drop = 0
    for (let k2 = first; k2 <= last; k2++) drop += growth(sequences[k2])
    for (let i = from; i < to; ) {
      if (k <= last && i === at[k]) {
        const point = sequences[k] >> 3
        if (point >= 0x10000) {
          const above = point - 0x10000
          o = writeEscape(out, writeEscape(out, o, 0xd800 | (above >> 10)), 0xdc00 | (above & 0x3ff))
        } else {
          o = writeEscape(out, o, point)
        }
        i += sequences[k] & 7
        k++
      } else if (i > quote && drop > 0 && isBlank(bytes[i])) {
        drop--
        i++
      } else {
        out[o++] = bytes[i++]
      }
    }
    bytes.set(out, from)
  }
  try {
    return decoder.decode(bytes.subarray(start))
  } finally {
    for (let r = 0; r < regions.length; r += 5) bytes.set(saved[r / 5], regions[r])
  }
}

/**
 * The text of UTF-8 `bytes` as `TextDecoder` gives it, with each character
 * beyond ASCII written as its JSON escape (two for a character beyond the
 * Basic Multilingual Plane), and blanks between tokens fewer where they
 * made room for escapes. Where the decoded text is valid JSON, the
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
  const inPlace = escapedInPlace(bytes, start, at, sequences, decoder)
  if (inPlace !== null) return inPlace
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
