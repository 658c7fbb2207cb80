// The workspace list of the API-key path. An account may hold thousands of
// workspaces, and drawing a row costs the window far more than the data
// does: the list is the kit's virtual list, so only the rows in view are
// mounted. Every row has one height (a name line and a type line, each cut
// to one line with the whole name in its title), which is what lets the
// list place any row without measuring the others.
import { memo, useRef, useState } from 'react'
import type { PostmanWorkspace } from '../../shell/data/types'
import { useVirtualList } from '../../shell/lib/virtual-list'

/** A row's height, the 4 px gap to the next included. */
export const WORKSPACE_ROW_HEIGHT = 56
/** The box shows at most this many pixels (its max-h-[300px]). */
const VIEW_HEIGHT = 300

const WorkspaceRow = memo(function WorkspaceRow(props: { workspace: PostmanWorkspace; top: number; onChoose: (w: PostmanWorkspace) => void }) {
  const w = props.workspace
  return (
    <button
      type="button"
      title={w.name}
      className="absolute right-0 left-0 overflow-hidden rounded-md border px-3 py-2 text-left text-sm hover:bg-accent"
      style={{ top: props.top, height: WORKSPACE_ROW_HEIGHT - 4 }}
      onClick={() => props.onChoose(w)}
    >
      <div className="truncate">{w.name}</div>
      {w.type && <div className="truncate text-xs text-muted-foreground">{w.type}</div>}
    </button>
  )
})

export function WorkspaceList(props: { workspaces: PostmanWorkspace[]; onChoose: (w: PostmanWorkspace) => void }) {
  const { workspaces } = props
  // The rows keep one callback, so that a new one from the parent draws none of them again.
  const choose = useRef(props.onChoose)
  choose.current = props.onChoose
  const [onChoose] = useState(() => (w: PostmanWorkspace) => choose.current(w))
  const list = useVirtualList({ count: workspaces.length, rowHeight: WORKSPACE_ROW_HEIGHT, overscan: 3, scroller: 'own', fallbackHeight: () => VIEW_HEIGHT })
  return (
    <div ref={list.ref} className="relative max-h-[300px] overflow-y-auto" data-testid="onboarding-workspaces">
      <div style={{ height: Math.max(0, list.contentHeight - 4) }} />
      {workspaces.slice(list.first, list.last).map((w, i) => (
        <WorkspaceRow key={w.id} workspace={w} top={list.rowTop(list.first + i)} onChoose={onChoose} />
      ))}
    </div>
  )
}
