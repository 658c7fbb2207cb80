// One response body handed to the page as text (the plain browser's
// answers, history entries kept as text), parsed once and laid out for
// views that draw only the rows on screen. A body the desktop shell holds is
// answered by the shell's index (src/viewer/body_index.h) instead, which is
// held to this model's answers by one shared table of cases
// (body-index-parity.test.ts) and reads the same table of character classes
// (char-classes.ts). Runs in the body worker for large bodies and on the
// page for small ones; it imports only text-width.ts, so that both builds
// can carry it.
//
// Layout model: every view is a list of visual rows of one fixed height.
// Text wraps at the width of the view, measured with the class widths of
// text-width.ts: printable ASCII (nearly every line of nearly every body)
// by column arithmetic, anything else character by character, so a layout
// costs a step per line plus a step per character of the lines that are not
// plain ASCII. Text rows are cut here; a tree line is wrapped by the browser
// and takes as many visual rows as its text needs at its indentation.
import { isPlain, plainColumns, RowCursor, columnMetrics, type RowMetrics } from './text-width'

/** A layout width: the view's metrics, or a column count of a monospace font (Infinity: no wrapping). */
export type LayoutWidth = RowMetrics | number

function metricsOf(w: LayoutWidth): RowMetrics | null {
  if (typeof w !== 'number') return w.width > 0 && w.narrow > 0 ? w : null
  return Number.isFinite(w) ? columnMetrics(Math.max(1, Math.floor(w) || 1)) : null
}

export type TextKind = 'display' | 'raw'

export const LineKind = { Scalar: 0, Empty: 1, Open: 2, Close: 3 } as const
export type LineKind = (typeof LineKind)[keyof typeof LineKind]

export type ValueType = 'null' | 'boolean' | 'number' | 'string' | 'other' | 'array' | 'object'

export interface TreeRow {
  /** Index of the line in the fully expanded tree; toggles name it. */
  line: number
  /** First visual row and number of visual rows the line takes. */
  row: number
  span: number
  depth: number
  kind: LineKind
  key?: string
  type: ValueType
  /** Scalar text (a string without its quotes); empty for containers. */
  text: string
  count: number
  collapsed: boolean
  comma: boolean
}

export interface TextSegment {
  text: string
  /** Number of the search match this segment belongs to, when it is one. */
  match?: number
}

export interface TextRow {
  row: number
  segments: TextSegment[]
}

export interface DocInfo {
  isJson: boolean
  rawLength: number
}

/** Containers deeper than this start collapsed. */
export const EXPANDED_DEPTH = 4
/** Narrowest width a deeply indented line is given, in characters. */
const MIN_COLUMNS = 8

function typeOf(v: unknown): ValueType {
  if (v === null) return 'null'
  if (Array.isArray(v)) return 'array'
  switch (typeof v) {
    case 'boolean':
      return 'boolean'
    case 'number':
      return 'number'
    case 'string':
      return 'string'
    case 'object':
      return 'object'
    default:
      return 'other'
  }
}

/** Visual rows taken by plain `text` of which the first line starts `lead` columns in. */
function rowsOf(text: string, lead: number, tail: number, cols: number): number {
  let rows = 0
  let start = 0
  let first = lead
  for (;;) {
    const nl = text.indexOf('\n', start)
    const end = nl < 0 ? text.length : nl
    const len = first + (end - start) + (nl < 0 ? tail : 0)
    rows += len <= cols ? 1 : Math.ceil(len / cols)
    if (nl < 0) return rows
    start = nl + 1
    first = 0
  }
}

/**
 * `text` with every lone surrogate (a string escape that names half a
 * character) as U+FFFD, the character drawn in its place: rows carry only
 * text that can leave the page as UTF-8.
 */
function wellFormed<T extends string | undefined>(text: T): T {
  if (text === undefined || !/[\ud800-\udfff]/.test(text)) return text
  let out = ''
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i)
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const d = text.charCodeAt(i + 1)
      if (d >= 0xdc00 && d <= 0xdfff) {
        out += text[i] + text[i + 1]
        i++
        continue
      }
    }
    out += c >= 0xd800 && c <= 0xdfff ? '\ufffd' : text[i]
  }
  return out as T
}

