// How wide text is drawn in the body views and where its rows may break,
// without asking the page for each character. The page measures the
// samples of a few character classes in its font once (`CLASS_SAMPLES`);
// every character is then given the width of its class. A class takes the widest
// of its measured samples, so a row laid out here is never wider than the
// browser draws it, whichever fallback font a script ends up in.
//
// Rows break only between characters: never inside a surrogate pair, and
// not before a combining mark, a variation selector, a zero-width joiner or
// what follows one, an emoji modifier or the second half of a flag. That is
// most of what grapheme clusters hold, at the cost of a table lookup per
// character; scripts that need more (Hangul jamo sequences) may break inside
// a cluster, which draws both halves.
//
// Imports only the generated table of classes, so that the body worker can
// carry it.
import { CLASS_RUNS, EMOJI_EXTEND, EXTEND, NARROW, OTHER, REGIONAL, SPACING_EXTEND, TAB, WIDE, ZERO } from './char-classes'

/** Widths in pixels of the font's character classes. */
export interface ClassWidths {
  /** ASCII; the views' font is monospace, so this is also a space. */
  narrow: number
  /** East Asian wide and fullwidth characters. */
  wide: number
  emoji: number
  /** Every other character that takes room. */
  other: number
}

/** What a layout needs: the class widths and the width a row's text may fill. */
export interface RowMetrics extends ClassWidths {
  /** Pixels available to one row's text. */
  width: number
  /** Tab stops stand every `tabSize` spaces (the CSS default is 8). */
  tabSize: number
}

/** Metrics of a view `cols` characters wide in a font that draws East Asian and emoji characters twice as wide. */
export function columnMetrics(cols: number): RowMetrics {
  return { width: cols, narrow: 1, wide: 2, emoji: 2, other: 1, tabSize: 8 }
}

/** Characters the page measures for each class; a class takes the widest. */
export const CLASS_SAMPLES: Record<keyof ClassWidths, string[]> = {
  narrow: ['0000000000'],
  wide: ['中', '語', 'あ', 'ア', '한', 'Ａ', '。', '〇'],
  emoji: ['😀', '🎉', '👍', '🚀', '🇺', '🏻', '☀', '✅'],
  other: ['é', 'Ж', 'Ω', 'ש', 'ش', 'क', 'ก', 'ა', '→', '─', '€', '\uFFFD', 'ß', 'ŀ'],
}

/** Class widths from the measured widths of `CLASS_SAMPLES`; null when nothing was laid out. */
export function classWidthsFrom(measured: Record<keyof ClassWidths, number[]>): ClassWidths | null {
  const narrow = (measured.narrow[0] ?? 0) / CLASS_SAMPLES.narrow[0].length
  if (!(narrow > 0)) return null
  const widest = (xs: number[]) => xs.reduce((a, b) => (b > a ? b : a), narrow)
  return { narrow, wide: widest(measured.wide), emoji: widest(measured.emoji), other: widest(measured.other) }
}

// Every character's class comes from the viewer's one table of classes,
// which the shell's index reads too.
const bmpClasses = new Uint8Array(0x10000)
for (let r = 0; r < CLASS_RUNS.length && CLASS_RUNS[r] < 0x10000; r += 2) {
  const end = r + 2 < CLASS_RUNS.length ? Math.min(CLASS_RUNS[r + 2], 0x10000) : 0x10000
  bmpClasses.fill(CLASS_RUNS[r + 1], CLASS_RUNS[r], end)
}

function classOf(cp: number): number {
  if (cp < 0x10000) return bmpClasses[cp]
  // The last run that starts at or before `cp`.
  let lo = 0
  let hi = CLASS_RUNS.length / 2 - 1
  while (lo < hi) {
    const mid = (lo + hi + 1) >>> 1
    if (CLASS_RUNS[2 * mid] <= cp) lo = mid
    else hi = mid - 1
  }
  return CLASS_RUNS[2 * lo + 1]
}

/** Whether `text` holds only characters that the column arithmetic covers (printable ASCII). */
export function isPlain(text: string): boolean {
  return !NOT_PLAIN.test(text)
}
const NOT_PLAIN = /[^\x20-\x7e]/

/**
 * Lays text out greedily into rows, breaking only where this file allows.
 * Feed it with `addText` and `addNarrow`; `rows` counts the rows begun so
 * far. With `breaks` set, the code-unit offset at which every `every`-th row
 * starts is pushed to it (row 1, the second row, is the first one after the
 * line's start; with `every` 1 that is every break). One cursor serves many
 * lines through `reset`. Restarting at any row start gives the same rows as
 * carrying on, so a layout may keep only some row starts and work out the
 * rest from the nearest one.
 */
export class RowCursor {
  x = 0
  rows = 1
  breaks: number[] | null = null
  every = 1
  private limit: number
  private clusterStart = 0
  private clusterX = 0
  private prevClass = 0
  private lastCp = 0
  private regionalRun = 0
  private readonly tabWidth: number

