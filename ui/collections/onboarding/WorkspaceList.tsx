// The workspace list of the API-key path. An account may hold thousands of
// workspaces, and drawing a row costs the window far more than the data
// does: the list is drawn a part at a time, each part a component of its
// own that later parts leave alone. The next part is drawn when the end of
// the list scrolls near, one frame after the last (or, where the end
// cannot be watched, one part a frame), so no frame waits for the whole
// list.
import { memo, useEffect, useMemo, useRef, useState } from 'react'
import type { PostmanWorkspace } from '../../shell/data/types'

/** Rows drawn per frame. */
export const WORKSPACES_PER_PART = 200

const WorkspacePart = memo(function WorkspacePart(props: { workspaces: PostmanWorkspace[]; onChoose: (w: PostmanWorkspace) => void }) {
  return (
    <div className="grid gap-1">
      {props.workspaces.map((w) => (
        <button key={w.id} type="button" className="rounded-md border px-3 py-2 text-left text-sm hover:bg-accent" onClick={() => props.onChoose(w)}>
          <div>{w.name}</div>
          {w.type && <div className="text-xs text-muted-foreground">{w.type}</div>}
        </button>
      ))}
    </div>
  )
})

export function WorkspaceList(props: { workspaces: PostmanWorkspace[]; onChoose: (w: PostmanWorkspace) => void }) {
  const { workspaces } = props
  const [shown, setShown] = useState(() => Math.min(WORKSPACES_PER_PART, workspaces.length))
  // The parts keep one callback, so that a new one from the parent draws none of them again.
  const choose = useRef(props.onChoose)
  choose.current = props.onChoose
  const [onChoose] = useState(() => (w: PostmanWorkspace) => choose.current(w))
  const end = useRef<HTMLDivElement>(null)
  useEffect(() => {
    if (shown >= workspaces.length) return
    const more = () => setShown((n) => Math.min(n + WORKSPACES_PER_PART, workspaces.length))
    let frame = 0
    if (typeof IntersectionObserver === 'undefined' || !end.current) {
      frame = requestAnimationFrame(more)
      return () => cancelAnimationFrame(frame)
    }
    // Within a list's height of the end: the user is about to see it.
    const watch = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting) && frame === 0) frame = requestAnimationFrame(more)
    }, { root: end.current.parentElement, rootMargin: '0px 0px 300px 0px' })
    watch.observe(end.current)
    return () => {
      watch.disconnect()
      cancelAnimationFrame(frame)
    }
  }, [shown, workspaces.length])
  // Cut once per list, so that a part drawn before is handed the same rows.
  const parts = useMemo(() => {
    const out: PostmanWorkspace[][] = []
    for (let i = 0; i < workspaces.length; i += WORKSPACES_PER_PART) out.push(workspaces.slice(i, i + WORKSPACES_PER_PART))
    return out
  }, [workspaces])
  return (
    <div className="grid max-h-[300px] gap-1 overflow-y-auto" data-testid="onboarding-workspaces">
      {parts.slice(0, Math.ceil(shown / WORKSPACES_PER_PART)).map((part, i) => (
        <WorkspacePart key={i} workspaces={part} onChoose={onChoose} />
      ))}
      {shown < workspaces.length && <div ref={end} aria-hidden className="h-px" />}
    </div>
  )
}
