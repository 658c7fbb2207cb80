import { lineTokens, tokenizeBody, tokenLines, tokensUpTo, type LineTokens } from './tokenizeBody'

const types = (text: string) => tokenizeBody(text).map((t) => `${t.type}:${t.text}`)

describe('tokenizeBody', () => {
  it.each([
    ['', []],
    ['  \n\t', []],
    ['{"n": 1, "t": true, "z": null}', ['plain:{', 'key:"n"', 'plain:: ', 'number:1', 'plain:, ', 'key:"t"', 'plain:: ', 'boolean:true', 'plain:, ', 'key:"z"', 'plain:: ', 'null:null', 'plain:}']],
    ['"k"  \t: "v"', ['key:"k"', 'plain:  \t: ', 'string:"v"']],
    ['[1,-2.5,3e10,4E-2]', ['plain:[', 'number:1', 'plain:,', 'number:-2.5', 'plain:,', 'number:3e10', 'plain:,', 'number:4E-2', 'plain:]']],
    ['12ab', ['plain:12ab']],
    ['x1', ['plain:x1']],
    ['truex', ['plain:truex']],
    ['{{host}}/v1', ['variable:{{host}}', 'plain:/v1']],
    ['{{open', ['plain:{{open']],
    ['{"a": {{payload}}}', ['plain:{', 'key:"a"', 'plain:: ', 'variable:{{payload}}', 'plain:}']],
    ['"never closed, 1', ['string:"never closed, 1']],
    ['"a\\"b" x', ['string:"a\\"b"', 'plain: x']],
    ['"ends in \\', ['string:"ends in \\']],
    ['null', ['null:null']],
  ])('%j', (text, expected) => {
    expect(types(text)).toEqual(expected)
    if (text.trim() !== '') expect(tokenizeBody(text).map((t) => t.text).join('')).toBe(text)
  })
})

// The type of each character, which is what the highlight shows.
const charTypes = (tokens: ReturnType<typeof tokenizeBody>) => tokens.flatMap((t) => Array.from(t.text, () => t.type))

// Texts whose lines open and close strings, placeholders and escapes.
const multiline = [
  '{\n  "a": 1,\n  "b": [true, null]\n}\n',
  '{\n  "open\n  ": 1\n}',
  '"k"\n: "v"\n1',
  '{{host\n}}/v1\n{{x}}\n',
  '{{a}}\n{{b\n2\n}}',
  '"a\\\n"b": 2\n3',
  '\n\n  \n{"x": 1}\n',
  'plain text\nwith 12 words\nnull',
]

describe('tokensUpTo', () => {
  it.each(multiline)('%j: the head of the text is highlighted as in the whole text', (text) => {
    const whole = charTypes(tokenizeBody(text))
    for (let end = 0; end <= text.length; end++) {
      if (end > 0 && text[end - 1] !== '\n') continue
      const head = tokensUpTo(text, end)
      expect(charTypes(head).slice(0, end), `end ${end}`).toEqual(whole.slice(0, end))
    }
  })
})

const startsOf = (text: string) => [0, ...Array.from(text.matchAll(/\n/g), (m) => m.index + 1)]

describe('lineTokens', () => {
  it.each([
    ...multiline,
    '  \n\t',
    '{"a": "x"}\n"tail',
  ])('%j: every window of lines is highlighted as in the whole text', (text) => {
    const starts = startsOf(text)
    for (let from = 0; from <= starts.length; from++) {
      for (let to = from; to <= starts.length; to++) {
        const expected = text.trim() === '' ? Array.from({ length: to - from }, () => []) : tokenLines(tokensUpTo(text, to < starts.length ? starts[to] : text.length)).slice(from, to)
        // Cold, and again with the lines of the same text already known.
        const cold = lineTokens(text, starts, from, to, new Map())
        expect(cold.lines, `${from}-${to}`).toEqual(expected)
        expect(lineTokens(text, starts, from, to, cold.known).lines, `${from}-${to} known`).toEqual(expected)
        // The lines above a window are known by how they end alone; scrolled up, they are tokenized.
        const whole = text.trim() === '' ? Array.from({ length: to }, () => []) : tokenLines(tokensUpTo(text, to < starts.length ? starts[to] : text.length)).slice(0, to)
        expect(lineTokens(text, starts, 0, to, cold.known).lines, `0-${to} after ${from}-${to}`).toEqual(whole)
      }
    }
  })

  it('an edit of one line gives new tokens for that line only; the others keep theirs', () => {
    const before = '{\n  "a": 1,\n  "b": true\n}'
    const after = '{\n  "a": 12,\n  "b": true\n}'
    const first = lineTokens(before, startsOf(before), 0, 4, new Map())
    const second = lineTokens(after, startsOf(after), 0, 4, first.known)
    expect(second.lines.map((line, i) => line === first.lines[i])).toEqual([true, false, true, true])
    expect(second.lines[1]).toEqual(tokenLines(tokenizeBody(after))[1])
  })

  it('a line that leaves a string open highlights what follows as the whole text does', () => {
    const known: LineTokens = lineTokens('"a": 1\n2', [0, 7], 0, 2, new Map()).known
    const text = '"a: 1\n2"'
    expect(lineTokens(text, [0, 6], 0, 2, known).lines).toEqual([[{ type: 'string', text: '"a: 1' }], [{ type: 'string', text: '2"' }]])
  })
})
