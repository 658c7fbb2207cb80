// A scrolling list of fixed-height visual rows that draws only the rows on
// screen, so a body of any size scrolls at the cost of one screenful. The
// rows come from a source that lays itself out at the view's width, in the
// class widths of the view's font measured here once, and answers slices on
// demand, possibly from a worker.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react'
import { cn } from '../../shell/lib/utils'
import { BodyFailure } from './BodyStates'
import { useVirtualList } from '../../shell/lib/virtual-list'
import { CLASS_SAMPLES, classWidthsFrom, type ClassWidths, type RowMetrics } from './text-width'
import { errorText } from '../../shell/lib/error-text'

/** Height of one visual row in pixels (12 px text on an 18 px line). */
export const ROW_HEIGHT = 18
const PAD_X = 12
// Where nothing is laid out (tests), a view shows this many rows.
const fallbackHeight = () => 200 * ROW_HEIGHT

// The answer of a question dropped before it was asked.
const DROPPED = Symbol('dropped')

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
  /** Lays the source out for rows of the given metrics (null: nothing wraps); answers the visual row count. */
  layout: (metrics: RowMetrics | null) => Promise<number>
  fetch: (from: number, to: number) => Promise<T[]>
  renderRow: (item: T, style: React.CSSProperties) => ReactNode
  focus?: FocusRequest | null
  className?: string
  'data-testid'?: string
}

interface Laid {
  source: unknown
  metrics: RowMetrics | null
  total: number
}

// Tab stops of the rows, in spaces (the CSS default).
const TAB_SIZE = 8

function measureClasses(probe: HTMLElement | null): ClassWidths | null {
  if (!probe) return null
  const measured = { narrow: [] as number[], wide: [] as number[], emoji: [] as number[], other: [] as number[] }
  for (const el of probe.querySelectorAll<HTMLElement>('[data-class]')) {
    measured[el.dataset.class as keyof ClassWidths].push(el.getBoundingClientRect().width)
  }
  return classWidthsFrom(measured)
}

const sameClasses = (a: ClassWidths | null, b: ClassWidths | null) =>
  a === b || (!!a && !!b && a.narrow === b.narrow && a.wide === b.wide && a.emoji === b.emoji && a.other === b.other)

export function VirtualRows<T extends RowItem>(props: VirtualRowsProps<T>) {
  const { source, focus, className } = props
  const latest = useRef(props)
  latest.current = props
  const probe = useRef<HTMLDivElement>(null)
  const [laid, setLaid] = useState<Laid | null>(null)
  const list = useVirtualList({ count: laid?.total ?? 0, rowHeight: ROW_HEIGHT, overscan: 2, scroller: 'own', fallbackHeight })
  const [classes, setClasses] = useState<ClassWidths | null>(null)
  // Nothing is laid out before the probe has been measured once: a layout
  // asked for before then would be one where nothing wraps, whose rows are
  // whole lines, a whole compact body in one row.
  const [probed, setProbed] = useState(false)

  // The probe is measured again whenever the view's width changes, so a
  // font that arrives late is picked up with the next resize.
  useLayoutEffect(() => {
    const c = measureClasses(probe.current)
    setClasses((old) => (sameClasses(old, c) ? old : c))
    setProbed(true)
  }, [list.width])

  // The source keeps one layout, the last it was asked for, and answers
  // slices from it. Its questions are therefore asked one after another, each
  // once the one before is answered, and a question whose answer is no
  // longer wanted is dropped before it is asked: a slice then always comes
  // from the layout whose row count the list holds, never from one asked for
  // earlier that the source finished later.
  const queue = useRef<Promise<unknown>>(Promise.resolve())
  const ask = <R,>(wanted: () => boolean, question: () => Promise<R>): Promise<R | typeof DROPPED> => {
    const run = (): Promise<R | typeof DROPPED> => (wanted() ? question() : Promise.resolve(DROPPED))
    const answer = queue.current.then(run, run)
    queue.current = answer.catch(() => {})
    return answer
  }

  // Without a measured box (no layout engine) nothing wraps. The width is
  // taken in whole columns, so that resizing lays out again only when a
  // column more or less fits, as often as plain text needs it.
  const textWidth = classes && list.width > 2 * PAD_X ? Math.max(1, Math.floor((list.width - 2 * PAD_X) / classes.narrow + 1e-6)) * classes.narrow : 0
  const metrics = useMemo<RowMetrics | null>(
    () => (classes && textWidth > 0 ? { ...classes, width: textWidth, tabSize: TAB_SIZE } : null),
    [classes, textWidth],
  )

  // A layout or a slice that fails (a body no longer held, a lost
  // worker) shows its reason in place of the rows.
  const [failure, setFailure] = useState<string | null>(null)
  const failed = (err: unknown) => setFailure(errorText(err))

  useEffect(() => {
    if (!probed) return
    let live = true
    ask(
      () => live,
      () => latest.current.layout(metrics),
    ).then(
      (n) => {
        if (live && n !== DROPPED) setLaid({ source, metrics, total: n })
      },
      (err: unknown) => live && failed(err),
    )
    return () => {
      live = false
    }
    // `ask` only queues; the layout depends on what it is asked for.
  }, [source, metrics, probed])

  const viewRows = list.viewRows
  // Fetch in chunks of a screenful so that small scrolls ask for nothing.
  const chunk = Math.max(20, viewRows)
  const from = Math.max(0, (Math.floor(list.top / chunk) - 1) * chunk)
  const to = from + 4 * chunk

  const [slice, setSlice] = useState<{ laid: Laid; from: number; to: number; rows: T[] } | null>(null)
  useEffect(() => {
    if (!laid) return
    let live = true
    ask(
      () => live,
      () => latest.current.fetch(from, to),
    ).then(
      (rows) => {
        if (live && rows !== DROPPED) setSlice({ laid, from, to, rows })
      },
      (err: unknown) => live && failed(err),
    )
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
    req.locate().then(
      (row) => {
        if (live && row >= 0) scrollToRow.current(row, 'center', 'smooth')
      },
      (err: unknown) => live && failed(err),
    )
    return () => {
      live = false
    }
    // Only a new request or a new layout moves the view.
  }, [focusSeq, laid])

  if (failure !== null) {
    return <BodyFailure message={failure} />
  }

  const rows = slice ? slice.rows.filter((r) => r.row + (r.span ?? 1) > list.first && r.row < list.last) : []

  return (
    <div
      ref={list.ref}
      className={cn('relative min-h-0 flex-1 overflow-auto font-mono text-xs leading-[18px]', className)}
      data-testid={props['data-testid']}
      data-rows={laid?.total ?? 0}
    >
      <div ref={probe} aria-hidden className="invisible absolute top-0 left-0 h-0 w-0 overflow-hidden whitespace-pre">
        {(Object.keys(CLASS_SAMPLES) as (keyof ClassWidths)[]).flatMap((k) =>
          CLASS_SAMPLES[k].map((sample) => (
            <span key={`${k}:${sample}`} data-class={k}>
              {sample}
            </span>
          )),
        )}
      </div>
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
