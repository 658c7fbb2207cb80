// The sync client: the account (account-store.ts) and the sync cycle
// (cycle-store.ts), two stores that meet only through the account's
// session, and the one trigger the rest of the page gives them.
import { registerSyncTrigger } from '../shell/stores/schedule-sync'
import { useAccountStore } from './account-store'
import { useCycleStore } from './cycle-store'

export * from './account-store'
export * from './cycle-store'

/** Runs a sync cycle when signed in (the window's focus, a save, a debounced edit). */
export function syncWhenSignedIn(): void {
  if (useAccountStore.getState().isAuthenticated) void useCycleStore.getState().syncNow()
}

// A debounced data edit syncs only while signed in; the stores are read
// when the debounce fires, not when the edit was made.
registerSyncTrigger(syncWhenSignedIn)

/** Ends every timer and listener and restores the state of a fresh page (tests). */
export function resetSyncClient(): void {
  useCycleStore.getState().reset()
  useAccountStore.getState().reset()
}
