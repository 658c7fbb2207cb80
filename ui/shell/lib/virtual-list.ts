// A list of rows of one height of which only those inside the scroll area
// are mounted, so that a list of any length costs one screenful to draw and
// to scroll. The list either scrolls itself or sits inside a scrolling
// ancestor (a scroll area holding other content too).
//
// The view re-renders only when the first row in view changes, not on every
// scroll event. Engines cap an element's height near 2^25 px; a list taller
// than `MAX_LIST_HEIGHT` is given that height and its rows are placed
// relative to the scroll position, so that every row stays reachable.
//
// A view is measured as the part of the scroller that can be seen: cut by
// every box around it that clips and by the window. A scroller whose box is
// not bounded by its pane (as tall as its content) would otherwise measure
// as the whole list, and every row would be mounted. Whatever a measurement
// says, a view is never taller than the window.
import { useCallback, useLayoutEffect, useRef, useState } from 'react'

export const MAX_LIST_HEIGHT = 8_000_000

export interface ListWindow {
  /** Height of the list's content in pixels. */
  contentHeight: number
  /** Whether the scroll range is compressed (the list is taller than `MAX_LIST_HEIGHT`). */
  compressed: boolean
  /** The row at the top of the view, with its fraction scrolled away. */
  top: number
  /** Rows a full view holds (a partly shown row counts). */
  viewRows: number
  /** First and one-past-last row to draw, with the spare rows on each side. */
  first: number
  last: number
  /** Largest scroll offset, in pixels. */
  maxScroll: number
  /** Row (with its fraction) at the top of the view when it is scrolled to the end. */
  lastTop: number
}

/**
 * Which rows of `count` rows of `rowHeight` pixels a view of `viewHeight`
 * pixels shows when it is scrolled `offset` pixels past the list's top
 * (negative while the list starts below the view's top). `overscan` rows are
 * added on each side.
 */
export function listWindow(count: number, rowHeight: number, viewHeight: number, offset: number, overscan = 0, maxHeight = MAX_LIST_HEIGHT): ListWindow {
  const height = Math.max(0, viewHeight)
  const fullPx = count * rowHeight
  const compressed = fullPx > maxHeight
  const contentHeight = compressed ? maxHeight : fullPx
  const maxScroll = Math.max(0, contentHeight - height)
  const viewRows = Math.ceil(height / rowHeight)
  // With the last row at the bottom edge, not a whole view's rows below the top.
  const lastTop = Math.max(0, count - height / rowHeight)
  const top = compressed ? (maxScroll > 0 ? (Math.min(Math.max(offset, 0), maxScroll) / maxScroll) * lastTop : 0) : offset / rowHeight
  const first = Math.min(count, Math.max(0, Math.floor(top) - overscan))
  const last = Math.min(count, Math.max(0, Math.ceil(top + height / rowHeight) + overscan))
  return { contentHeight, compressed, top, viewRows, first: Math.min(first, last), last, maxScroll, lastTop }
}

/** Offset in pixels at which `row` stands at the top of the view (or, with `center`, in its middle). */
export function offsetOfRow(win: ListWindow, row: number, rowHeight: number, align: 'start' | 'center'): number {
  const wanted = align === 'center' ? row - win.viewRows / 2 + 0.5 : row
  const target = Math.min(Math.max(0, wanted), win.lastTop)
  if (win.compressed) return win.lastTop > 0 ? (target / win.lastTop) * win.maxScroll : 0
  return target * rowHeight
}

export interface VirtualListOptions {
  count: number
  rowHeight: number
  /** Rows drawn beyond each edge of the view; default 0. */
  overscan?: number
  /** `own`: the list element scrolls; `ancestor` (default): the nearest scrolling ancestor does. */
  scroller?: 'own' | 'ancestor'
  /** View height assumed before the first measurement and where nothing is laid out (tests); never more than the window's. */
  fallbackHeight: () => number
}

export interface VirtualList extends ListWindow {
  /** Goes on the list element: the one that scrolls, or the one of full height inside the scroller. */
  ref: React.RefObject<HTMLDivElement | null>
  /** Width of the list element and height of the view, in pixels; 0 until measured. */
  width: number
  height: number
  /** Where `row` is drawn, in pixels from the list element's top. */
  rowTop(row: number): number
  /** Scrolls so that `row` stands at the top or in the middle of the view. */
  scrollToRow(row: number, align: 'start' | 'center', behavior?: ScrollBehavior): void
}

function scrollerOf(list: HTMLElement, own: boolean): HTMLElement | null {
  if (own) return list
  const area = list.closest<HTMLElement>('[data-radix-scroll-area-viewport]')
  if (area) return area
  for (let el = list.parentElement; el; el = el.parentElement) {
    const y = getComputedStyle(el).overflowY
    if (y === 'auto' || y === 'scroll') return el
  }
  return list.parentElement
}