export function itemLabel(kind: 'array' | 'object', n: number): string {
  const word = kind === 'array' ? 'item' : 'key'
  return `${n} ${word}${n === 1 ? '' : 's'}`
}

function lineStarts(text: string): Uint32Array {
  let n = 1
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) n++
  const starts = new Uint32Array(n)
  let k = 1
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) starts[k++] = i + 1
  return starts
}

/** Index of the last element of sorted `a[0..n)` that is <= x (a[0] <= x assumed). */
function floorIndex(a: ArrayLike<number>, n: number, x: number): number {
  let lo = 0
  let hi = n - 1
  while (lo < hi) {
    const mid = (lo + hi + 1) >>> 1
    if (a[mid] <= x) lo = mid
    else hi = mid - 1
  }
  return lo
}

/**
 * Marks the lines of `text` that are not plain ASCII; only those are laid
 * out character by character. A carriage return before a line break counts
 * as plain (it draws as one space).
 */
function unplainLines(text: string, starts: Uint32Array): Uint8Array {
  const flags = new Uint8Array(starts.length)
  const re = /[^\x20-\x7e\n\r]|\r(?!\n|$)/g
  let line = 0
  for (let m = re.exec(text); m; m = re.exec(text)) {
    while (line + 1 < starts.length && starts[line + 1] <= m.index) line++
    flags[line] = 1
    if (line + 1 >= starts.length) break
    re.lastIndex = starts[line + 1]
  }
  return flags
}

// Lines that are not plain keep the start of every CHECKPOINT-th row; the
// rows between are worked out again from the nearest one when they are drawn.
const CHECKPOINT = 32

class TextLayout {
  readonly starts: Uint32Array
  readonly unplain: Uint8Array
  cols = Infinity
  prefix: Float64Array = new Float64Array(0)
  private metrics: RowMetrics | null = null
  private checkpoints = new Map<number, Uint32Array>()
  constructor(
    readonly text: string,
    shared?: { starts: Uint32Array; unplain: Uint8Array },
  ) {
    this.starts = shared?.starts ?? lineStarts(text)
    this.unplain = shared?.unplain ?? unplainLines(text, this.starts)
    this.layout(Infinity)
  }
  lineEnd(i: number): number {
    return i + 1 < this.starts.length ? this.starts[i + 1] - 1 : this.text.length
  }
  layout(w: LayoutWidth): number {
    const m = metricsOf(w)
    const n = this.starts.length
    const prefix = new Float64Array(n + 1)
    this.metrics = m
    this.checkpoints = new Map()
    if (!m) {
      this.cols = Infinity
      for (let i = 0; i < n; i++) prefix[i + 1] = i + 1
      this.prefix = prefix
      return n
    }
    const cols = plainColumns(m)
    this.cols = cols
    const cursor = new RowCursor(m)
    const marks: number[] = []
    cursor.breaks = marks
    cursor.every = CHECKPOINT
    for (let i = 0; i < n; i++) {
      const start = this.starts[i]
      const end = this.lineEnd(i)
      let rows: number
      if (this.unplain[i] === 0) {
        const len = end - start
        rows = len <= cols ? 1 : Math.ceil(len / cols)
      } else {
        cursor.reset()
        cursor.addText(this.text, start, end)
        rows = cursor.rows
        if (marks.length > 0) this.checkpoints.set(i, Uint32Array.from(marks))
      }
      prefix[i + 1] = prefix[i] + rows
    }
    this.prefix = prefix
    return prefix[n]
  }
  get total(): number {
    return this.prefix.length ? this.prefix[this.prefix.length - 1] : 0
  }
  /**
   * Row starts of rows [w0, w1] of line `line` (counted from 0 within the
   * line), followed by the end of row w1.
   */
  rowBounds(line: number, w0: number, w1: number): number[] {
    const lineStart = this.starts[line]
    const lineEnd = this.lineEnd(line)
    if (!this.metrics) return [lineStart, lineEnd]
    if (this.unplain[line] === 0) {
      const out: number[] = []
      for (let k = w0; k <= w1 + 1; k++) out.push(Math.min(lineEnd, lineStart + k * this.cols))
      return out
    }
    const c = Math.floor(w0 / CHECKPOINT)
    const from = c === 0 ? lineStart : this.checkpoints.get(line)![c - 1]
    const cursor = new RowCursor(this.metrics)
    const breaks: number[] = []
    cursor.breaks = breaks
    const stop = cursor.addText(this.text, from, lineEnd, w1 - c * CHECKPOINT + 1)
    const starts = [from, ...breaks]
    const out = starts.slice(w0 - c * CHECKPOINT)
    out.push(stop)
    return out
  }
  rowOf(pos: number): number {
    const line = floorIndex(this.starts, this.starts.length, pos)
    const lineStart = this.starts[line]
    if (!this.metrics) return this.prefix[line]
    if (this.unplain[line] === 0) return this.prefix[line] + Math.floor((pos - lineStart) / this.cols)
    const marks = this.checkpoints.get(line)
    let base = 0
    let from = lineStart
    if (marks && marks[0] <= pos) {
      const k = floorIndex(marks, marks.length, pos)
      base = (k + 1) * CHECKPOINT
      from = marks[k]
    }
    const cursor = new RowCursor(this.metrics)
    const breaks: number[] = []
    cursor.breaks = breaks
    cursor.addText(this.text, from, Math.min(this.lineEnd(line), pos + 2))
    let within = 0
    while (within < breaks.length && breaks[within] <= pos) within++
    return this.prefix[line] + base + within
  }
}

