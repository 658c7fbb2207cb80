// The native body index (src/viewer/body_index.cc) answers the viewer's
// questions about every body the shell holds; this model answers them for
// bodies handed to the page as text (the plain browser's answers, history
// entries kept as text). Both are held to one table of answers, written
// from this model with WRITE_BODY_CASES=1 and checked by the native test
// against the index.
import { readFileSync, writeFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { BodyCore } from './body-core'

const CASES_FILE = resolve(__dirname, '../../../src/viewer/testdata/body_index_cases.json')

const nest = (depth: number, open: string, close: string, inner: string) => open.repeat(depth) + inner + close.repeat(depth)
const long = Array.from({ length: 40 }, (_, i) => `word${i}`).join(' ')

const bodies: [string, string][] = [
  ['nested', '{"a":{"b":[1,2,{"c":null}]},"d":"x","e":true,"f":1.5e300,"g":-0.000001,"h":123456789012345680000,"i":1e21,"j":0.1}'],
  ['empty containers', '{"a":[],"b":{},"c":[[],{}],"d":[{}]}'],
  ['long strings', `{"${long}":"${long} ${long}","short":"ok"}`],
  ['non-ASCII', '{"名前":"日本語のテキストが長く続きます、とても長く","emoji":"😀👍🏻🇺🇸 party 🎉","é":"Ωmega\\tTab","lines":"a\\nb\\nc","Éclair":"ÉCLAIR éclair"}'],
  ['deeper than 1,000 levels', nest(1100, '[', ']', '"bottom"')],
  ['deep objects collapse', nest(7, '{"k":', '}', '[1,{"x":2}]')],
  ['invalid JSON as text', '{not json\nline two\twith a tab\n\nend'],
  ['plain text with CRLF', 'line1\r\nline2 is longer than twenty characters wide\r\nend\r\n'],
  ['blank', '  \n '],
  ['empty', ''],
  ['root null', 'null'],
  ['root string', '"a \\"quoted\\" string"'],
  ['index keys and repeats', '{"b":1,"2":2,"a":3,"1":4,"b":5,"01":6}'],
  ['pretty raw', '{\n  "list": [\n    "aaaa",\n    "AAAA"\n  ]\n}\n'],
  // A byte order mark is a character of the text by the time a body is
  // held (decoding drops only the first one the bytes open with), and the
  // parser takes it for no white space.
  ['a byte order mark', '\ufeff{"a":1}'],
  ['two byte order marks', '\ufeff\ufeff[1,"x"]'],
  ['a byte order mark inside', '{"a\ufeff":"\ufeff"}'],
  ['deeper than 65,535 levels', nest(70000, '[', ']', '1')],
  ['lone surrogates', '{"a":"x\\ud800y","\\udc00k":"\\ud83d\\ude00 pair","b":["\\udbff","\\udfff\\ud800",\n"\\uD800\\u0041"]}'],
  [
    'wide and combining characters',
    '{"wide":"中文字符测试中文字符测试中文字符","comb":"e\\u0301e\\u0301e\\u0301e\\u0301e\\u0301e\\u0301e\\u0301e\\u0301e\\u0301e\\u0301e\\u0301 a\\u0308\\u0308",' +
      '"zwj":"👩‍👩‍👧👩‍👩‍👧👩‍👩‍👧 and 👍🏽👍🏽👍🏽","vs":"☀️❤️☀️❤️☀️❤️☀️❤️☀️❤️☀️❤️","flags":"🇺🇸🇯🇵🇺🇸🇯🇵🇺🇸🇯🇵🇺🇸","hangul":"한국어 텍스트 한국어 텍스트",' +
      '"thai":"กำลังกำลังกำลังกำลังกำลัง","देवनागरी":"देवनागरी लिपि देवनागरी लिपि","mixed":"abcé中😀e\u0301x\tyz ÉCLAIR"}',
  ],
  ['wide and combining text', 'é'.repeat(30) + '\n' + '中'.repeat(25) + '\n' + 'ก\u0e33'.repeat(20) + '\n' + '😀🏻'.repeat(12) + '\tend\n' + 'a\u200bb'.repeat(15)],
  ['JSON with CRLF', '{\r\n  "a": "x\\r\\ny",\r\n  "b": [1,\r\n    2],\r\n  "c": "aaaa aaaa aaaa aaaa aaaa aaaa"\r\n}\r\n'],
  ['text with lone carriage returns', 'a\rb\r\nc\rd is a longer line with a carriage return\r in it\n\r\n\r'],
  ['invalid: trailing comma', '[1,2,]'],
  ['invalid: leading zero', '{"a":01}'],
  ['invalid: single quotes', "{'a':1}"],
  ['invalid: text after the value', '{"a":1} x'],
  ['invalid: cut short', '{"a":[1,'],
  ['invalid: raw tab in a string', '["a\tb"]'],
  ['invalid: NaN', '[NaN]'],
  ['invalid: bad escape', '["\\x41"]'],
  ['invalid: lone surrogate escape cut short', '["\\ud80"]'],
  ['numbers beyond a double', '[1e400,-1e400,1e-400,123456789012345678901234567890,0.1e1,1E2,-0,2.50]'],
]

// The indented text of a body this deep is gigabytes long (two spaces a
// level on every line); its tree and its raw text are what can be asked.
const TREE_ONLY = new Set(['deeper than 65,535 levels'])

// A measured font: ASCII 7 px, wide characters 12, emoji 14, others 8.
const measured = { width: 140, narrow: 7, wide: 12, emoji: 14, other: 8, tabSize: 8 }
const metricsOf = (w: unknown) => (w === null ? Infinity : (w as typeof measured))

type Question = unknown[]

// Rows asked for at once: more than most bodies here have, a screenful of the deep one.
const ALL = 300

function questionsFor(core: BodyCore, treeOnly: boolean): Question[] {
  const qs: Question[] = [['open']]
  for (const w of [null, measured]) {
    qs.push(['treeLayout', w], ['treeSlice', 0, ALL])
    if (core.isJson) {
      const rows = core.treeSlice(0, ALL)
      const open = rows.find((r) => r.kind === 2 && r.line > 0) ?? rows.find((r) => r.kind === 2)
      if (open) qs.push(['toggle', open.line], ['treeSlice', 0, ALL], ['toggle', open.line, true], ['treeSlice', 1, 6])
      const collapsed = rows.find((r) => r.collapsed)
      if (collapsed) qs.push(['toggle', collapsed.line], ['treeSlice', 0, ALL])
    }
    for (const kind of treeOnly ? ['raw'] : ['display', 'raw']) qs.push(['textLayout', kind, w], ['textSlice', kind, 0, ALL], ['textSlice', kind, 2, 5])
    if (treeOnly) continue
    for (const q of ['a', 'É', 'aa', '😀', 'zzz', '"']) {
      qs.push(['search', q], ['textLayout', 'display', w], ['textSlice', 'display', 0, ALL], ['matchRow', 0], ['matchRow', 1], ['matchRow', 99999])
    }
    // Queries of the characters the edge cases hold: where they are found
    // and the first rows marked.
    for (const q of ['\ufeff', 'e\u0301', '中文', '\\ud800', '\ufffd', '\r', '\\r']) qs.push(['search', q], ['matchRow', 0], ['matchRow', 1], ['textSlice', 'display', 0, 40])
    qs.push(['search', ''])
  }
  return qs
}

function ask(core: BodyCore, [method, ...args]: Question): unknown {
  switch (method) {
    case 'open':
      return core.info()
    case 'treeLayout':
      return core.treeLayout(metricsOf(args[0]))
    case 'textLayout':
      return core.textLayout(args[0] as 'display' | 'raw', metricsOf(args[1]))
    default: {
      const fn = (core as unknown as Record<string, (...a: unknown[]) => unknown>)[method as string]
      return fn.apply(core, args)
    }
  }
}

function answersOf(name: string, body: string) {
  const questions = questionsFor(new BodyCore(body), TREE_ONLY.has(name))
  const core = new BodyCore(body)
  return questions.map((q) => ({ q, a: ask(core, q) }))
}

describe('the table of body questions the native index is held to', () => {
  const table = bodies.map(([name, body]) => ({ name, body, steps: answersOf(name, body) }))
  if (process.env.WRITE_BODY_CASES) writeFileSync(CASES_FILE, '[\n' + table.map((c) => JSON.stringify(c)).join(',\n') + '\n]\n')
  const stored = JSON.parse(readFileSync(CASES_FILE, 'utf8')) as typeof table

  it.each(table.map((c, i) => [c.name, i] as const))('%s', (_name, i) => {
    expect(stored[i].body).toBe(table[i].body)
    expect(stored[i].steps).toEqual(JSON.parse(JSON.stringify(table[i].steps)))
  })
})
