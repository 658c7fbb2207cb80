import { describe, expect, it } from 'vitest'
import { convertFile, convertText, type FileOutcome } from './convert'
import { buildPreview, type ImportKind } from './preview'
import { asciiJsonText } from './json-bytes'

type Part = string | number[]

function bytesOf(...parts: Part[]): Uint8Array {
  const pieces = parts.map((p) => (typeof p === 'string' ? new TextEncoder().encode(p) : Uint8Array.from(p)))
  const out = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0))
  let at = 0
  for (const p of pieces) {
    out.set(p, at)
    at += p.length
  }
  return out
}

/** The reading the converter had before: the file's decoded text, converted. */
async function readAsText(kind: ImportKind, file: File): Promise<FileOutcome> {
  const text = await file.text()
  try {
    const result = convertText(kind, text)
    if (result.collections.length === 0 && result.errors.length > 0) return { ok: false, error: result.errors.join('\n') }
    return { ok: true, result, preview: buildPreview(result, file.name, kind) }
  } catch (err) {
    return { ok: false, error: err instanceof Error ? err.message : String(err) }
  }
}

const BOM = [0xef, 0xbb, 0xbf]
const postman = (name: Part): Part[] => ['{"info":{"name":"', name, '"},"item":[{"name":"Ünï 𝄞","request":{"method":"GET","url":"https://example.com/é?q=€"}}]}']
const openapi = (title: Part): Part[] => [
  '{"openapi":"3.0.0","info":{"title":"',
  title,
  '"},"paths":{"/café":{"get":{"summary":"Grüße ☕ 😀","tags":["Tëst"],"parameters":[{"name":"q","in":"query","example":"ß"}]}}}}\n',
]

const pretty = (v: unknown): string => JSON.stringify(v, null, 2)
const prettyPostman = (name: string): string => pretty({ info: { name }, item: [{ name: `${name} ☕`, request: { method: 'GET', url: 'https://example.com/é' } }] })

