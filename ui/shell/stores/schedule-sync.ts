// The debounce from data edits to a sync: one timer for the whole page,
// re-armed on every call, so a burst of edits costs one sync.
import { useSyncStore } from '../../sync/sync-store'

export const SYNC_DEBOUNCE_MS = 2000

let timer: ReturnType<typeof setTimeout> | null = null

export function scheduleSync(): void {
  if (timer !== null) clearTimeout(timer)
  timer = setTimeout(() => {
    timer = null
    const sync = useSyncStore.getState()
    if (sync.isAuthenticated) void sync.syncNow()
  }, SYNC_DEBOUNCE_MS)
}
