// The request being edited and its send, shared by the editor, the response
// pane, the status line and the shortcuts. The provider follows the stores
// (which request is edited, its collection chain, the active environment)
// and hands the send flow what it needs; it never reads the edited fields,
// so a keystroke re-renders only the parts that show them.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from 'react'
import type { KeyValueRow } from '../shell/data/types'
import { parseAuth } from '../shell/lib/auth'
import { parseRows } from '../shell/lib/rows'
import { useDataStore } from '../shell/stores/data-store'
import { useTabStore } from '../shell/stores/tab-store'
import { useSyncStore } from '../sync/sync-store'
import { findInheritedAuth, mergeInheritedHeaders, mergeInheritedVariables } from '../collections/inheritance'
import type { ChainCollection } from '../shell/lib/collection-types'
import type { RequestResponse } from '../workbench/transport/types'
import {
  createSendFlow,
  PAGE_SERVICES,
  useSendFlowValue,
  type EditorFields,
  type EditorRequest,
  type HistorySink,
  type SendFlow,
  type SendFlowState,
} from '../workbench/useSendRequest'
import { registerPendingSaves } from '../shell/lib/pending-saves'
import { createAutoSaver } from './auto-save'
import { track, useFrameStore } from './frame-store'

export interface EditorSession {
  flow: SendFlow
  /** The active tab's request; without an active tab the selected request; may be none. */
  editedRequestId: string | null
  /** Whether the edited id names a listed request. */
  hasRecord: boolean
  /** Variables in scope of the edited request. */
  variables: KeyValueRow[]
  /** The editor's URL field, for the focus shortcut. */
  urlRef: RefObject<HTMLInputElement | null>
  /** A user edit of one field: sets it and starts the auto-save. */
  edit: <K extends keyof EditorFields>(key: K, value: EditorFields[K]) => void
  /** Writes the eight fields now and, when signed in, starts a sync. */
  saveNow: () => void
}

const SessionContext = createContext<EditorSession | null>(null)

export function useEditorSession(): EditorSession {
  const session = useContext(SessionContext)
  if (!session) throw new Error('useEditorSession outside the editor session')
  return session
}

/** One value of the editor's state (fields, response, loading flag). */
export function useEditorValue<T>(select: (state: SendFlowState) => T): T {
  return useSendFlowValue(useEditorSession().flow, select)
}

/** The active tab's stored response when set, otherwise the editor's. */
export function useShownResponse(): RequestResponse | null {
  const tabResponse = useTabStore((s) => s.tabs.find((t) => t.id === s.activeTabId)?.response) as RequestResponse | null | undefined
  const editorResponse = useEditorValue((s) => s.response)
  return tabResponse ?? editorResponse
}

// Sends are recorded in the workspace active when the answer arrives.
const STORE_HISTORY: HistorySink = {
  activeWorkspaceId: () => useDataStore.getState().activeWorkspaceId,
  addHistoryEntry: (entry, bodyHandle) => useDataStore.getState().addHistoryEntry(entry, bodyHandle),
}
const NO_ROWS: KeyValueRow[] = []

function fieldsOf(s: SendFlowState): EditorFields {
  const { method, url, headers, params, body, bodyType, auth, preScript } = s
  return { method, url, headers, params, body, bodyType, auth, preScript }
}

