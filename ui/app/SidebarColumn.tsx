// The sidebar in its resizable container, and the vertical handle beside it.
// The width lives here, so a drag re-renders this column only.
import { useEffect, useState } from 'react'
import { useDataStore } from '../shell/stores/data-store'
import { useTabStore } from '../shell/stores/tab-store'
import { Sidebar } from '../collections/Sidebar'
import * as act from './actions'
import { useCollectionTree } from './derived'
import { clamp, startDrag } from './drag'
import { useEditorSession } from '../workbench/session/session-context'
import { useFrame, useFrameStore } from './frame-store'
import { afterNextPaint } from '../shell/lib/frames'

export const SIDEBAR_MIN = 180
export const SIDEBAR_MAX = 500
const SIDEBAR_INITIAL = 260

const tabs = () => useTabStore.getState()
// One identity for the whole run: the sessions section redraws only when
// the sessions change, not with every switch of the active request.
const saveSession = (name: string) => tabs().saveSession(name)
const restoreSession = (id: string) => tabs().restoreSession(id)
const deleteSession = (id: string) => tabs().deleteSession(id)
const renameSession = (id: string, name: string) => tabs().renameSession(id, name)
const duplicateSession = (id: string, name: string) => tabs().duplicateSession(id, name)

// The edited request as the sidebar marks it: a frame after it changes. A
// tab switch redraws the tab bar and the editor at the top of the window;
// the sidebar's rows lie far below, and drawn in the same frame the engine
// repaints the whole span between them in one piece. Read from the session
// rather than through a render, so the switch's own frame does not render
// the sidebar either.
function useEditedIdAfterPaint(): string | null {
  const { session } = useEditorSession()
  const [shown, setShown] = useState(() => session.edited().id)
  useEffect(() => {
    // One wait at a time, reading the session when it ends: switches in
    // quick succession never hold the mark back more than a frame.
    let cancel: (() => void) | null = null
    const follow = () => {
      cancel ??= afterNextPaint(() => {
        cancel = null
        setShown(session.edited().id)
      })
    }
    follow()
    const stop = session.subscribe(follow)
    return () => {
      stop()
      cancel?.()
    }
  }, [session])
  return shown
}

export function SidebarColumn() {
  const frame = useFrameStore()
  const tree = useCollectionTree()
  const editedRequestId = useEditedIdAfterPaint()
  const selectedCollectionId = useDataStore((s) => s.selectedCollectionId)
  const sessions = useTabStore((s) => s.savedSessions)
  const renameTarget = useFrame((s) => s.renameTarget)
  const [width, setWidth] = useState(SIDEBAR_INITIAL)
  const [dragging, setDragging] = useState(false)

  const onHandle = (e: React.MouseEvent) => {
    e.preventDefault()
    setDragging(true)
    startDrag(
      (m) => setWidth(clamp(m.clientX, SIDEBAR_MIN, SIDEBAR_MAX)),
      () => setDragging(false),
    )
  }

  return (
    <>
      {/* Stretched by the row rather than given a percentage height: a box
          with a percentage height is laid out again whenever the row is,
          and the row is laid out on every change anywhere in the frame. */}
      <div className="flex shrink-0 flex-col border-r bg-sidebar" style={{ width }}>
        <Sidebar
          collections={tree}
          activeRequestId={editedRequestId ?? ''}
          activeCollectionId={selectedCollectionId}
          sessions={sessions}
          onSelectRequest={act.openRequest}
          onSelectCollection={(id) => useDataStore.getState().selectCollection(id)}
          onAddCollection={(parentId) => act.createFolder(frame, parentId)}
          onAddRequest={(collectionId) => act.createRequestIn(frame, collectionId)}
          onDeleteRequest={(id) => act.deleteRequest(frame, id)}
          onRenameRequest={(id, name) => act.renameRequest(frame, id, name)}
          onDuplicateRequest={(id) => act.duplicateRequest(frame, id)}
          onRenameCollection={(id, name) => act.renameCollection(frame, id, name)}
          onMoveCollection={(id, parentId, sortOrder) => act.moveCollection(frame, id, parentId, sortOrder)}
          onDeleteCollection={(id) => act.deleteCollection(frame, tree, id)}
          onImportCollection={() => frame.getState().setDialog('import', true)}
          onExportMcp={(id) => frame.getState().setMcpTarget(id)}
          onSaveSession={saveSession}
          onRestoreSession={restoreSession}
          onDeleteSession={deleteSession}
          onRenameSession={renameSession}
          onDuplicateSession={duplicateSession}
          renameTarget={renameTarget}
        />
      </div>
      <div
        className="resize-handle w-1 shrink-0 cursor-col-resize"
        data-dragging={dragging ? 'true' : undefined}
        onMouseDown={onHandle}
        data-testid="sidebar-handle"
      />
    </>
  )
}