export class BodyCore {
  readonly raw: string
  readonly isJson: boolean
  private value: unknown
  private displayText: string | null = null
  private texts: Partial<Record<TextKind, TextLayout>> = {}

  // The fully expanded tree, one entry per line.
  private lineCount = 0
  private kinds = new Uint8Array(0)
  private depths = new Uint32Array(0)
  private partner = new Uint32Array(0)
  private lastFlags = new Uint8Array(0)
  private collapsed = new Uint8Array(0)
  private values: unknown[] = []
  private keys: (string | undefined)[] = []
  // The lines now shown (collapsed containers hide their inner lines) and
  // the visual row at which each starts.
  private visible = new Uint32Array(0)
  private visibleCount = 0
  private rowStart = new Float64Array(1)
  private treeWidth: LayoutWidth = Infinity
  // Per line: 0 not yet known, 1 key and text plain ASCII, 2 not.
  private plainFlags = new Uint8Array(0)
  private treeCursor: RowCursor | null = null
  // Rows of each scalar line at the width of `scalarRowsKey` (0: not yet
  // known), so that expanding and collapsing lays out no text again.
  private scalarRows = new Uint32Array(0)
  private scalarRowsKey = ''

  private query = ''
  private matches: number[] = []

  constructor(text: string) {
    this.raw = text
    let ok = false
    if (text.trim() !== '') {
      try {
        this.value = JSON.parse(text)
        ok = true
      } catch {
        ok = false
      }
    }
    this.isJson = ok
    if (ok) this.buildLines()
  }

  info(): DocInfo {
    return { isJson: this.isJson, rawLength: this.raw.length }
  }

  /** The text the tree view shows and searches: indented JSON, or the body itself. */
  display(): string {
    this.displayText ??= this.isJson ? (JSON.stringify(this.value, null, 2) ?? String(this.value)) : this.raw
    return this.displayText
  }

  text(kind: TextKind): string {
    return kind === 'raw' ? this.raw : this.display()
  }

  // ---- tree ----

