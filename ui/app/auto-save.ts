// Saves the edited request 500 ms after the last edit. When the edited
// request changes, or the frame unmounts, with a save pending, the pending
// save is written at once with that request's id and its last values, so no
// edit is lost by switching tabs.
//
// A save that fails leaves its values unsaved: the failure is reported, and
// the next save of any kind (the next edit's timer, a switch of request, the
// save shortcut) writes them again. A save never marks as saved an edit made
// after it started.
import type { UpdateRequestData } from '../shell/data/types'
import type { EditorFields } from '../workbench/useSendRequest'

export const AUTO_SAVE_MS = 500

export function editorFieldsToUpdate(f: EditorFields): UpdateRequestData {
  return {
    method: f.method,
    url: f.url,
    headers: JSON.stringify(f.headers),
    params: JSON.stringify(f.params),
    body: f.body,
    bodyType: f.bodyType,
    auth: JSON.stringify(f.auth),
    preScript: f.preScript,
  }
}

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
  edit(id: string, values: EditorFields): void
  /** Writes every unsaved edit now; the timer is cancelled. Resolves when those writes are answered (failed ones included). */
  flush(): Promise<void>
  /** Whether request `id` has values that no successful write holds yet. */
  isUnsaved(id: string): boolean
}

/** The saver of the frame; works without React, on the page's timers. */
export function createAutoSaver(hooks: AutoSaverHooks): AutoSaver {
  // One entry per request with values not yet written successfully; an entry
  // is replaced, never changed, so a write knows whether it is still current.
  const unsaved = new Map<string, EditorFields>()
  let timer: ReturnType<typeof setTimeout> | null = null

  const cancel = () => {
    if (timer !== null) clearTimeout(timer)
    timer = null
  }

  // The write of each value set under way: a flush in that moment does not
  // send them twice, and waits for the write already started.
  const inFlight = new Map<EditorFields, Promise<void>>()

  const write = (id: string, values: EditorFields): Promise<void> => {
    const running = inFlight.get(values)
    if (running) return running
    const done = hooks.save(id, editorFieldsToUpdate(values)).then(
      () => {
        if (unsaved.get(id) === values) unsaved.delete(id)
        hooks.onSaved?.()
      },
      (error: unknown) => {
        hooks.onFailure(error)
      },
    ).finally(() => inFlight.delete(values))
    inFlight.set(values, done)
    return done
  }

  const flush = async () => {
    cancel()
    await Promise.all([...unsaved].map(([id, values]) => write(id, values)))
  }

  return {
    edit(id, values) {
      unsaved.set(id, values)
      cancel()
      timer = setTimeout(flush, AUTO_SAVE_MS)
    },
    flush,
    isUnsaved: (id) => unsaved.has(id),
  }
}