// Each text, whether its bytes are read kept to ASCII (else decoded as before).
const cases: { name: string; kind: ImportKind; parts: Part[]; served: boolean }[] = [
  { name: 'pretty-printed, with room after each string', kind: 'postman', parts: [prettyPostman('Café ß 𝄞 € 日本')], served: true },
  { name: 'pretty-printed, characters in names and after escapes', kind: 'postman', parts: [pretty({ info: { 'nämé': 'x', name: 'a\\"é\\\\ "ü"' }, item: [] })], served: true },
  { name: 'pretty-printed, a string with too little room', kind: 'postman', parts: [pretty({ info: { name: 'é' }, item: [{ name: '😀😀😀😀' }] })], served: true },
  { name: 'pretty-printed OpenAPI document', kind: 'openapi', parts: [pretty({ openapi: '3.0.0', info: { title: 'Ünï' }, paths: { '/café': { get: { summary: 'Grüße 😀', tags: ['Tëst'] } } } }) + '\n'], served: true },
  { name: 'the last string before blanks that end the file', kind: 'postman', parts: ['["é"]\n\n\n\n\n'], served: true },
  { name: 'blanks only after a further token', kind: 'postman', parts: ['{"info":{"name":"é"},"item":[]       }'], served: true },
  { name: 'a character outside a string before a quoted blank', kind: 'postman', parts: ['{"info":{"name":"a"},"x": é ",      ","item":[]}'], served: true },
  { name: 'a character outside a string before blanks', kind: 'postman', parts: ['{"info":{"name":"a"}, é "item",     \n\n\n\n\n "b":[]}'], served: true },
  { name: 'a string with room that the file ends inside', kind: 'postman', parts: ['{"info":{"name":"Café          '], served: true },
  { name: 'ASCII only', kind: 'postman', parts: ['{"info":{"name":"Plain"},"item":[{"name":"r","request":{"url":"https://e.com"}}]}'], served: true },
  { name: 'two-byte characters', kind: 'postman', parts: postman('Café ß ÿ'), served: true },
  { name: 'three-byte characters', kind: 'postman', parts: postman('€ ☕ 日本 \uffff'), served: true },
  { name: 'characters beyond the Basic Multilingual Plane', kind: 'postman', parts: postman('𝄞 😀 \u{10ffff}'), served: true },
  { name: 'escapes beside raw characters', kind: 'postman', parts: postman('\\u00e9é \\" \\\\é \\ud834\\udd1e𝄞 \\/'), served: true },
  { name: 'a raw character right after an escaped backslash', kind: 'postman', parts: postman('\\\\é'), served: true },
  { name: 'a byte order mark', kind: 'postman', parts: [BOM, ...postman('Café')], served: true },
  { name: 'an OpenAPI document', kind: 'openapi', parts: openapi('Ünïcödé 𝄞'), served: true },
  { name: 'an OpenAPI document after blanks and a byte order mark', kind: 'openapi', parts: [BOM, ' \t\n\r\v\f', ...openapi('é')], served: true },
  { name: 'a backslash before a raw character', kind: 'postman', parts: postman('\\é'), served: false },
  { name: 'a raw character after three backslashes', kind: 'postman', parts: postman('\\\\\\é'), served: false },
  { name: 'a lone continuation byte', kind: 'postman', parts: postman([0x80]), served: false },
  { name: 'a sequence cut short', kind: 'postman', parts: postman([0xe2, 0x82]), served: false },
  { name: 'an overlong form', kind: 'postman', parts: postman([0xc0, 0xaf]), served: false },
  { name: 'an overlong three-byte form', kind: 'postman', parts: postman([0xe0, 0x80, 0xaf]), served: false },
  { name: 'a surrogate', kind: 'postman', parts: postman([0xed, 0xa0, 0x80]), served: false },
  { name: 'a code point beyond U+10FFFF', kind: 'postman', parts: postman([0xf4, 0x90, 0x80, 0x80]), served: false },
  { name: 'a byte no sequence starts with', kind: 'postman', parts: postman([0xf8, 0x88, 0x80, 0x80, 0x80]), served: false },
  { name: 'a sequence cut by the end of the file', kind: 'postman', parts: ['{"info":{"name":"a', [0xf0, 0x9d]], served: false },
  { name: 'two byte order marks', kind: 'postman', parts: [BOM, BOM, ...postman('Café')], served: true },
  { name: 'a character outside a string', kind: 'postman', parts: ['{"info":{"name":"a"},é"item":[]}'], served: true },
  { name: 'a non-breaking space before the OpenAPI document', kind: 'openapi', parts: ['\u00a0', ...openapi('é')], served: true },
  { name: 'a line separator after the OpenAPI document', kind: 'openapi', parts: [...openapi('é'), '\u2028'], served: true },
  { name: 'a text ending inside a string', kind: 'postman', parts: ['{"info":{"name":"Café'], served: true },
  { name: 'a trailing comma after raw characters', kind: 'postman', parts: ['{"info":{"name":"Café"},"item":[],}'], served: true },
  { name: 'a control character in a string', kind: 'postman', parts: ['{"info":{"name":"é\u0001"},"item":[]}'], served: true },
  { name: 'not a Postman collection', kind: 'postman', parts: ['["é"]'], served: true },
  { name: 'not an OpenAPI document', kind: 'openapi', parts: ['{"swagger":"2.0","info":{"title":"é"}}'], served: true },
  { name: 'an OpenAPI YAML document', kind: 'openapi', parts: ['openapi: 3.0.0\ninfo:\n  title: "Café \\u00e9 𝄞"\npaths:\n  /é:\n    get:\n      summary: ☕\n'], served: true },
  { name: 'an empty file', kind: 'postman', parts: [], served: true },
  { name: 'an empty OpenAPI file', kind: 'openapi', parts: [], served: true },
]

