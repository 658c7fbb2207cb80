// The main area beside the sidebar: collection settings while a collection
// is selected, the request editor above the response panel while a request
// is edited, a placeholder otherwise. The editor/response split is its own
// state; each pane reads only what it draws.
import { memo, useCallback, useMemo, useRef, useState } from 'react'
import { Globe } from 'lucide-react'
import { useDataStore } from '../shell/stores/data-store'
import { CollectionSettings } from '../collections/CollectionSettings'
import { RequestEditor } from '../workbench/RequestEditor'
import { ResponsePanel, type ResponsePanelProps } from '../workbench/ResponsePanel'
import { pickFields } from '../shell/lib/request-fields'
import { useEditedRequest, useEditorSession, useEditorValue, useShownResponse } from '../workbench/session/session-context'
import { useEditedVariables } from './FrameEditorSession'
import { reported, track, useFrameStore } from './frame-store'
import { clamp, startDrag } from './drag'

// A stable callback, so the response panel fetches a body only when the
// opened entry changes.
const loadHistoryBody = (id: string) => useDataStore.getState().loadHistoryBody(id)

type SchemaData = Parameters<NonNullable<ResponsePanelProps['onCreateSchema']>>[0]
type TemplateData = Parameters<NonNullable<ResponsePanelProps['onCreateErrorTemplate']>>[0]

const SPLIT_MIN = 0.2
const SPLIT_MAX = 0.8

export function MainArea() {
  const { id: editedRequestId, hasRecord } = useEditedRequest()
  const collectionListed = useDataStore((s) => s.selectedCollectionId !== null && s.collections.some((c) => c.id === s.selectedCollectionId))
  const mainRef = useRef<HTMLDivElement>(null)

  let content
  if (collectionListed) content = <CollectionPane />
  else if (editedRequestId && !hasRecord) {
    content = (
      <div className="flex flex-1 items-center justify-center text-sm text-muted-foreground" data-testid="request-not-found">
        Request not found
      </div>
    )
  } else if (editedRequestId) content = <EditorAndResponse mainRef={mainRef} />
  else {
    content = (
      <div className="flex flex-1 flex-col items-center justify-center gap-2 text-muted-foreground" data-testid="main-placeholder">
        <Globe className="size-12 text-muted-foreground/30" strokeWidth={1} />
        <p className="text-sm">Select a request from the sidebar to open it in a tab</p>
        <p className="text-xs text-muted-foreground/60">Right-click tabs to rename, group, or save sessions</p>
      </div>
    )
  }
  // The area takes its size from the frame's row and lays out on its own: a
  // tab switch changes the URL field (a layout root of its own) and the
  // response pane in the same frame, and two separate roots make the engine
  // lay out and repaint the whole window from the top, sidebar included.
  // Here they share this one root.
  return (
    <div ref={mainRef} className="flex min-w-0 flex-1 flex-col [contain:size_layout]" data-testid="main-area">
      {content}
    </div>
  )
}

function CollectionPane() {
  const frame = useFrameStore()
  const collection = useDataStore((s) => s.collections.find((c) => c.id === s.selectedCollectionId))
  if (!collection) return null
  return (
    <CollectionSettings
      collectionId={collection.id}
      name={collection.name}
      headers={collection.headers}
      auth={collection.auth}
      variables={collection.variables}
      // The settings' saver waits for the answer: a failed save stays unsaved there.
      onUpdate={(patch) => reported(frame, 'Save', useDataStore.getState().updateCollection(collection.id, patch))}
    />
  )
}