export function EditorSessionProvider({ children }: { children: ReactNode }) {
  const frame = useFrameStore()
  const activeTabId = useTabStore((s) => s.activeTabId)
  // Undefined without an active tab; a tab always names a request.
  const activeTabRequest = useTabStore((s) => s.tabs.find((t) => t.id === s.activeTabId)?.requestId)
  const selectedRequestId = useDataStore((s) => s.selectedRequestId)
  const editedRequestId = activeTabRequest !== undefined ? activeTabRequest : selectedRequestId
  const record = useDataStore((s) => (editedRequestId ? (s.requests.find((r) => r.id === editedRequestId) ?? null) : null))
  const collections = useDataStore((s) => s.collections)
  const environments = useDataStore((s) => s.environments)
  const activeEnvironmentId = useDataStore((s) => s.activeEnvironmentId)
  const activeWorkspaceId = useDataStore((s) => s.activeWorkspaceId)

  const initialRequest = useMemo<EditorRequest | null>(
    () =>
      record && {
        id: record.id,
        name: record.name,
        method: record.method,
        url: record.url,
        headers: parseRows(record.headers),
        params: parseRows(record.params),
        body: record.body,
        bodyType: record.bodyType,
        auth: parseAuth(record.auth),
        preScript: record.preScript ?? '',
      },
    [record],
  )
  const chain = useMemo<ChainCollection[]>(
    () => collections.map(({ id, parentId, headers, auth, variables }) => ({ id, parentId, headers, auth, variables })),
    [collections],
  )
  const environmentVariables = useMemo(() => {
    const env = activeEnvironmentId ? environments.find((e) => e.id === activeEnvironmentId) : undefined
    return env ? parseRows(env.variables) : NO_ROWS
  }, [environments, activeEnvironmentId])
  const collectionId = record?.collectionId ?? null
  const variables = useMemo(() => mergeInheritedVariables(collectionId, chain, environmentVariables), [collectionId, chain, environmentVariables])
  const inheritedHeaders = useMemo(() => mergeInheritedHeaders(collectionId, chain), [collectionId, chain])
  const inheritedAuth = useMemo(() => findInheritedAuth(collectionId, chain), [collectionId, chain])

  const [flow] = useState(() => createSendFlow(PAGE_SERVICES))
  flow.setInputs({ variables, inheritedHeaders, inheritedAuth, history: STORE_HISTORY })
  // Before any part below reads the state, so that a newly edited request
  // never renders with the previous one's fields.
  flow.load(initialRequest)

  // Following the active tab: its request becomes the selection.
  useEffect(() => {
    if (activeTabRequest !== undefined) useDataStore.getState().selectRequest(activeTabRequest)
  }, [activeTabId, activeTabRequest])

  useEffect(() => {
    if (editedRequestId) track(frame, 'Loading schemas', useDataStore.getState().loadResponseSchemas(editedRequestId))
  }, [editedRequestId, frame])
  useEffect(() => {
    if (activeWorkspaceId) track(frame, 'Loading error templates', useDataStore.getState().loadErrorTemplates())
  }, [activeWorkspaceId, frame])

  // Auto-save: only user edits start it, never loading another request. A
  // tab whose request is gone has no record and starts none.
  const [saver] = useState(() =>
    createAutoSaver({
      save: (id, patch) => useDataStore.getState().updateRequest(id, patch),
      onFailure: (error) => frame.getState().reportFailure('Save', error),
      onSaved: () => frame.getState().clearFailure('Save'),
    }),
  )
  const saveId = record ? editedRequestId : null
  useEffect(() => () => void saver.flush(), [saveId, saver])
  // Closing the window or leaving the page writes what is still pending.
  useEffect(() => registerPendingSaves(() => saver.flush(), saver.waiting), [saver])

  const edit = useCallback(
    <K extends keyof EditorFields>(key: K, value: EditorFields[K]) => {
      flow.setField(key, value)
      if (saveId) saver.edit(saveId, fieldsOf(flow.getState()))
    },
    [flow, saver, saveId],
  )
  const saveNow = useCallback(() => {
    if (saveId) {
      saver.edit(saveId, fieldsOf(flow.getState()))
      void saver.flush()
    }
    const sync = useSyncStore.getState()
    if (sync.isAuthenticated) void sync.syncNow()
  }, [flow, saver, saveId])

  // Tab loading mark and response: the tab a send started in is the one marked.
  const isLoading = useSendFlowValue(flow, (s) => s.isLoading)
  const response = useSendFlowValue(flow, (s) => s.response)
  const sendTab = useRef<string | null>(null)
  useEffect(() => {
    const tabs = useTabStore.getState()
    if (isLoading) {
      sendTab.current = tabs.activeTabId
      if (sendTab.current) tabs.setTabLoading(sendTab.current, true)
    } else if (sendTab.current) {
      tabs.setTabLoading(sendTab.current, false)
      sendTab.current = null
    }
  }, [isLoading])
  useEffect(() => {
    const tabs = useTabStore.getState()
    if (!response || !tabs.activeTabId) return
    const tab = tabs.tabs.find((t) => t.id === tabs.activeTabId)
    if (tab && tab.response !== response) tabs.setTabResponse(tab.id, response)
  }, [response])

  const urlRef = useRef<HTMLInputElement | null>(null)
  const hasRecord = record !== null
  const session = useMemo<EditorSession>(
    () => ({ flow, editedRequestId, hasRecord, variables, urlRef, edit, saveNow }),
    [flow, editedRequestId, hasRecord, variables, edit, saveNow],
  )
  return <SessionContext.Provider value={session}>{children}</SessionContext.Provider>
}
