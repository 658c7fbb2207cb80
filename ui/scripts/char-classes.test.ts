// @vitest-environment node
import { readFileSync } from 'node:fs'
import { CLASSES, OUTPUTS, classRuns, readTable, renderTables } from './char-classes.mjs'
import { RowCursor, columnMetrics } from '../workbench/response/text-width'

const read = (path: string) => readFileSync(path, 'utf8')

describe('the viewer\'s table of character classes', () => {
  it('is one table on both sides (npm run char-classes writes them)', () => {
    const ts = readTable(read(OUTPUTS.ts))
    expect(readTable(read(OUTPUTS.cc))).toEqual(ts)
    expect(ts.runs.length).toBeGreaterThan(100)
    // Written from the rules: exactly so under this engine's Unicode, and at
    // least in the same form under another.
    if (ts.version === process.versions.unicode) expect(renderTables()).toEqual({ ts: read(OUTPUTS.ts), cc: read(OUTPUTS.cc) })
    else expect(renderTables(ts.runs, ts.version)).toEqual({ ts: read(OUTPUTS.ts), cc: read(OUTPUTS.cc) })
  })

  it.each([
    ['a', 'NARROW'],
    ['\t', 'TAB'],
    ['\n', 'NEWLINE'],
    ['\r', 'NARROW'],
    ['中', 'WIDE'],
    ['한', 'WIDE'],
    ['😀', 'EMOJI'],
    ['\u0301', 'EXTEND'],
    ['\u200d', 'EXTEND'],
    ['\ufe0f', 'EXTEND'],
    ['\u0903', 'SPACING_EXTEND'],
    ['\u{1f3fd}', 'EMOJI_EXTEND'],
    ['\u{1f1fa}', 'REGIONAL'],
    ['\ufeff', 'ZERO'],
    ['\u200b', 'ZERO'],
    ['é', 'OTHER'],
    ['\ud800', 'OTHER'],
    ['\u{10ffff}', 'OTHER'],
  ])('gives %j the class %s', (ch, name) => {
    const cp = ch.codePointAt(0)!
    const runs = classRuns()
    const run = runs.filter(([first]) => first <= cp).pop()!
    expect(run[1]).toBe(CLASSES[name])
  })

  it('lays rows out by the table: a spacing mark moves to the next row with its letter', () => {
    const cursor = new RowCursor(columnMetrics(4))
    cursor.breaks = []
    cursor.reset()
    // "abc" and क fill the row; its vowel sign ा takes room and stays with
    // it, so both start the second row, where 中 takes the last two columns.
    cursor.addText('abc\u0915\u093e中', 0, 6)
    expect(cursor.breaks).toEqual([3])
    expect(cursor.rows).toBe(2)
  })
})
