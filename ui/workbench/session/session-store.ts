// The editor session: which request is edited, its fields and send, its
// auto-save and the tab marks of a send, in one place that works without
// React. It follows the tab and data stores by itself; the frame hands in
// only what lives above the workbench (inheritance, the history sink, where
// failures are reported, what an explicit save also starts).
import type { AuthConfig, KeyValueRow, UpdateRequestData } from '../../shell/data/types'
import { registerPendingSaves } from '../../shell/lib/pending-saves'
import { editableFields } from '../../shell/lib/request-fields'
import { useDataStore } from '../../shell/stores/data-store'
import { useTabStore } from '../../shell/stores/tab-store'
import type { HistorySink } from '../send/history'
import { createSendFlow, type EditableFields, type SendFlow, type SendServices } from '../send/sendFlow'
import { createAutoSaver } from './auto-save'

/** What the edited request inherits from its collection chain and the active environment. */
export interface SendScope {
  variables: KeyValueRow[]
  inheritedHeaders: KeyValueRow[]
  inheritedAuth: AuthConfig | null
}

export interface EditorSessionPorts {
  services: SendServices
  history: HistorySink
  /** The scope of a request in `collectionId` (null: outside every collection); read when a send starts. */
  scope(collectionId: string | null): SendScope
  /** Writes one request's eight fields; rejects with the store's failure. */
  save(id: string, data: UpdateRequestData): Promise<void>
  onSaveFailure(error: unknown): void
  onSaved(): void
  /** Run after an explicit save (the shortcut), whether or not a request is edited. */
  afterSaveNow(): void
}

/** Which request the editor shows, as the frame's parts read it. */
export interface EditedRequest {
  /** The active tab's request; without an active tab the selected request; may be none. */
  id: string | null
  /** Whether the edited id names a listed request. */
  hasRecord: boolean
  /** The edited request's collection; null outside every collection or without a record. */
  collectionId: string | null
}

export interface EditorSession {
  readonly flow: SendFlow
  edited(): EditedRequest
  /** Tells `listener` when `edited()` changes. */
  subscribe(listener: () => void): () => void
  /** A user edit of one field: sets it and starts the auto-save. */
  edit<K extends keyof EditableFields>(key: K, value: EditableFields[K]): void
  /** Sends the edited request with its current scope. */
  send(): Promise<void>
  /** Writes the eight fields now, then runs `afterSaveNow`. */
  saveNow(): void
  /** Writes every pending edit; resolves when answered. */
  flushSaves(): Promise<void>
  /** Starts following the stores; the returned function stops and writes what is pending. */
  start(): () => void
}

const NONE: EditedRequest = { id: null, hasRecord: false, collectionId: null }

export function createEditorSession(ports: EditorSessionPorts): EditorSession {
  const flow = createSendFlow(ports.services)
  flow.setInputs({ history: ports.history })
  const saver = createAutoSaver({ save: ports.save, onFailure: ports.onSaveFailure, onSaved: ports.onSaved })
  let edited = NONE
  let record: unknown = null
  let followedTabRequest: string | undefined
  // The tab drawn as loading, and the answers already marked.
  let loadingTab: string | null = null
  let answersMarked = 0
  const listeners = new Set<() => void>()
  const saveId = () => (edited.hasRecord ? edited.id : null)

  // Reads the stores; loads a newly edited request into the flow before
  // anything renders it. `quiet` leaves the stores alone (while rendering).
  function follow(quiet: boolean) {
    const tabs = useTabStore.getState()
    const data = useDataStore.getState()
    const tab = tabs.activeTabId === null ? undefined : tabs.tabs.find((t) => t.id === tabs.activeTabId)
    const id = tab !== undefined ? tab.requestId : data.selectedRequestId
    const next = id === null ? null : (data.requests.find((r) => r.id === id) ?? null)
    flow.show(tab?.id ?? null)
    if (next !== record) {
      record = next
      if (next) flow.load({ id: next.id, ...editableFields(next) })
    }
    const now: EditedRequest = { id, hasRecord: next !== null, collectionId: next?.collectionId ?? null }
    if (now.id !== edited.id || now.hasRecord !== edited.hasRecord || now.collectionId !== edited.collectionId) {
      const before = saveId()
      edited = now
      // A switch of request writes the pending edit of the one left.
      if (!quiet && before !== saveId()) void saver.flush()
      if (!quiet) for (const listener of listeners) listener()
    }
    if (quiet) return
    // A load above may have dropped the send under way, without a word.
    markTabs()
    // Following the active tab: its request becomes the selection.
    if (tab?.requestId !== followedTabRequest) {
      followedTabRequest = tab?.requestId
      if (tab && data.selectedRequestId !== tab.requestId) data.selectRequest(tab.requestId)
    }
  }

  // The tab a send started in is drawn as loading while that very send is
  // under way: a send dropped by a switch of request lets go of its tab at
  // once, and the next send marks its own. An answer marks the tab it was
  // kept for, unread when that tab is not the active one.
  function markTabs() {
    const tabs = useTabStore.getState()
    const sendingIn = flow.sendingSlot() ?? null
    if (sendingIn !== loadingTab) {
      const before = loadingTab
      loadingTab = sendingIn
      if (before !== null) tabs.setTabLoading(before, false)
      if (sendingIn !== null) tabs.setTabLoading(sendingIn, true)
    }
    const answer = flow.lastAnswer()
    if (answer.count !== answersMarked) {
      answersMarked = answer.count
      if (answer.slot !== null) tabs.markTabResponse(answer.slot)
    }
  }

  // Answers kept for tabs that are gone are dropped.
  let openTabs = useTabStore.getState().tabs
  function forgetClosed() {
    const { tabs } = useTabStore.getState()
    if (tabs === openTabs) return
    const open = new Set(tabs.map((t) => t.id))
    for (const t of openTabs) if (!open.has(t.id)) flow.forget(t.id)
    openTabs = tabs
  }

  follow(true)

  return {
    flow,
    edited: () => edited,
    subscribe(listener) {
      listeners.add(listener)
      return () => listeners.delete(listener)
    },
    edit(key, value) {
      flow.setField(key, value)
      const id = saveId()
      if (id) saver.edit(id, flow.getState())
    },
    send() {
      flow.setInputs(ports.scope(edited.collectionId))
      return flow.execute()
    },
    saveNow() {
      const id = saveId()
      if (id) {
        saver.edit(id, flow.getState())
        void saver.flush()
      }
      ports.afterSaveNow()
    },
    flushSaves: () => saver.flush(),
    start() {
      const stops = [
        useTabStore.subscribe(() => {
          forgetClosed()
          follow(false)
        }),
        useDataStore.subscribe(() => follow(false)),
        flow.subscribe(markTabs),
        // Closing the window or leaving the page writes what is still pending.
        registerPendingSaves(() => saver.flush(), saver.waiting),
      ]
      follow(false)
      return () => {
        for (const stop of stops) stop()
        void saver.flush()
      }
    },
  }
}
