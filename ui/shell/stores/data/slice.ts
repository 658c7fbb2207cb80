// What every record slice of the data store is given: the store's own `set`
// and `get`, and the two questions nearly every action asks about the active
// workspace. A listing that completes after the active workspace changed is
// dropped: it would show records of the workspace the user just left.
import type { DataState } from '../data-store'

export interface DataSlice {
  set: (patch: Partial<DataState>) => void
  get: () => DataState
  /** The active workspace's id, or null before one is open. */
  active: () => string | null
  /** Whether `ws` is still the active workspace. */
  stillActive: (ws: string) => boolean
}

export function dataSlice(set: DataSlice['set'], get: DataSlice['get']): DataSlice {
  return {
    set,
    get,
    active: () => get().activeWorkspaceId,
    stillActive: (ws) => get().activeWorkspaceId === ws,
  }
}
