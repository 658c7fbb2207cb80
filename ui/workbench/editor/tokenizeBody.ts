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
  const tokens: BodyToken[] = []
  if (text.trim() === '') return tokens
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
    }
    if (ch === '"') {
      let j = i + 1
      while (j < n && text[j] !== '"') j += text[j] === '\\' ? 2 : 1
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
  return tokens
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
