// Saves the edited request 500 ms after the last edit. When the edited
// request changes, or the frame unmounts, with a save pending, the pending
// save is written at once with that request's id and its last values, so no
// edit is lost by switching tabs.
import { useCallback, useEffect, useRef } from 'react'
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

interface Pending {
  id: string
  values: EditorFields
  timer: ReturnType<typeof setTimeout>
}

export function useAutoSave(editedRequestId: string | null, save: (id: string, data: UpdateRequestData) => Promise<void>) {
  const pending = useRef<Pending | null>(null)
  const saveRef = useRef(save)
  saveRef.current = save

  const flush = useCallback(() => {
    const p = pending.current
    if (!p) return
    clearTimeout(p.timer)
    pending.current = null
    saveRef.current(p.id, editorFieldsToUpdate(p.values)).catch(() => {})
  }, [])

  useEffect(() => flush, [editedRequestId, flush])

  /** Records a user edit: `values` are the eight fields after it. */
  const recordEdit = useCallback(
    (values: EditorFields) => {
      if (!editedRequestId) return
      if (pending.current && pending.current.id !== editedRequestId) flush()
      if (pending.current) clearTimeout(pending.current.timer)
      pending.current = { id: editedRequestId, values, timer: setTimeout(flush, AUTO_SAVE_MS) }
    },
    [editedRequestId, flush],
  )

  /** The values of the edit still waiting, if any (later edits in the same turn build on them). */
  const pendingValues = useCallback(() => (pending.current?.id === editedRequestId ? pending.current.values : null), [editedRequestId])

  return { recordEdit, pendingValues }
}