  private buildLines(): void {
    // One pass into plain arrays, which grow cheaply; a container's closing
    // line is written when its last child is done.
    const kinds: number[] = []
    const depths: number[] = []
    const partner: number[] = []
    const last: number[] = []
    const collapsed: number[] = []
    const values: unknown[] = []
    const keys: (string | undefined)[] = []
    const emit = (kind: LineKind, depth: number, value: unknown, key: string | undefined, isLast: boolean) => {
      kinds.push(kind)
      depths.push(depth)
      partner.push(0)
      last.push(isLast ? 1 : 0)
      collapsed.push(0)
      values.push(value)
      keys.push(key)
      return kinds.length - 1
    }
    // Each frame walks one container; `open` is its opening line.
    const fValue: (unknown[] | Record<string, unknown>)[] = []
    const fNames: (string[] | null)[] = []
    const fIndex: number[] = []
    const fDepth: number[] = []
    const fOpen: number[] = []
    const visit = (v: unknown, depth: number, key: string | undefined, isLast: boolean) => {
      if (v === null || typeof v !== 'object') {
        emit(LineKind.Scalar, depth, v, key, isLast)
        return
      }
      const names = Array.isArray(v) ? null : Object.keys(v)
      const size = names ? names.length : (v as unknown[]).length
      if (size === 0) {
        emit(LineKind.Empty, depth, v, key, isLast)
        return
      }
      const open = emit(LineKind.Open, depth, v, key, isLast)
      if (depth > EXPANDED_DEPTH) collapsed[open] = 1
      fValue.push(v as unknown[] | Record<string, unknown>)
      fNames.push(names)
      fIndex.push(0)
      fDepth.push(depth)
      fOpen.push(open)
    }
    visit(this.value, 0, undefined, true)
    while (fValue.length) {
      const top = fValue.length - 1
      const value = fValue[top]
      const names = fNames[top]
      const size = names ? names.length : (value as unknown[]).length
      const i = fIndex[top]
      if (i >= size) {
        const open = fOpen[top]
        const close = emit(LineKind.Close, fDepth[top], value, undefined, last[open] === 1)
        partner[open] = close
        partner[close] = open
        fValue.pop()
        fNames.pop()
        fIndex.pop()
        fDepth.pop()
        fOpen.pop()
        continue
      }
      fIndex[top] = i + 1
      if (names) visit((value as Record<string, unknown>)[names[i]], fDepth[top] + 1, names[i], i === size - 1)
      else visit((value as unknown[])[i], fDepth[top] + 1, undefined, i === size - 1)
    }
    this.lineCount = kinds.length
    this.kinds = Uint8Array.from(kinds)
    this.depths = Uint32Array.from(depths)
    this.partner = Uint32Array.from(partner)
    this.lastFlags = Uint8Array.from(last)
    this.collapsed = Uint8Array.from(collapsed)
    this.plainFlags = new Uint8Array(kinds.length)
    this.values = values
    this.keys = keys
    this.collectVisible()
  }

  /** Works out the search text ahead of the first search (the worker does this while idle). */
  prepareSearch(): void {
    this.lowered()
  }

  private collectVisible(): void {
    if (this.visible.length < this.lineCount) this.visible = new Uint32Array(this.lineCount)
    let n = 0
    for (let i = 0; i < this.lineCount; ) {
      this.visible[n++] = i
      i = this.kinds[i] === LineKind.Open && this.collapsed[i] ? this.partner[i] + 1 : i + 1
    }
    this.visibleCount = n
    this.treeLayout(this.treeWidth)
  }

  private sizeOf(line: number): number {
    const v = this.values[line]
    return Array.isArray(v) ? v.length : Object.keys(v as object).length
  }

  private scalarText(v: unknown): string {
    return typeof v === 'string' ? v : String(v)
  }

  private isPlainLine(line: number): boolean {
    let f = this.plainFlags[line]
    if (f === 0) {
      const key = this.keys[line]
      const v = this.values[line]
      const plain = (key === undefined || isPlain(key)) && (typeof v !== 'string' || isPlain(v))
      this.plainFlags[line] = f = plain ? 1 : 2
    }
    return f === 1
  }

  private lineRows(line: number, m: RowMetrics | null): number {
    if (!m) return 1
    if (this.kinds[line] !== LineKind.Scalar) return this.measureLine(line, m)
    let rows = this.scalarRows[line]
    if (rows === 0) this.scalarRows[line] = rows = this.measureLine(line, m)
    return rows
  }

