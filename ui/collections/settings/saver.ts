// The collection settings' saver, the interface's one saver
// (`shell/lib/saver`) with partial updates. Edits are held per collection
// and merged (a later value of a field replaces the earlier one, other
// fields stay), so a burst of edits to several fields stores all of them;
// each goes to the collection it was made on. The held edits are written
// 400 ms after the last one, or at once when `flush` is called (the view
// shows another collection, or goes away). A write that fails keeps its
// fields unsaved, and the next save writes them again with whatever was
// edited since: an edit is never dropped.
import type { UpdateCollectionData } from '../../shell/data/types'
import { createSaver } from '../../shell/lib/saver'

/** Quiet time after the last edit before the edits are written. */
export const SAVE_DELAY_MS = 400

/** Writes one collection's partial update; a rejection keeps it unsaved. */
export type SendUpdate = (data: UpdateCollectionData) => unknown

export interface CollectionSaver {
  /** Holds `data` for `collectionId`, to be written through `send` (the latest one given for that collection). */
  edit: (collectionId: string, data: UpdateCollectionData, send: SendUpdate) => void
  /** Writes every held edit now; resolves when the writes are answered. */
  flush: () => Promise<void>
  /** Whether an edit waits to be written (a failed one included). */
  pending: () => boolean
  /** The fields of `collectionId` that no successful write holds yet; undefined when all are saved. */
  unsaved: (collectionId: string) => UpdateCollectionData | undefined
}

export function createCollectionSaver(delayMs = SAVE_DELAY_MS): CollectionSaver {
  const senders = new Map<string, SendUpdate>()
  const saver = createSaver<UpdateCollectionData>({
    delayMs,
    save: async (id, data) => {
      await senders.get(id)?.(data)
    },
    merge: (held, newer) => ({ ...held, ...newer }),
  })
  return {
    edit(collectionId, data, send) {
      senders.set(collectionId, send)
      saver.edit(collectionId, data)
    },
    flush: saver.flush,
    pending: saver.waiting,
    unsaved: saver.unsaved,
  }
}
