// Highlighting tokens of a request body. The tokens' texts joined give the
// input back, so the highlight layer lines up with the text area above it.

export type BodyTokenType = 'key' | 'string' | 'number' | 'boolean' | 'null' | 'variable' | 'plain'

export interface BodyToken {
  type: BodyTokenType
  text: string
}

const BEFORE_LITERAL = /[\s,:[\]{}]/
const AFTER_LITERAL = /[\s,\]}]/
const NUMBER = /-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/y
const WORDS: Array<[string, BodyTokenType]> = [
  ['true', 'boolean'],
  ['false', 'boolean'],
  ['null', 'null'],
]

export function tokenizeBody(text: string): BodyToken[] {
  if (text.trim() === '') return []
  return scan(text).tokens
}

// The tokens of `text`, and whether every string and variable it opens is
// closed within it (a string or a variable left open would, in a longer
// text, run on into what follows).
function scan(text: string): { tokens: BodyToken[]; closed: boolean } {
  const tokens: BodyToken[] = []
  let closed = true
  const n = text.length
  let plainStart = 0
  let i = 0
  const emit = (type: BodyTokenType, end: number) => {
    if (plainStart < i) tokens.push({ type: 'plain', text: text.slice(plainStart, i) })
    tokens.push({ type, text: text.slice(i, end) })
    i = end
    plainStart = end
  }
  const endsLiteral = (j: number) => j >= n || AFTER_LITERAL.test(text[j])

  while (i < n) {
    const ch = text[i]
    if (ch === '{' && text[i + 1] === '{') {
      const close = text.indexOf('}}', i + 2)
      if (close >= 0) {
        emit('variable', close + 2)
        continue
      }
      closed = false
    }
    if (ch === '"') {
      let j = i + 1
      while (j < n && text[j] !== '"') j += text[j] === '\\' ? 2 : 1
      if (j >= n) closed = false
      const end = Math.min(j + 1, n)
      let k = end
      while (text[k] === ' ' || text[k] === '\t') k++
      emit(text[k] === ':' ? 'key' : 'string', end)
      continue
    }
    if (i === 0 || BEFORE_LITERAL.test(text[i - 1])) {
      const word = WORDS.find(([w]) => text.startsWith(w, i) && endsLiteral(i + w.length))
      if (word) {
        emit(word[1], i + word[0].length)
        continue
      }
      NUMBER.lastIndex = i
      const m = NUMBER.exec(text)
      if (m && endsLiteral(i + m[0].length)) {
        emit('number', i + m[0].length)
        continue
      }
    }
    i++
  }
  if (plainStart < n) tokens.push({ type: 'plain', text: text.slice(plainStart) })
  return { tokens, closed }
}

/**
 * The tokens of text[0, end), `end` being a line start, as the whole text
 * would give them. The tokenizer reads past `end` only for a string or a
 * variable left open before it; then the whole text is tokenized.
 */
export function tokensUpTo(text: string, end: number): BodyToken[] {
  if (end >= text.length) return tokenizeBody(text)
  const head = text.slice(0, end)
  const open = head.lastIndexOf('{{')
  if (head.trim() === '' || (open >= 0 && head.indexOf('}}', open + 2) < 0)) return tokenizeBody(text)
  const tokens = tokenizeBody(head)
  const last = tokens[tokens.length - 1]
  if (last && last.type !== 'plain' && last.text.endsWith('\n')) return tokenizeBody(text)
  return tokens
}

/** The tokens cut at line breaks, one list per line of the text. */
export function tokenLines(tokens: BodyToken[]): BodyToken[][] {
  const lines: BodyToken[][] = [[]]
  for (const t of tokens) {
    const parts = t.text.split('\n')
    parts.forEach((text, i) => {
      if (i > 0) lines.push([])
      if (text !== '') lines[lines.length - 1].push({ type: t.type, text })
    })
  }
  return lines
}

// A line known to close what it opens, whose tokens were not kept.
const CLOSED: BodyToken[] = []

/** A line's tokens by its text; null for a line that leaves a string or a variable open. */
export type LineTokens = Map<string, BodyToken[] | null>

/**
 * The tokens of lines [from, to) of `text`, whose lines start at `starts`,
 * one list per line, as the whole text gives them, with the lines' tokens by
 * their text for the next call.
 *
 * A line that closes every string and variable it opens ends as it began,
 * between tokens; while every line before `to` is such a line, each is
 * tokenized on its own, and a line found in `known` is not tokenized again,
 * so an edit re-tokenizes the lines it changed. Otherwise the text up to
 * `to` is tokenized whole.
 */
export function lineTokens(text: string, starts: number[], from: number, to: number, known: LineTokens): { lines: BodyToken[][]; known: LineTokens } {
  const next: LineTokens = new Map()
  const lines: BodyToken[][] = []
  if (text.trim() === '') return { lines: Array.from({ length: Math.max(0, to - from) }, () => []), known: next }
  let whole = false
  for (let k = 0; k < to; k++) {
    const line = text.slice(starts[k], k + 1 < starts.length ? starts[k + 1] - 1 : text.length)
    let tokens = next.get(line) ?? known.get(line)
    if (tokens === undefined || (tokens === CLOSED && k >= from)) {
      const scanned = scan(line)
      // Lines above the window are read for how they end; their tokens are not kept.
      tokens = !scanned.closed ? null : k >= from ? scanned.tokens : CLOSED
    }
    if (tokens !== CLOSED || !next.has(line)) next.set(line, tokens)
    if (tokens === null) {
      whole = true
      break
    }
    if (k >= from) lines.push(tokens)
  }
  if (!whole) return { lines, known: next }
  return { lines: tokenLines(tokensUpTo(text, to < starts.length ? starts[to] : text.length)).slice(from, to), known: next }
}