  private measureLine(line: number, m: RowMetrics): number {
    const key = this.keys[line]
    const comma = this.lastFlags[line] ? 0 : 1
    const kind = this.kinds[line] as LineKind
    const v = this.values[line]
    // What follows the key on the line, in narrow characters: a string's
    // quotes, a container's triangle and brackets, a collapsed one's badge.
    let after = 0
    let tail = comma
    if (kind === LineKind.Scalar && typeof v === 'string') {
      after = 1
      tail = 1 + comma
    } else if (kind === LineKind.Empty) after = 2
    else if (kind === LineKind.Open) {
      after = 3
      if (this.collapsed[line]) after += itemLabel(Array.isArray(v) ? 'array' : 'object', this.sizeOf(line)).length + 4 + 1
      else tail = 0
    } else if (kind === LineKind.Close) after = 1
    const indent = 2 * this.depths[line]
    if (this.isPlainLine(line)) {
      const cols = Math.max(MIN_COLUMNS, plainColumns(m) - indent)
      const lead = (key === undefined ? 0 : key.length + 4) + after
      if (kind === LineKind.Scalar) return rowsOf(this.scalarText(v), lead, tail, cols)
      return rowsOf('', lead, tail, cols)
    }
    const width = Math.max(MIN_COLUMNS * m.narrow, m.width - indent * m.narrow)
    if (this.treeCursor?.m !== m) this.treeCursor = new RowCursor(m)
    const cursor = this.treeCursor
    cursor.setWidth(width)
    cursor.reset()
    if (key !== undefined) {
      cursor.addNarrow(1)
      cursor.addText(key, 0, key.length)
      cursor.addNarrow(3)
    }
    cursor.addNarrow(after)
    if (kind === LineKind.Scalar) {
      const text = this.scalarText(v)
      cursor.addText(text, 0, text.length)
    }
    cursor.addNarrow(tail)
    return cursor.rows
  }

  /** Lays the shown tree out at width `w`; answers the visual row count. */
  treeLayout(w: LayoutWidth): number {
    this.treeWidth = w
    const m = metricsOf(w)
    const key = m ? `${m.width}|${m.narrow}|${m.wide}|${m.emoji}|${m.other}|${m.tabSize}` : ''
    if (key !== this.scalarRowsKey || this.scalarRows.length !== this.lineCount) {
      this.scalarRowsKey = key
      this.scalarRows = new Uint32Array(this.lineCount)
    }
    const n = this.visibleCount
    const starts = new Float64Array(n + 1)
    for (let k = 0; k < n; k++) starts[k + 1] = starts[k] + this.lineRows(this.visible[k], m)
    this.rowStart = starts
    return starts[n]
  }

  /** Collapses or expands the container opened on `line`; `expand` forces the state. */
  toggle(line: number, expand?: boolean): number {
    if (line < 0 || line >= this.lineCount || this.kinds[line] !== LineKind.Open) return this.rowStart[this.visibleCount] ?? 0
    this.collapsed[line] = expand === undefined ? (this.collapsed[line] ? 0 : 1) : expand ? 0 : 1
    this.collectVisible()
    return this.rowStart[this.visibleCount]
  }

  /** The tree lines that cover visual rows [from, to). */
  treeSlice(from: number, to: number): TreeRow[] {
    const rows: TreeRow[] = []
    const n = this.visibleCount
    if (n === 0) return rows
    let k = floorIndex(this.rowStart, n, Math.max(0, from))
    for (; k < n && this.rowStart[k] < to; k++) {
      const line = this.visible[k]
      const kind = this.kinds[line] as LineKind
      const v = this.values[line]
      const type = typeOf(v)
      const isContainer = type === 'array' || type === 'object'
      rows.push({
        line,
        row: this.rowStart[k],
        span: this.rowStart[k + 1] - this.rowStart[k],
        depth: this.depths[line],
        kind,
        key: wellFormed(this.keys[line]),
        type,
        text: isContainer ? '' : wellFormed(this.scalarText(v)),
        count: kind === LineKind.Open ? this.sizeOf(line) : 0,
        collapsed: kind === LineKind.Open && this.collapsed[line] === 1,
        comma: this.lastFlags[line] === 0,
      })
    }
    return rows
  }

  // ---- text views ----

