// The collection settings' saver. Edits are held per collection and merged
// (a later value of a field replaces the earlier one, other fields stay), so
// a burst of edits to several fields stores all of them; each goes to the
// collection it was made on. The held edits are written 400 ms after the
// last one, or at once when `flush` is called (the view shows another
// collection, or goes away): an edit is never dropped.
import type { UpdateCollectionData } from '../../shell/data/types'

/** Quiet time after the last edit before the edits are written. */
export const SAVE_DELAY_MS = 400

export type SendUpdate = (data: UpdateCollectionData) => void

export interface CollectionSaver {
  /** Holds `data` for `collectionId`, to be written through `send` (the latest one given for that collection). */
  edit: (collectionId: string, data: UpdateCollectionData, send: SendUpdate) => void
  /** Writes every held edit now. */
  flush: () => void
  /** Whether an edit is waiting. */
  pending: () => boolean
}

interface Timers {
  setTimeout: (run: () => void, ms: number) => unknown
  clearTimeout: (handle: unknown) => void
}

const realTimers: Timers = {
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
}

export function createCollectionSaver(delayMs = SAVE_DELAY_MS, timers: Timers = realTimers): CollectionSaver {
  const held = new Map<string, { data: UpdateCollectionData; send: SendUpdate }>()
  let timer: unknown = null

  const flush = () => {
    if (timer !== null) {
      timers.clearTimeout(timer)
      timer = null
    }
    const due = [...held.values()]
    held.clear()
    for (const { data, send } of due) send(data)
  }

  return {
    edit(collectionId, data, send) {
      const before = held.get(collectionId)
      held.set(collectionId, { data: { ...before?.data, ...data }, send })
      if (timer !== null) timers.clearTimeout(timer)
      timer = timers.setTimeout(flush, delayMs)
    },
    flush,
    pending: () => held.size > 0,
  }
}
