// Writes the response viewer's one table of character classes, for both of
// its layouts of rows: workbench/response/char-classes.ts for the page's
// model of a body and src/viewer/char_classes.inc for the shell's index.
// The classes are stated here once (`RULES`, tested in order, the first
// that holds wins); marks are told apart by the Unicode tables of the
// engine that runs this script, and the table names that Unicode version.
//
// Usage: node scripts/char-classes.mjs [--check]
//   without --check  writes both files when they differ
//   --check          writes nothing; fails when a file is not what the
//                    rules give. Under an engine of another Unicode version
//                    it checks only that the two files hold one table.
import { readFileSync, writeFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

const UI_DIR = join(dirname(fileURLToPath(import.meta.url)), '..')
export const OUTPUTS = {
  ts: join(UI_DIR, 'workbench', 'response', 'char-classes.ts'),
  cc: join(UI_DIR, '..', 'src', 'viewer', 'char_classes.inc'),
}

/** The classes, by the number both layouts use. */
export const CLASSES = {
  NARROW: 1,
  WIDE: 2,
  EMOJI: 3,
  OTHER: 4,
  /** Takes no room and stays with the character before it (marks, joiners, selectors). */
  EXTEND: 5,
  /** Takes room of its own but stays with the character before it (spacing marks). */
  SPACING_EXTEND: 6,
  /** An emoji that stays with the character before it (skin tones). */
  EMOJI_EXTEND: 7,
  REGIONAL: 8,
  /** Takes no room and may break (zero-width space, direction marks, byte order mark). */
  ZERO: 9,
  TAB: 10,
  /** A line feed: ends the row. */
  NEWLINE: 11,
}

const range = (from, to) => (cp) => cp >= from && cp <= to
const anyOf = (...tests) => (cp) => tests.some((t) => t(cp))
const NON_SPACING = /^[\p{Mn}\p{Me}]$/u
const SPACING_MARK = /^\p{Mc}$/u
// Marks from U+0300 on; surrogates are no characters.
const markable = (cp) => cp >= 0x300 && (cp < 0xd800 || cp > 0xdfff)

/** [class, test] in the order they are tried; a code point no rule takes is OTHER. */
export const RULES = [
  ['NARROW', range(0x20, 0x7e)],
  ['TAB', (cp) => cp === 0x09],
  ['NEWLINE', (cp) => cp === 0x0a],
  // A carriage return draws as a space; other controls as whatever the font has.
  ['NARROW', (cp) => cp === 0x0d],
  ['EXTEND', anyOf((cp) => cp === 0x200d || cp === 0x200c, range(0xfe00, 0xfe0f), range(0xe0020, 0xe007f), range(0xe0100, 0xe01ef))],
  ['ZERO', anyOf((cp) => cp === 0x200b || cp === 0x200e || cp === 0x200f || cp === 0xfeff, range(0x2060, 0x2064), range(0x202a, 0x202e))],
  ['EMOJI_EXTEND', range(0x1f3fb, 0x1f3ff)],
  ['REGIONAL', range(0x1f1e6, 0x1f1ff)],
  [
    'WIDE',
    anyOf(
      range(0x1100, 0x115f),
      range(0x2e80, 0x303e),
      range(0x3041, 0x33ff),
      range(0x3400, 0x4dbf),
      range(0x4e00, 0x9fff),
      range(0xa000, 0xa4cf),
      range(0xa960, 0xa97f),
      range(0xac00, 0xd7a3),
      range(0xf900, 0xfaff),
      range(0xfe10, 0xfe19),
      range(0xfe30, 0xfe6f),
      range(0xff00, 0xff60),
      range(0xffe0, 0xffe6),
      range(0x1b000, 0x1b2ff),
      range(0x20000, 0x3fffd),
    ),
  ],
  ['EMOJI', anyOf(range(0x1f000, 0x1faff), range(0x2600, 0x27bf), range(0x2b00, 0x2bff), range(0x2300, 0x23ff))],
  ['EXTEND', (cp) => markable(cp) && NON_SPACING.test(String.fromCodePoint(cp))],
  ['SPACING_EXTEND', (cp) => markable(cp) && SPACING_MARK.test(String.fromCodePoint(cp))],
]

function classify(cp) {
  for (const [name, test] of RULES) if (test(cp)) return CLASSES[name]
  return CLASSES.OTHER
}

/** The table as runs: [first code point, class], each class until the next run. */
export function classRuns() {
  const runs = []
  let last = 0
  for (let cp = 0; cp <= 0x10ffff; cp++) {
    const c = classify(cp)
    if (c !== last) runs.push([cp, c])
    last = c
  }
  return runs
}

const hex = (cp) => '0x' + cp.toString(16)

/** The two files' texts for `runs` made under Unicode `version`. */
export function renderTables(runs = classRuns(), version = process.versions.unicode) {
  const head = [
    `// Written by ui/scripts/char-classes.mjs from its rules and the tables of`,
    `// Unicode ${version}: do not edit it here. After a change there`,
    '// `npm run char-classes` in ui/ writes it again; the tests fail while it is',
    '// out of date.',
  ]
  const rows = (per, fmt) => {
    const out = []
    for (let i = 0; i < runs.length; i += per) out.push(runs.slice(i, i + per).map(fmt).join(' '))
    return out
  }
  const ts = [
    ...head,
    '',
    `export const UNICODE_VERSION = '${version}'`,
    '',
    ...Object.entries(CLASSES).map(([name, n]) => `export const ${name} = ${n}`),
    '',
    '/** Pairs of the first code point of a run and the class of the run, ascending. */',
    'export const CLASS_RUNS = new Uint32Array([',
    ...rows(6, ([cp, c]) => `${hex(cp)}, ${c},`).map((l) => '  ' + l),
    '])',
    '',
  ].join('\n')
  const cc = [
    ...head,
    '//',
    '// Included by src/viewer/row_layout.cc inside its namespace, where',
    '// `CharRun` is { char32_t first; unsigned char cls; }.',
    '',
    `constexpr const char* kUnicodeVersion = "${version}";`,
    '',
    ...Object.entries(CLASSES).map(([name, n]) => `constexpr int k${name.toLowerCase().replace(/(^|_)(.)/g, (_, _u, ch) => ch.toUpperCase())} = ${n};`),
    '',
    '// The first code point of a run and the class of the run, ascending.',
    'constexpr CharRun kCharRuns[] = {',
    ...rows(6, ([cp, c]) => `{${hex(cp)}, ${c}},`).map((l) => '    ' + l),
    '};',
    '',
  ].join('\n')
  return { ts, cc }
}

/** The runs and Unicode version a written file holds. */
export function readTable(text) {
  const version = /Unicode (\S+?):/.exec(text)?.[1] ?? ''
  const runs = []
  for (const m of text.matchAll(/\{?(0x[0-9a-f]+), (\d+)\}?,/g)) runs.push([Number(m[1]), Number(m[2])])
  return { version, runs }
}

function main() {
  const check = process.argv.includes('--check')
  const read = (path) => {
    try {
      return readFileSync(path, 'utf8')
    } catch {
      return ''
    }
  }
  const have = { ts: read(OUTPUTS.ts), cc: read(OUTPUTS.cc) }
  const written = readTable(have.ts)
  if (check && written.version !== process.versions.unicode) {
    // Another engine's marks: the files must still agree with each other.
    const other = readTable(have.cc)
    if (JSON.stringify(other) !== JSON.stringify(written) || renderTables(written.runs, written.version).ts !== have.ts) {
      console.error('char-classes.ts and char_classes.inc hold different tables: run `npm run char-classes` in ui/')
      process.exit(1)
    }
    return
  }
  const want = renderTables()
  const stale = Object.keys(want).filter((k) => want[k] !== have[k])
  if (stale.length === 0) return
  if (check) {
    console.error(`${stale.map((k) => OUTPUTS[k]).join(', ')} not what the rules give: run \`npm run char-classes\` in ui/`)
    process.exit(1)
  }
  for (const k of stale) {
    writeFileSync(OUTPUTS[k], want[k])
    console.log(`wrote ${OUTPUTS[k]}`)
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) main()
