import { BodyCore, countMatches, findMatches, LineKind, segmentsOf, type TreeRow } from './body-core'

const shape = (rows: TreeRow[]) =>
  rows.map((r) => [r.depth, r.kind, r.key ?? '', r.type, r.text, r.collapsed ? 'c' : '', r.comma ? ',' : ''].join('|'))

describe('findMatches and countMatches', () => {
  it.each([
    ['aaaa', 'aa', [0, 2]],
    ['Hello HELLO hello', 'hello', [0, 6, 12]],
    ['abc', '', []],
    ['abc', 'x', []],
    ['a.b.c', '.', [1, 3]],
    ['xİx İ', 'İ', [1, 4]],
    ['(a)(a)', '(A)', [0, 3]],
  ])('%j / %j', (text, query, positions) => {
    expect(findMatches(text, query)).toEqual(positions)
    expect(countMatches(text, query)).toBe(positions.length)
  })
})

describe('segmentsOf', () => {
  it.each([
    ['plain when there are no marks', 'abcdef', 0, 6, [], 0, [{ text: 'abcdef' }]],
    ['a mark in the middle', 'abcdef', 0, 6, [2], 2, [{ text: 'ab' }, { text: 'cd', match: 0 }, { text: 'ef' }]],
    ['a mark cut by the row start', 'abcdef', 3, 6, [2], 2, [{ text: 'd', match: 0 }, { text: 'ef' }]],
    ['a mark cut by the row end', 'abcdef', 0, 3, [2], 2, [{ text: 'ab' }, { text: 'c', match: 0 }]],
    ['numbers follow the list', 'aaaa', 2, 4, [0, 2], 2, [{ text: 'aa', match: 1 }]],
    ['an empty row', '', 0, 0, [], 0, [{ text: '' }]],
  ])('%s', (_name, text, start, end, marks, qlen, expected) => {
    expect(segmentsOf(text, start, end, marks as number[], qlen)).toEqual(expected)
  })
})

describe('BodyCore tree', () => {
  it('lists one line per scalar and an opening and closing line per container', () => {
    const core = new BodyCore('{"a":1,"b":[true,null],"c":{},"d":"x"}')
    expect(core.isJson).toBe(true)
    expect(shape(core.treeSlice(0, 100))).toEqual([
      '0|2||object|||',
      '1|0|a|number|1||,',
      '1|2|b|array|||,',
      '2|0||boolean|true||,',
      '2|0||null|null||',
      '1|3||array|||,',
      '1|1|c|object|||,',
      '1|0|d|string|x||',
      '0|3||object|||',
    ])
  })

  it('keeps the literal null as one line', () => {
    const core = new BodyCore('null')
    expect(shape(core.treeSlice(0, 10))).toEqual(['0|0||null|null||'])
  })

  it('starts containers at depth 5 and deeper collapsed, and toggles one alone', () => {
    const deep = '[[[[[[[1],[2]]]]]]]'
    const core = new BodyCore(deep)
    const rows = core.treeSlice(0, 100)
    const depth5 = rows.filter((r) => r.depth === 5)
    expect(depth5).toHaveLength(1)
    expect(depth5[0].collapsed).toBe(true)
    expect(depth5[0].count).toBe(2)
    expect(rows.some((r) => r.depth === 6)).toBe(false)

    core.toggle(depth5[0].line)
    const open = core.treeSlice(0, 100)
    const depth6 = open.filter((r) => r.depth === 6 && r.kind === LineKind.Open)
    expect(depth6.map((r) => r.collapsed)).toEqual([true, true])
    core.toggle(depth6[0].line)
    const after = core.treeSlice(0, 100).filter((r) => r.depth === 6 && r.kind === LineKind.Open)
    expect(after.map((r) => r.collapsed)).toEqual([false, true])
  })

  it('wraps long lines at the column count and counts line breaks in strings', () => {
    const core = new BodyCore(JSON.stringify({ k: 'x'.repeat(30), m: 'a\nb' }))
    core.treeLayout(20)
    const rows = core.treeSlice(0, 100)
    // "k": "xxx…", at 2 columns of indentation: 1+2+... = 4 + 32 + 1 chars in 18 columns.
    expect(rows.map((r) => r.span)).toEqual([1, Math.ceil(37 / 18), 2, 1])
    expect(rows.map((r) => r.row)).toEqual([0, 1, 4, 6])
    expect(core.treeSlice(5, 6).map((r) => r.key)).toEqual(['m'])
  })

  it('is no tree for a body that does not parse, or a blank one', () => {
    for (const text of ['{bad', '', '  ']) {
      const core = new BodyCore(text)
      expect(core.isJson, JSON.stringify(text)).toBe(false)
      expect(core.treeSlice(0, 10)).toEqual([])
      expect(core.display()).toBe(text)
    }
  })
})

describe('BodyCore text and search', () => {
  it('shows JSON indented and searches that text', () => {
    const core = new BodyCore('{"name":"Ann","nick":"ann"}')
    expect(core.display()).toBe('{\n  "name": "Ann",\n  "nick": "ann"\n}')
    expect(core.search('ANN')).toBe(2)
    core.textLayout('display', 1000)
    expect(core.matchRow(1)).toBe(2)
    const rows = core.textSlice('display', 1, 3)
    expect(rows[0].segments).toEqual([{ text: '  "name": "' }, { text: 'Ann', match: 0 }, { text: '",' }])
  })

  it('cuts text rows at the column count', () => {
    const core = new BodyCore('abcdefg\nhi')
    expect(core.textLayout('raw', 3)).toBe(4)
    expect(core.textSlice('raw', 0, 10).map((r) => r.segments.map((s) => s.text).join(''))).toEqual(['abc', 'def', 'g', 'hi'])
    core.search('fg')
    // The raw view carries no marks; the display text of a non-JSON body is the body.
    expect(core.textSlice('raw', 1, 2)[0].segments).toEqual([{ text: 'def' }])
    core.textLayout('display', 3)
    expect(core.textSlice('display', 1, 3).map((r) => r.segments)).toEqual([
      [{ text: 'de' }, { text: 'f', match: 0 }],
      [{ text: 'g', match: 0 }],
    ])
    expect(core.matchRow(0)).toBe(1)
  })

  it('keeps empty lines as rows', () => {
    const core = new BodyCore('a\n\nb\n')
    expect(core.textLayout('raw', 80)).toBe(4)
  })
})
