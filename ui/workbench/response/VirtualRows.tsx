// A scrolling list of fixed-height visual rows that draws only the rows on
// screen, so a body of any size scrolls at the cost of one screenful. The
// rows come from a source that lays itself out at a column count (the font
// is monospace) and answers slices on demand, possibly from a worker.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react'
import { cn } from '../../shell/lib/utils'
import { useVirtualList } from '../../shell/lib/virtual-list'

/** Height of one visual row in pixels (12 px text on an 18 px line). */
export const ROW_HEIGHT = 18
const PAD_X = 12
// Where nothing is laid out (tests), a view shows this many rows.
const fallbackHeight = () => 200 * ROW_HEIGHT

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
  const probe = useRef<HTMLSpanElement>(null)
  const [laid, setLaid] = useState<Laid | null>(null)
  const list = useVirtualList({ count: laid?.total ?? 0, rowHeight: ROW_HEIGHT, overscan: 2, scroller: 'own', fallbackHeight })
  const [char, setChar] = useState(0)

  // The probe is measured again whenever the view's width changes, so a
  // font that arrives late is picked up with the next resize.
  useLayoutEffect(() => {
    const c = probe.current ? probe.current.getBoundingClientRect().width / 10 : 0
    setChar((old) => (old === c ? old : c))
  }, [list.width])

  // Without a measured box (no layout engine) nothing wraps.
  const cols = char > 0 && list.width > 2 * PAD_X ? Math.max(1, Math.floor((list.width - 2 * PAD_X) / char)) : Infinity

  useEffect(() => {
    let live = true
    void latest.current.layout(cols).then((n) => {
      if (live) setLaid({ source, cols, total: n })
    })
    return () => {
      live = false
    }
  }, [source, cols])

  const viewRows = list.viewRows
  // Fetch in chunks of a screenful so that small scrolls ask for nothing.
  const chunk = Math.max(20, viewRows)
  const from = Math.max(0, (Math.floor(list.top / chunk) - 1) * chunk)
  const to = from + 4 * chunk

  const [slice, setSlice] = useState<{ laid: Laid; from: number; to: number; rows: T[] } | null>(null)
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
  const scrollToRow = useRef(list.scrollToRow)
  scrollToRow.current = list.scrollToRow
  useEffect(() => {
    const req = latest.current.focus
    if (!laid || !req) return
    let live = true
    void req.locate().then((row) => {
      if (live && row >= 0) scrollToRow.current(row, 'center', 'smooth')
    })
    return () => {
      live = false
    }
    // Only a new request or a new layout moves the view.
  }, [focusSeq, laid])

  const rows = slice ? slice.rows.filter((r) => r.row + (r.span ?? 1) > list.first && r.row < list.last) : []

  return (
    <div
      ref={list.ref}
      className={cn('relative min-h-0 flex-1 overflow-auto font-mono text-xs leading-[18px]', className)}
      data-testid={props['data-testid']}
      data-rows={laid?.total ?? 0}
    >
      <span ref={probe} aria-hidden className="invisible absolute top-0 left-0 whitespace-pre">
        0000000000
      </span>
      <div style={{ height: list.contentHeight }} />
      {rows.map((item) =>
        props.renderRow(item, {
          position: 'absolute',
          left: PAD_X,
          right: PAD_X,
          top: list.rowTop(item.row),
          height: (item.span ?? 1) * ROW_HEIGHT,
        }),
      )}
    </div>
  )
}
