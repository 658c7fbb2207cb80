import { tokenizeBody, tokensUpTo } from './tokenizeBody'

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

describe('tokensUpTo', () => {
  it.each([
    '{\n  "a": 1,\n  "b": [true, null]\n}\n',
    '{\n  "open\n  ": 1\n}',
    '"k"\n: "v"\n1',
    '{{host\n}}/v1\n{{x}}\n',
    '{{a}}\n{{b\n2\n}}',
    '"a\\\n"b": 2\n3',
    '\n\n  \n{"x": 1}\n',
    'plain text\nwith 12 words\nnull',
  ])('%j: the head of the text is highlighted as in the whole text', (text) => {
    const whole = charTypes(tokenizeBody(text))
    for (let end = 0; end <= text.length; end++) {
      if (end > 0 && text[end - 1] !== '\n') continue
      const head = tokensUpTo(text, end)
      expect(charTypes(head).slice(0, end), `end ${end}`).toEqual(whole.slice(0, end))
    }
  })
})
