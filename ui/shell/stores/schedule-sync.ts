// The debounce from data edits to a sync: one timer for the whole page by
// design, re-armed on every call, so a burst of edits costs one sync.
//
// The data store sits below the sync feature, so it cannot call the sync
// client itself; the sync feature registers what a fired debounce does
// (sync when signed in). Until it does, a fired debounce does nothing.

export const SYNC_DEBOUNCE_MS = 2000

let timer: ReturnType<typeof setTimeout> | null = null
let trigger: (() => void) | null = null

/** Sets what runs when the debounce fires; returns a function that unsets it. */
export function registerSyncTrigger(run: () => void): () => void {
  trigger = run
  return () => {
    if (trigger === run) trigger = null
  }
}

export function scheduleSync(): void {
  if (timer !== null) clearTimeout(timer)
  timer = setTimeout(() => {
    timer = null
    trigger?.()
  }, SYNC_DEBOUNCE_MS)
}
