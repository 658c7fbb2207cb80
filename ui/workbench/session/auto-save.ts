// Saves the edited request 500 ms after the last edit. When the edited
// request changes, or the frame unmounts, with a save pending, the pending
// save is written at once with that request's id and its last values, so no
// edit is lost by switching tabs.
//
// The interface's one saver does the holding and writing (`shell/lib/saver`):
// a save that fails leaves its values unsaved, the failure is reported, and
// the next save of any kind (the next edit's timer, a switch of request, the
// save shortcut) writes them again.
import type { UpdateRequestData } from '../../shell/data/types'
import { storedFields, type EditableFields } from '../../shell/lib/request-fields'
import { createSaver } from '../../shell/lib/saver'

export const AUTO_SAVE_MS = 500

export interface AutoSaverHooks {
  /** Writes one request's eight fields; rejects with the store's failure. */
  save: (id: string, data: UpdateRequestData) => Promise<void>
  /** Told of every failed write. */
  onFailure: (error: unknown) => void
  /** Told after a write succeeded. */
  onSaved?: () => void
}

export interface AutoSaver {
  /** Records a user edit of request `id`: `values` are the eight fields after it. Restarts the timer. */
  edit(id: string, values: EditableFields): void
  /** Writes every unsaved edit now; the timer is cancelled. Resolves when those writes are answered (failed ones included). */
  flush(): Promise<void>
  /** Whether request `id` has values that no successful write holds yet. */
  isUnsaved(id: string): boolean
  /** Whether any edit waits to be written (a failed one included). */
  waiting(): boolean
}

/** The saver of the frame; works without React, on the page's timers. */
export function createAutoSaver(hooks: AutoSaverHooks): AutoSaver {
  // Each edit carries all eight fields, so the newest replaces what is held.
  const saver = createSaver<EditableFields>({
    delayMs: AUTO_SAVE_MS,
    save: (id, values) => hooks.save(id, storedFields(values)),
    onFailure: hooks.onFailure,
    onSaved: hooks.onSaved,
  })
  return {
    edit: saver.edit,
    flush: saver.flush,
    isUnsaved: (id) => saver.unsaved(id) !== undefined,
    waiting: saver.waiting,
  }
}
