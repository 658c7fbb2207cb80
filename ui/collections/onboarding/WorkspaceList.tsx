// The workspace list of the API-key path. An account may hold thousands of
// workspaces, and drawing a row costs the window far more than the data
// does: the list is cut into parts, and only the parts within a view's
// height of what the box shows are mounted, each a component of its own
// that scrolling leaves alone while it stays in range. Padding above and
// below stands for the parts not drawn, at the height each had when it was
// last drawn (or, never drawn, at the rows' mean height so far), so the
// scroll bar and the rows' places are those of the whole list.
//
// Rows keep their own heights (a name may wrap, a type adds a line), which
// is why the list measures parts rather than assuming one row height.
// Where nothing is laid out (no box height to go by), every part is drawn,
// one a frame, so no frame waits for the whole list.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react'
import type { PostmanWorkspace } from '../../shell/data/types'

/** Rows per part: what one scroll step may have to mount at most. */
export const WORKSPACES_PER_PART = 25

/** The rows' gap (gap-1), also kept between parts. */
const GAP = 4
/** Height assumed for a row before any has been measured: a name line and a type line. */
const ROW_GUESS = 54

export interface PartsInView {
  /** First and one-past-last part to draw. */
  first: number
  last: number
  /** Pixels standing for the parts before `first` and after `last`, gaps included. */
  before: number
  after: number
}

/**
 * The parts of the given heights (stacked with `gap` between them) that
 * meet the band from `top - margin` to `top + view + margin`: at least one
 * part when there is any, and the last ones when `top` lies past the end.
 */
export function partsInView(heights: number[], gap: number, top: number, view: number, margin: number): PartsInView {
  const n = heights.length
  if (n === 0) return { first: 0, last: 0, before: 0, after: 0 }
  const from = top - margin
  const to = top + view + margin
  let first = -1
  let last = 0
  let y = 0
  let before = 0
  for (let i = 0; i < n; i++) {
    const end = y + heights[i]
    if (first < 0 && end >= from) {
      first = i
      before = y
    }
    if (first >= 0 && y <= to) last = i + 1
    y = end + gap
  }
  if (first < 0) {
    // Past the end (the list shrank, or the guesses were long): the last part.
    first = n - 1
    last = n
    before = y - gap - heights[n - 1]
  }
  const total = y - gap
  let drawnEnd = before
  for (let i = first; i < last; i++) drawnEnd += heights[i] + (i > first ? gap : 0)
  return { first, last, before, after: Math.max(0, total - drawnEnd) }
}

const WorkspacePart = memo(function WorkspacePart(props: { workspaces: PostmanWorkspace[]; index: number; onChoose: (w: PostmanWorkspace) => void }) {
  return (
    <div className="grid gap-1" data-part={props.index}>
      {props.workspaces.map((w) => (
        <button key={w.id} type="button" className="rounded-md border px-3 py-2 text-left text-sm hover:bg-accent" onClick={() => props.onChoose(w)}>
          <div>{w.name}</div>
          {w.type && <div className="text-xs text-muted-foreground">{w.type}</div>}
        </button>
      ))}
    </div>
  )
})

interface View {
  /** The box's scroll offset and height; `height` 0 until laid out. */
  top: number
  height: number
}

export function WorkspaceList(props: { workspaces: PostmanWorkspace[]; onChoose: (w: PostmanWorkspace) => void }) {
  const { workspaces } = props
  // The parts keep one callback, so that a new one from the parent draws none of them again.
  const choose = useRef(props.onChoose)
  choose.current = props.onChoose
  const [onChoose] = useState(() => (w: PostmanWorkspace) => choose.current(w))
  // Cut once per list, so that a part drawn before is handed the same rows.
  const parts = useMemo(() => {
    const out: PostmanWorkspace[][] = []
    for (let i = 0; i < workspaces.length; i += WORKSPACES_PER_PART) out.push(workspaces.slice(i, i + WORKSPACES_PER_PART))
    return out
  }, [workspaces])

  const box = useRef<HTMLDivElement>(null)
  const [view, setView] = useState<View>({ top: 0, height: 0 })
  // Heights of the parts as last drawn; a new list starts unmeasured.
  const [measured, setMeasured] = useState<{ parts: PostmanWorkspace[][]; heights: (number | undefined)[] }>({ parts, heights: [] })
  const heights = measured.parts === parts ? measured.heights : []
  // Unlaid-out: parts drawn so far, one more a frame.
  const [drawn, setDrawn] = useState(1)

  const laidOut = view.height > 0
  let rows = 0
  let px = 0
  parts.forEach((p, i) => {
    const h = heights[i]
    if (h === undefined) return
    rows += p.length
    px += h - GAP * (p.length - 1)
  })
  const rowHeight = rows > 0 ? px / rows : ROW_GUESS
  const sized = parts.map((p, i) => heights[i] ?? p.length * rowHeight + GAP * (p.length - 1))
  const range = laidOut
    ? partsInView(sized, GAP, view.top, view.height, view.height)
    : { first: 0, last: Math.min(drawn, parts.length), before: 0, after: 0 }

  // The box's offset and height, read again on scroll and resize.
  useLayoutEffect(() => {
    const el = box.current
    if (!el) return
    const read = () => setView((v) => (v.top === el.scrollTop && v.height === el.clientHeight ? v : { top: el.scrollTop, height: el.clientHeight }))
    read()
    el.addEventListener('scroll', read, { passive: true })
    const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(read)
    resize?.observe(el)
    return () => {
      el.removeEventListener('scroll', read)
      resize?.disconnect()
    }
  }, [])

  // Each drawn part's height, for the padding that stands for it once it is not drawn.
  useLayoutEffect(() => {
    const el = box.current
    if (!el || !laidOut) return
    let changed = false
    const next = heights.slice()
    for (const node of el.querySelectorAll<HTMLElement>('[data-part]')) {
      const i = Number(node.dataset.part)
      const h = node.offsetHeight
      if (next[i] !== h) {
        next[i] = h
        changed = true
      }
    }
    if (changed) setMeasured({ parts, heights: next })
  })

  useEffect(() => {
    if (laidOut || drawn >= parts.length) return
    const frame = requestAnimationFrame(() => setDrawn((n) => n + 1))
    return () => cancelAnimationFrame(frame)
  }, [laidOut, drawn, parts.length])

  const shown: number[] = []
  for (let i = range.first; i < range.last; i++) shown.push(i)
  return (
    <div ref={box} className="grid max-h-[300px] gap-1 overflow-y-auto" data-testid="onboarding-workspaces">
      <div className="grid gap-1" style={{ paddingTop: range.before, paddingBottom: range.after }}>
        {shown.map((i) => (
          <WorkspacePart key={i} index={i} workspaces={parts[i]} onChoose={onChoose} />
        ))}
      </div>
    </div>
  )
}