  constructor(
    readonly m: RowMetrics,
    width = m.width,
  ) {
    this.tabWidth = Math.max(1, m.tabSize) * m.narrow
    this.limit = width + 1e-6
  }

  /** Pixels a row may fill; sums of measured widths drift by a hair from what the engine draws. */
  setWidth(width: number): void {
    this.limit = width + 1e-6
  }

  /** Starts a new line of text `x` pixels into its first row. */
  reset(x = 0): void {
    this.x = x
    this.rows = 1
    if (this.breaks) this.breaks.length = 0
    this.clusterStart = 0
    this.clusterX = x
    this.prevClass = 0
    this.lastCp = 0
    this.regionalRun = 0
  }

  /**
   * Adds the characters text[from, to), or only those before row `stopRow`
   * (counted from 0 at the last reset) when the text reaches it; answers the
   * offset reached, which is then where row `stopRow` starts.
   */
  addText(text: string, from: number, to: number, stopRow = Infinity): number {
    const { narrow, wide, emoji, other } = this.m
    const limit = this.limit
    // The state lives in locals while the loop runs; it is the hot path of
    // every layout of text that is not plain ASCII.
    let x = this.x
    let prevClass = this.prevClass
    let lastCp = this.lastCp
    let clusterStart = this.clusterStart
    let clusterX = this.clusterX
    let regionalRun = this.regionalRun
    let i = from
    while (i < to) {
      let cp = text.charCodeAt(i)
      let len = 1
      if (cp >= 0xd800 && cp <= 0xdbff && i + 1 < to) {
        const lo = text.charCodeAt(i + 1)
        if (lo >= 0xdc00 && lo <= 0xdfff) {
          cp = ((cp - 0xd800) << 10) + (lo - 0xdc00) + 0x10000
          len = 2
        }
      }
      let c = cp >= 0x20 && cp < 0x7f ? NARROW : cp < 0x10000 ? bmpClasses[cp] : 0
      if (c === 0 || cp === 0x0a) {
        if (cp === 0x0a) {
          if (this.rows >= stopRow) break
          this.breakAt(i + 1)
          x = 0
          clusterX = 0
          prevClass = 0
          lastCp = 0
          regionalRun = 0
          i++
          continue
        }
        c = classOf(cp)
      }
      const joins =
        prevClass !== 0 &&
        (lastCp === 0x200d ||
          c === EXTEND ||
          c === SPACING_EXTEND ||
          c === EMOJI_EXTEND ||
          (c === REGIONAL && prevClass === REGIONAL && regionalRun % 2 === 1))
      const w = c === NARROW ? narrow : c === WIDE ? wide : c === OTHER || c === SPACING_EXTEND ? other : c === EXTEND || c === ZERO ? 0 : c === TAB ? -1 : emoji
      if (!joins) {
        let adv = w < 0 ? this.tabAdvance(x) : w
        if (x > 0 && x + adv > limit) {
          if (this.rows >= stopRow) break
          this.breakAt(i)
          x = 0
          if (w < 0) adv = this.tabAdvance(0)
        }
        clusterStart = i
        clusterX = x
        x += adv
      } else {
        if (w > 0 && clusterX > 0 && x + w > limit) {
          // The cluster no longer fits: it moves to a new row whole.
          if (this.rows >= stopRow) {
            i = clusterStart
            break
          }
          this.breakAt(clusterStart)
          x -= clusterX
          clusterX = 0
        }
        x += w
      }
      regionalRun = c === REGIONAL ? (prevClass === REGIONAL ? regionalRun + 1 : 1) : 0
      prevClass = c
      lastCp = cp
      i += len
    }
    this.x = x
    this.prevClass = prevClass
    this.lastCp = lastCp
    this.clusterStart = clusterStart
    this.clusterX = clusterX
    this.regionalRun = regionalRun
    return i
  }

  /** Adds `n` narrow characters that break anywhere (quotes, commas, a label). */
  addNarrow(n: number): void {
    const narrow = this.m.narrow
    for (let k = 0; k < n; k++) {
      if (this.x > 0 && this.x + narrow > this.limit) {
        this.rows++
        this.x = 0
      }
      this.x += narrow
    }
    this.clusterX = this.x
    this.prevClass = NARROW
    this.lastCp = 0x20
  }

  private breakAt(at: number): void {
    if (this.breaks && this.rows % this.every === 0) this.breaks.push(at)
    this.rows++
  }

  private tabAdvance(x: number): number {
    const tw = this.tabWidth
    let next = (Math.floor(x / tw + 1e-9) + 1) * tw
    // A tab stop closer than half a space is skipped, as browsers do.
    if (next - x < this.m.narrow / 2) next += tw
    return next - x
  }
}

/** Columns of `m.narrow` that fit in a row: the row length of plain text. */
export function plainColumns(m: RowMetrics): number {
  return Math.max(1, Math.floor(m.width / m.narrow + 1e-6))
}
