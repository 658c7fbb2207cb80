import { BodyCore, countMatches, findMatches, LineKind, segmentsOf, type TreeRow } from './body-core'
import { columnMetrics, type RowMetrics } from './text-width'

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

describe('BodyCore rows of any script', () => {
  // Rows of a raw body laid out at `cols` columns of a font in which East
  // Asian and emoji characters take two.
  const cut = (text: string, m: RowMetrics) => {
    const core = new BodyCore(text)
    const total = core.textLayout('raw', m)
    const rows = core.textSlice('raw', 0, total).map((r) => r.segments.map((s) => s.text).join(''))
    expect(rows).toHaveLength(total)
    return rows
  }
  const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/
  const tabs = (cols: number): RowMetrics => ({ ...columnMetrics(cols), tabSize: 4 })

  it.each<[string, string, RowMetrics, string[]]>([
    ['emoji rows hold whole emoji', '😀'.repeat(9), columnMetrics(9), ['😀😀😀😀', '😀😀😀😀', '😀']],
    ['East Asian text wraps at its drawn width', '中文字'.repeat(4), columnMetrics(10), ['中文字中文', '字中文字中', '文字']],
    ['mixed scripts', 'ab中cd', columnMetrics(4), ['ab中', 'cd']],
    ['combining marks stay with their letter and take no room', 'e\u0301'.repeat(7), columnMetrics(3), ['e\u0301e\u0301e\u0301', 'e\u0301e\u0301e\u0301', 'e\u0301']],
    ['a flag is not split', '🇫🇷🇫🇷🇫🇷', columnMetrics(5), ['🇫🇷', '🇫🇷', '🇫🇷']],
    ['joined emoji move to the next row whole', 'a👩\u200d💻b', columnMetrics(4), ['a', '👩\u200d💻', 'b']],
    ['a skin tone stays with its emoji', 'ab👍🏽', columnMetrics(5), ['ab', '👍🏽']],
    ['tabs advance to the next stop', '\tx\ty\tz', tabs(10), ['\tx\ty', '\tz']],
    ['a row of tabs wraps', '\t'.repeat(5), tabs(10), ['\t\t', '\t\t', '\t']],
    ['a stop closer than half a space is skipped', '\u00e9\txxx', { ...columnMetrics(10), other: 3.7, tabSize: 4 }, ['\u00e9\txx', 'x']],
    ['a carriage return before the line break is one space', 'abcd\r\nef', columnMetrics(5), ['abcd\r', 'ef']],
    ['a character wider than the view still gets a row', '中中', columnMetrics(1), ['中', '中']],
  ])('%s', (_name, text, m, expected) => {
    const rows = cut(text, m)
    expect(rows).toEqual(expected)
    for (const r of rows) expect(loneSurrogate.test(r), JSON.stringify(r)).toBe(false)
  })

  it('cuts the rows of a long line alike wherever a slice starts', () => {
    const text = '中a😀'.repeat(300) + 'needle'
    const core = new BodyCore(text)
    const total = core.textLayout('raw', columnMetrics(9))
    const whole = core.textSlice('raw', 0, total).map((r) => r.segments[0].text)
    expect(whole.join('')).toBe(text)
    for (const [from, to] of [[31, 34], [64, 70], [total - 3, total]]) {
      expect(core.textSlice('raw', from, to).map((r) => r.segments[0].text), `${from}..${to}`).toEqual(whole.slice(from, to))
    }
    core.search('needle')
    core.textLayout('display', columnMetrics(9))
    let row = 0
    for (let seen = whole[0].length; seen <= text.indexOf('needle'); seen += whole[++row].length);
    expect(core.matchRow(0)).toBe(row)
  })

  it('finds the row of a match after wide characters', () => {
    const core = new BodyCore('中'.repeat(20) + 'needle')
    core.search('needle')
    core.textLayout('display', columnMetrics(10))
    // Five wide characters to a row: four full rows, then the match.
    expect(core.matchRow(0)).toBe(4)
    expect(core.textSlice('display', 4, 5)[0].segments).toEqual([{ text: 'needle', match: 0 }])
  })

  it('gives a tree line of East Asian text the rows it needs', () => {
    // "k": "中…" at one level of indentation: 6 narrow characters, then 100
    // wide ones, then the closing quote, in 38 columns.
    const core = new BodyCore(JSON.stringify({ k: '中'.repeat(100) }))
    core.treeLayout(columnMetrics(40))
    expect(core.treeSlice(0, 100).map((r) => r.span)).toEqual([1, 6, 1])
    core.treeLayout(columnMetrics(40 * 4))
    expect(core.treeSlice(0, 100).map((r) => r.span)).toEqual([1, 2, 1])
    // Collapsing and expanding keeps the rows laid out at this width.
    core.toggle(0)
    expect(core.treeSlice(0, 100).map((r) => r.span)).toEqual([1])
    core.toggle(0)
    expect(core.treeSlice(0, 100).map((r) => r.span)).toEqual([1, 2, 1])
    core.treeLayout(columnMetrics(40))
    expect(core.treeSlice(0, 100).map((r) => r.span)).toEqual([1, 6, 1])
  })

  it('counts a key of emoji at its width', () => {
    const core = new BodyCore(JSON.stringify({ ['😀'.repeat(10)]: 1 }))
    core.treeLayout(columnMetrics(14))
    // 1 + 20 + 3 columns of key, then "1", in 12 columns.
    expect(core.treeSlice(0, 100).map((r) => r.span)).toEqual([1, 3, 1])
  })
})
