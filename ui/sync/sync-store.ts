// Account and sync state. Until the sync client lands this is a stand-in
// with the members the frame reads: signed out, nothing pending, no
// conflicts; `syncNow` does nothing.
import { create } from 'zustand'
import { hasIpcBridge } from '../shell/ipc'
import { DataApi } from '../shell/data/api'
import type { ConflictResolution, SyncConflict } from '../shell/data/types'
import { registerSyncTrigger } from '../shell/stores/schedule-sync'

export interface SyncState {
  isAuthenticated: boolean
  pendingChanges: number
  conflicts: SyncConflict[]
  init: () => Promise<void>
  syncNow: () => Promise<void>
  resolveConflict: (conflictId: string, resolution: ConflictResolution) => Promise<void>
}

export const useSyncStore = create<SyncState>()((set, get) => ({
  isAuthenticated: false,
  pendingChanges: 0,
  conflicts: [],
  init: async () => {},
  syncNow: async () => {},
  resolveConflict: async (conflictId, resolution) => {
    if (!hasIpcBridge()) return
    await DataApi.sync.resolveConflict(conflictId, resolution)
    set({ conflicts: get().conflicts.filter((c) => c.id !== conflictId) })
  },
}))

// A debounced data edit syncs only while signed in; the store is read when
// the debounce fires, not when the edit was made.
registerSyncTrigger(() => {
  const sync = useSyncStore.getState()
  if (sync.isAuthenticated) void sync.syncNow()
})
