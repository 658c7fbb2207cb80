// The frame's own state: which dialog is open, the collection being exported
// or renamed from the palette, and the last failure shown in the status
// line. One store per mounted frame, so it is lost with the page and every
// part of the frame reads only the slice it draws.
import { createContext, useContext } from 'react'
import { createStore, useStore, type StoreApi } from 'zustand'
import type { EnvironmentSelectorHandle } from '../collections/EnvironmentSelector'
import { errorText } from '../shell/lib/error-text'

export type DialogName =
  | 'palette'
  | 'shortcuts'
  | 'import'
  | 'manageWorkspaces'
  | 'settings'
  | 'account'
  | 'syncPanel'
  | 'conflicts'
  | 'onboarding'

/** A failed action as the status line shows it. */
export interface Failure {
  /** The action's name, such as "Save"; a later success of the same action clears it. */
  action: string
  /** "{action} failed: {message}", or another verb in place of "failed". */
  text: string
}

export interface FrameState {
  dialogs: Record<DialogName, boolean>
  /** The collection whose MCP export dialog is open; null while it is closed. */
  mcpTarget: string | null
  /** A rename started from the palette; each new `seq` opens the sidebar's field again. */
  renameTarget: { collectionId: string; seq: number } | null
  failure: Failure | null
  /** The tab the import dialog opens on. */
  importTab: 'postman' | 'openapi'
  /** The top bar's environment selector, for the shortcut and the palette; never changes. */
  environmentSelector: { current: EnvironmentSelectorHandle | null }
  setDialog: (name: DialogName, open: boolean) => void
  setMcpTarget: (collectionId: string | null) => void
  /** Opens the import dialog on `tab`. */
  openImport: (tab: 'postman' | 'openapi') => void
  renameCollection: (collectionId: string) => void
  /** Shows "{action} {verb}: {message}" (verb "failed" by default) until replaced or until the action next succeeds. */
  reportFailure: (action: string, error: unknown, verb?: string) => void
  /** Clears the shown failure when it belongs to `action`. */
  clearFailure: (action: string) => void
}

const CLOSED: Record<DialogName, boolean> = {
  palette: false,
  shortcuts: false,
  import: false,
  manageWorkspaces: false,
  settings: false,
  account: false,
  syncPanel: false,
  conflicts: false,
  onboarding: false,
}

export type FrameStore = StoreApi<FrameState>

export function createFrameStore(): FrameStore {
  return createStore<FrameState>()((set, get) => ({
    dialogs: CLOSED,
    mcpTarget: null,
    renameTarget: null,
    failure: null,
    importTab: 'postman',
    environmentSelector: { current: null },
    setDialog: (name, open) => {
      if (get().dialogs[name] === open) return
      // Closing the import dialog leaves it to open on its first tab next time.
      set(name === 'import' && !open ? { dialogs: { ...get().dialogs, import: false }, importTab: 'postman' } : { dialogs: { ...get().dialogs, [name]: open } })
    },
    setMcpTarget: (mcpTarget) => set({ mcpTarget }),
    openImport: (importTab) => set({ importTab, dialogs: { ...get().dialogs, import: true } }),
    renameCollection: (collectionId) => set((s) => ({ renameTarget: { collectionId, seq: (s.renameTarget?.seq ?? 0) + 1 } })),
    reportFailure: (action, error, verb = 'failed') => {
      set({ failure: { action, text: `${action} ${verb}: ${errorText(error)}` } })
    },
    clearFailure: (action) => {
      if (get().failure?.action === action) set({ failure: null })
    },
  }))
}

export const FrameContext = createContext<FrameStore | null>(null)

/** The mounted frame's store, for actions and reads at the moment of an event. */
export function useFrameStore(): FrameStore {
  const store = useContext(FrameContext)
  if (!store) throw new Error('useFrameStore outside the frame')
  return store
}

/** One slice of the frame's state; the caller re-renders only when it changes. */
export function useFrame<T>(select: (s: FrameState) => T): T {
  return useStore(useFrameStore(), select)
}

/**
 * Starts a store action without waiting for it. A failure is shown as
 * "{action} failed: {message}" (or with `verb` in place of "failed"); a
 * success clears an earlier failure of the same action.
 */
export function track(store: FrameStore, action: string, work: Promise<unknown>, verb = 'failed'): void {
  work.then(
    () => store.getState().clearFailure(action),
    (error: unknown) => store.getState().reportFailure(action, error, verb),
  )
}

/**
 * As `track`, for a caller that also waits for the action: the same promise
 * is handed back, so the caller's own handling of a failure still runs.
 */
export function reported<T>(store: FrameStore, action: string, work: Promise<T>): Promise<T> {
  track(store, action, work)
  return work
}