/** The window's height: no view shows more, whatever its box measures. */
export function windowHeight(): number {
  return typeof window !== 'undefined' && window.innerHeight > 0 ? window.innerHeight : Infinity
}

const CLIPS = new Set(['hidden', 'clip', 'auto', 'scroll'])

/**
 * The part of the vertical span [top, bottom) (window coordinates, inside
 * `el`) that can be seen: cut by each ancestor that clips its content and by
 * the window.
 */
function visibleSpan(el: HTMLElement, top: number, bottom: number): { top: number; bottom: number } {
  let lo = Math.max(top, 0)
  let hi = Math.min(bottom, windowHeight())
  for (let a = el.parentElement; a && hi > lo; a = a.parentElement) {
    if (!CLIPS.has(getComputedStyle(a).overflowY)) continue
    const box = a.getBoundingClientRect()
    const inner = box.top + a.clientTop
    lo = Math.max(lo, inner)
    hi = Math.min(hi, inner + a.clientHeight)
  }
  return { top: lo, bottom: Math.max(lo, hi) }
}

interface View {
  /** Scroll offset past the list's top; whole rows unless compressed. */
  offset: number
  width: number
  height: number
  measured: boolean
}

export function useVirtualList({ count, rowHeight, overscan = 0, scroller = 'ancestor', fallbackHeight }: VirtualListOptions): VirtualList {
  const own = scroller === 'own'
  const ref = useRef<HTMLDivElement>(null)
  const latest = useRef({ count, rowHeight })
  latest.current = { count, rowHeight }
  const [view, setView] = useState<View>(() => ({ offset: 0, width: 0, height: 0, measured: false }))

  const measure = useCallback(() => {
    const list = ref.current
    const el = list && scrollerOf(list, own)
    if (!list || !el) return
    const { count: n, rowHeight: rh } = latest.current
    const box = el.getBoundingClientRect()
    const viewTop = box.top + el.clientTop
    const seen = visibleSpan(el, viewTop, viewTop + el.clientHeight)
    // Rows above the part of the view that can be seen are not drawn.
    const hidden = Math.max(0, seen.top - viewTop)
    const raw = (own ? el.scrollTop : box.top - list.getBoundingClientRect().top) + hidden
    const height = seen.bottom - seen.top
    const width = list.clientWidth
    // Whole rows are enough to place uncompressed rows; compressed ones move
    // with every pixel of scrolling.
    const offset = n * rh > MAX_LIST_HEIGHT ? raw : Math.floor(raw / rh) * rh
    setView((v) => (v.offset === offset && v.width === width && v.height === height && v.measured ? v : { offset, width, height, measured: true }))
  }, [own])

  useLayoutEffect(() => {
    const list = ref.current
    const el = list && scrollerOf(list, own)
    if (!list || !el) return
    measure()
    // Any scroll may move the part of the view that can be seen, the
    // scroller's own or an ancestor's (scroll events reach the document in
    // their capture phase); so may a new window height.
    document.addEventListener('scroll', measure, { capture: true, passive: true })
    window.addEventListener('resize', measure)
    const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure)
    resize?.observe(el)
    if (el !== list) resize?.observe(list)
    return () => {
      document.removeEventListener('scroll', measure, { capture: true })
      window.removeEventListener('resize', measure)
      resize?.disconnect()
    }
  }, [measure, own])

  // A new length may compress or release the scroll range.
  useLayoutEffect(measure, [count, rowHeight, measure])

  const viewHeight = Math.min(view.measured && view.height > 0 ? view.height : fallbackHeight(), windowHeight())
  // Whole-row offsets leave part of one more row in view.
  const win = listWindow(count, rowHeight, viewHeight, view.offset, overscan)
  const quantized = !win.compressed
  const last = quantized ? Math.min(count, win.last + 1) : win.last

  const rowTop = (row: number) => (win.compressed ? view.offset + (row - win.top) * rowHeight : row * rowHeight)

  const scrollToRow = (row: number, align: 'start' | 'center', behavior: ScrollBehavior = 'auto') => {
    const list = ref.current
    const el = list && scrollerOf(list, own)
    if (!list || !el) return
    const current = own ? el.scrollTop : el.getBoundingClientRect().top - list.getBoundingClientRect().top
    const top = el.scrollTop + offsetOfRow(win, row, rowHeight, align) - current
    if (typeof el.scrollTo === 'function') el.scrollTo({ top, behavior })
    else el.scrollTop = top
  }

  return { ...win, last, ref, width: view.width, height: view.height, rowTop, scrollToRow }
}