  private layoutOf(kind: TextKind): TextLayout {
    let t = this.texts[kind]
    if (!t) {
      // A body that is not JSON is its own display text: share its line index.
      const other = this.isJson ? undefined : this.texts[kind === 'raw' ? 'display' : 'raw']
      t = new TextLayout(this.text(kind), other)
      this.texts[kind] = t
    }
    return t
  }

  textLayout(kind: TextKind, w: LayoutWidth): number {
    return this.layoutOf(kind).layout(w)
  }

  textSlice(kind: TextKind, from: number, to: number): TextRow[] {
    const t = this.layoutOf(kind)
    const rows: TextRow[] = []
    const total = t.total
    if (total === 0) return rows
    const marks = kind === 'display' ? this.matches : []
    const qlen = this.query.length
    const last = Math.min(to, total)
    let line = floorIndex(t.prefix, t.starts.length, Math.max(0, from))
    for (let r = Math.max(0, from); r < last; line++) {
      // The rows wanted of this line, bounded in one pass.
      const w0 = r - t.prefix[line]
      const w1 = Math.min(last, t.prefix[line + 1]) - 1 - t.prefix[line]
      const bounds = t.rowBounds(line, w0, w1)
      for (let k = 0; k <= w1 - w0; k++, r++) rows.push({ row: r, segments: segmentsOf(t.text, bounds[k], bounds[k + 1], marks, qlen) })
    }
    return rows
  }

  // ---- search over the display text ----

  /** Sets the query and answers the number of matches in the display text. */
  search(query: string): number {
    if (query === this.query) return this.matches.length
    this.query = query
    this.matches = findMatches(this.display(), query, this.lowered())
    return this.matches.length
  }

  private lowerText: string | null = null
  private lowered(): string {
    this.lowerText ??= this.display().toLowerCase()
    return this.lowerText
  }

  /** Visual row of match `k` in the display text at its current layout. */
  matchRow(k: number): number {
    const pos = this.matches[k]
    if (pos === undefined) return -1
    const t = this.layoutOf('display')
    if (!t.prefix.length) return -1
    return t.rowOf(pos)
  }
}

/** Splits text[start, end) into plain runs and parts of the matches at `marks`. */
export function segmentsOf(text: string, start: number, end: number, marks: number[], qlen: number): TextSegment[] {
  const segments: TextSegment[] = []
  if (qlen === 0 || marks.length === 0) {
    segments.push({ text: text.slice(start, end) })
    return segments
  }
  // First match that ends after `start`.
  let lo = 0
  let hi = marks.length
  while (lo < hi) {
    const mid = (lo + hi) >>> 1
    if (marks[mid] + qlen <= start) lo = mid + 1
    else hi = mid
  }
  let at = start
  for (let m = lo; m < marks.length && marks[m] < end; m++) {
    const ms = Math.max(marks[m], start)
    const me = Math.min(marks[m] + qlen, end)
    if (ms > at) segments.push({ text: text.slice(at, ms) })
    segments.push({ text: text.slice(ms, me), match: m })
    at = me
  }
  if (at < end || segments.length === 0) segments.push({ text: text.slice(at, end) })
  return segments
}

/**
 * Start offsets of the non-overlapping matches of `query` in `text`,
 * ignoring case, left to right. `lowered` is text.toLowerCase() when the
 * caller keeps one.
 */
export function findMatches(text: string, query: string, lowered?: string): number[] {
  const out: number[] = []
  if (query === '') return out
  const hay = lowered ?? text.toLowerCase()
  const needle = query.toLowerCase()
  if (hay.length === text.length && needle.length === query.length) {
    for (let i = hay.indexOf(needle); i >= 0; i = hay.indexOf(needle, i + needle.length)) out.push(i)
    return out
  }
  // Lower-casing changed some lengths (as with "İ"): match on the text itself.
  const re = new RegExp(query.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'), 'gi')
  for (let m = re.exec(text); m; m = re.exec(text)) {
    out.push(m.index)
    if (m[0].length === 0) re.lastIndex++
  }
  return out
}

/** Match count of `query` in `text`; what the counter shows. */
export function countMatches(text: string, query: string): number {
  return findMatches(text, query).length
}
