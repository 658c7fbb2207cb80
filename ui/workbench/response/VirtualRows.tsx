// A scrolling list of fixed-height visual rows that draws only the rows on
// screen, so a body of any size scrolls at the cost of one screenful. The
// rows come from a source that lays itself out at a column count (the font
// is monospace) and answers slices on demand, possibly from a worker.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react'
import { cn } from '../../shell/lib/utils'

/** Height of one visual row in pixels (12 px text on an 18 px line). */
export const ROW_HEIGHT = 18
const PAD_X = 12
// Engines cap an element's height near 2^25 px; beyond this the scroll range
// is compressed and rows are placed relative to the scroll position.
const MAX_HEIGHT = 8_000_000
const FALLBACK_VIEW_ROWS = 200

export interface RowItem {
  row: number
  span?: number
}

export interface FocusRequest {
  seq: number
  /** Answers the visual row to bring to the middle, or -1 for none. */
  locate: () => Promise<number>
}

export interface VirtualRowsProps<T extends RowItem> {
  /** Identity of what is shown; a change lays out and fetches again. */
  source: unknown
  /** Lays the source out at `cols` characters; answers the visual row count. */
  layout: (cols: number) => Promise<number>
  fetch: (from: number, to: number) => Promise<T[]>
  renderRow: (item: T, style: React.CSSProperties) => ReactNode
  focus?: FocusRequest | null
  className?: string
  'data-testid'?: string
}

interface Laid {
  source: unknown
  cols: number
  total: number
}

export function VirtualRows<T extends RowItem>(props: VirtualRowsProps<T>) {
  const { source, focus, className } = props
  const latest = useRef(props)
  latest.current = props
  const scroller = useRef<HTMLDivElement>(null)
  const probe = useRef<HTMLSpanElement>(null)
  const [box, setBox] = useState({ width: 0, height: 0, char: 0 })
  const [scrollTop, setScrollTop] = useState(0)
  const [laid, setLaid] = useState<Laid | null>(null)
  const [slice, setSlice] = useState<{ laid: Laid; from: number; to: number; rows: T[] } | null>(null)

  useLayoutEffect(() => {
    const el = scroller.current
    if (!el) return
    const measure = () => {
      const char = probe.current ? probe.current.getBoundingClientRect().width / 10 : 0
      setBox((b) => (b.width === el.clientWidth && b.height === el.clientHeight && b.char === char ? b : { width: el.clientWidth, height: el.clientHeight, char }))
    }
    measure()
    if (typeof ResizeObserver === 'undefined') return
    const ro = new ResizeObserver(measure)
    ro.observe(el)
    return () => ro.disconnect()
  }, [])

  // Without a measured box (no layout engine) nothing wraps.
  const cols = box.char > 0 && box.width > 2 * PAD_X ? Math.max(1, Math.floor((box.width - 2 * PAD_X) / box.char)) : Infinity

  useEffect(() => {
    let live = true
    void latest.current.layout(cols).then((total) => {
      if (live) setLaid({ source, cols, total })
    })
    return () => {
      live = false
    }
  }, [source, cols])

  const total = laid?.total ?? 0
  const viewRows = box.height > 0 ? Math.ceil(box.height / ROW_HEIGHT) : FALLBACK_VIEW_ROWS
  const fullPx = total * ROW_HEIGHT
  const compressed = fullPx > MAX_HEIGHT
  const contentPx = compressed ? MAX_HEIGHT : fullPx
  const maxScroll = Math.max(0, contentPx - box.height)
  const lastTop = Math.max(0, total - viewRows)
  const topExact = compressed ? (maxScroll > 0 ? (Math.min(scrollTop, maxScroll) / maxScroll) * lastTop : 0) : scrollTop / ROW_HEIGHT

  // Fetch in chunks of a screenful so that small scrolls ask for nothing.
  const chunk = Math.max(20, viewRows)
  const from = Math.max(0, (Math.floor(topExact / chunk) - 1) * chunk)
  const to = from + 4 * chunk

  useEffect(() => {
    if (!laid) return
    let live = true
    void latest.current.fetch(from, to).then((rows) => {
      if (live) setSlice({ laid, from, to, rows })
    })
    return () => {
      live = false
    }
  }, [laid, from, to])

  // Bring a requested row to the middle once the layout it refers to is in.
  const focusSeq = focus?.seq
  useEffect(() => {
    const req = latest.current.focus
    if (!laid || !req) return
    let live = true
    void req.locate().then((row) => {
      const el = scroller.current
      if (!live || !el || row < 0) return
      const target = Math.min(Math.max(0, row - viewRows / 2 + 0.5), lastTop)
      const top = compressed ? (lastTop > 0 ? (target / lastTop) * maxScroll : 0) : target * ROW_HEIGHT
      if (typeof el.scrollTo === 'function') el.scrollTo({ top, behavior: 'smooth' })
      else el.scrollTop = top
    })
    return () => {
      live = false
    }
    // Only a new request or a new layout moves the view.
  }, [focusSeq, laid])

  const frame = useRef(0)
  const onScroll = () => {
    if (frame.current) return
    frame.current = requestAnimationFrame(() => {
      frame.current = 0
      if (scroller.current) setScrollTop(scroller.current.scrollTop)
    })
  }
  useEffect(() => () => cancelAnimationFrame(frame.current), [])

  const first = topExact - 2
  const last = topExact + viewRows + 2
  const rows = slice ? slice.rows.filter((r) => r.row + (r.span ?? 1) > first && r.row < last) : []

  return (
    <div
      ref={scroller}
      className={cn('relative min-h-0 flex-1 overflow-auto font-mono text-xs leading-[18px]', className)}
      onScroll={onScroll}
      data-testid={props['data-testid']}
      data-rows={total}
    >
      <span ref={probe} aria-hidden className="invisible absolute top-0 left-0 whitespace-pre">
        0000000000
      </span>
      <div style={{ height: contentPx }} />
      {rows.map((item) =>
        props.renderRow(item, {
          position: 'absolute',
          left: PAD_X,
          right: PAD_X,
          top: compressed ? scrollTop + (item.row - topExact) * ROW_HEIGHT : item.row * ROW_HEIGHT,
          height: (item.span ?? 1) * ROW_HEIGHT,
        }),
      )}
    </div>
  )
}