function EditorAndResponse({ mainRef }: { mainRef: React.RefObject<HTMLDivElement | null> }) {
  const [split, setSplit] = useState(0.5)
  const [dragging, setDragging] = useState(false)
  const onHandle = (e: React.MouseEvent) => {
    e.preventDefault()
    setDragging(true)
    startDrag(
      (m) => {
        const box = mainRef.current?.getBoundingClientRect()
        if (box && box.height > 0) setSplit(clamp((m.clientY - box.top) / box.height, SPLIT_MIN, SPLIT_MAX))
      },
      () => setDragging(false),
    )
  }
  // The panes share the height by their flex factors rather than by
  // percentages. The response pane contains its size and paint (nothing in
  // it is positioned against the window; its menus open in portals) but not
  // its layout: as a layout root of its own it would be a second root beside
  // the URL field whenever both change in one frame (a switch between a tab
  // with an answer and one without), and the engine then lays out and
  // repaints from the top. Its changes root at the main area instead.
  // The response panel is placed over the whole pane rather than given the
  // pane's height as a percentage: a layout that starts at the main area
  // does not always count the pane's flexed height as definite, and the
  // panel then took the height of its content, a body list's full length,
  // and the list mounted every row.
  return (
    <>
      <div className="scrollbar-thin min-h-0 overflow-auto" style={{ flex: `${split} 1 0px` }}>
        <EditorPane />
      </div>
      <div
        className="resize-handle h-1 shrink-0 cursor-row-resize"
        data-dragging={dragging ? 'true' : undefined}
        onMouseDown={onHandle}
        data-testid="split-handle"
      />
      <div className="scrollbar-thin relative min-h-0 overflow-auto border-t" style={{ flex: `${1 - split} 1 0px`, contain: 'size paint' }}>
        <div className="absolute inset-0 flex flex-col" data-testid="response-pane">
          <ResponsePane />
        </div>
      </div>
    </>
  )
}

/** The request editor; the one part of the frame that re-renders on a keystroke. */
function EditorPane() {
  const { session, urlRef } = useEditorSession()
  const variables = useEditedVariables()
  const state = useEditorValue((s) => s)
  const send = useCallback(() => void session.send(), [session])
  return (
    <RequestEditor
      {...pickFields(state)}
      onFieldChange={session.edit}
      isLoading={state.isLoading}
      onSend={send}
      variables={variables}
      urlInputRef={urlRef}
    />
  )
}

// The pane reads nothing that a switch between two requests without an
// answer changes, and the editor's re-render does not reach it (it takes no
// props), so such a switch leaves the response panel as it is: its
// callbacks keep their identity, and the schema form asks which request is
// edited when it creates, not when it is drawn.
const ResponsePane = memo(function ResponsePane() {
  const frame = useFrameStore()
  const { session } = useEditorSession()
  const response = useShownResponse()
  const isLoading = useEditorValue((s) => s.isLoading)
  const notes = useEditorValue((s) => s.notes)
  const history = useDataStore((s) => s.history)
  const schemas = useDataStore((s) => s.responseSchemas)
  const errorTemplates = useDataStore((s) => s.errorTemplates)
  const ws = useDataStore((s) => s.activeWorkspaceId)
  const clearHistory = useCallback(() => track(frame, 'Clear history', useDataStore.getState().clearHistory()), [frame])
  const deleteSchema = useCallback((id: string) => track(frame, 'Delete', useDataStore.getState().deleteResponseSchema(id)), [frame])
  // The schema list waits for these and shows their failure itself.
  const createSchema = useMemo(
    () =>
      ws
        ? (d: SchemaData) => {
            const requestId = session.edited().id
            return requestId ? useDataStore.getState().createResponseSchema({ requestId, workspaceId: ws, ...d }) : undefined
          }
        : undefined,
    [session, ws],
  )
  const createErrorTemplate = useMemo(
    () => (ws ? (d: TemplateData) => useDataStore.getState().createErrorTemplate({ workspaceId: ws, ...d }) : undefined),
    [ws],
  )
  return (
    <ResponsePanel
      response={response}
      isLoading={isLoading}
      notes={notes}
      history={history}
      onClearHistory={clearHistory}
      onLoadHistoryBody={loadHistoryBody}
      schemas={schemas}
      errorTemplates={errorTemplates}
      onCreateSchema={createSchema}
      onDeleteSchema={deleteSchema}
      onCreateErrorTemplate={createErrorTemplate}
      onCancel={session.flow.cancel}
    />
  )
})