describe('reading a chosen file', () => {
  it.each(cases)('gives the outcome the decoded text gives: $name', async ({ kind, parts }) => {
    const file = new File([bytesOf(...parts) as BlobPart], 'chosen.json')
    const expected = await readAsText(kind, file)
    expect(await convertFile(kind, file)).toEqual(expected)
  })

  it.each(cases)('keeps to ASCII only the texts it can: $name', ({ parts, served }) => {
    const bytes = bytesOf(...parts)
    const text = asciiJsonText(bytes)
    if (!served) {
      expect(text).toBeNull()
      return
    }
    expect(text).toMatch(/^[\x00-\x7f]*$/)
    const decoded = new TextDecoder().decode(bytes)
    let parsed: unknown
    try {
      parsed = JSON.parse(decoded)
    } catch {
      // An invalid text stays invalid.
      expect(() => JSON.parse(text as string)).toThrow()
      return
    }
    expect(JSON.parse(text as string)).toEqual(parsed)
  })

  it.each([
    ['written in pieces', bytesOf(BOM, ...postman('Café 𝄞 €'))],
    ['written over in place', bytesOf(BOM, prettyPostman('Café 𝄞 €'))],
  ])('leaves the bytes as they were given: %s', (_, bytes) => {
    const before = bytes.slice()
    expect(asciiJsonText(bytes)).not.toBeNull()
    expect(bytes).toEqual(before)
  })

  it('reads a text with very many characters beyond ASCII decoded, with the same outcome', async () => {
    const collection = (name: string) => bytesOf('{"info":{"name":"', name, '"},"item":[]}')
    const many = 'é'.repeat(65_537)
    expect(asciiJsonText(collection(many.slice(1)))).not.toBeNull()
    const bytes = collection(many)
    expect(asciiJsonText(bytes)).toBeNull()
    const file = new File([bytes as BlobPart], 'many.json')
    const outcome = await convertFile('postman', file)
    expect(outcome).toEqual(await readAsText('postman', file))
    expect(outcome.ok && outcome.result.collections[0].name).toBe(many)
  })

  it('finds the characters wherever they fall in a word of the bytes', () => {
    const text = '["' + ['a', 'é', 'bc', '€', 'd', '𝄞', 'ef', 'ß', 'ghi', 'ÿ'].join('') + '", "x€"]'
    const encoded = new TextEncoder().encode(text)
    for (let offset = 0; offset < 4; offset++) {
      for (let cut = 0; cut < 4; cut++) {
        const buffer = new Uint8Array(offset + encoded.length + cut)
        buffer.set(encoded, offset)
        const bytes = buffer.subarray(offset, offset + encoded.length)
        expect(JSON.parse(asciiJsonText(bytes) as string)).toEqual(JSON.parse(text))
        expect(asciiJsonText(buffer.subarray(offset, offset + cut))).toBe(text.slice(0, cut))
      }
    }
  })

  it('finds a character at any place in a long run of ASCII', () => {
    const plain = '["' + 'abcdefgh'.repeat(12) + '"]'
    for (let at = 2; at < plain.length - 2; at++) {
      const text = plain.slice(0, at) + 'é' + plain.slice(at)
      expect(JSON.parse(asciiJsonText(bytesOf(text)) as string)).toEqual(JSON.parse(text))
    }
  })

  it('escapes each character as one code unit or a surrogate pair', () => {
    expect(asciiJsonText(bytesOf('"é€𝄞"'))).toBe('"\\u00e9\\u20ac\\ud834\\udd1e"')
    // With room after the string, the escapes take the place of blanks after it.
    expect(asciiJsonText(bytesOf('["é€𝄞", \n', ' '.repeat(13), '1]'))).toBe('["\\u00e9\\u20ac\\ud834\\udd1e",1]')
  })

  it('tells a file it cannot read', async () => {
    const file = new File(['{}'], 'gone.json')
    file.arrayBuffer = () => Promise.reject(new Error('NotReadableError'))
    expect(await convertFile('postman', file)).toEqual({ ok: false, error: 'Failed to read file' })
  })
})
