// The one inline rename of the tree, shared by collections and requests, so
// at most one item has its field open at a time.
import { useCallback, useRef, useState } from 'react'

export interface InlineRename {
  editingId: string | null
  editingName: string
  start: (id: string, currentName: string) => void
  setName: (text: string) => void
  /** Trims the text; a non-empty result goes to `rename`. The field closes either way. */
  commit: (id: string, isCollection: boolean) => void
  cancel: () => void
}

export function useInlineRename(
  rename: (id: string, name: string, isCollection: boolean) => void,
): InlineRename {
  const [editing, setEditing] = useState<{ id: string | null; name: string }>({ id: null, name: '' })
  // Read by commit, which can run from a blur after the state moved on;
  // every change goes through the callbacks below, which keep it current.
  const current = useRef(editing)

  const close = useCallback(() => {
    current.current = { id: null, name: '' }
    setEditing(current.current)
  }, [])

  const start = useCallback((id: string, name: string) => {
    current.current = { id, name }
    setEditing(current.current)
  }, [])

  const setName = useCallback((name: string) => {
    current.current = { ...current.current, name }
    setEditing(current.current)
  }, [])

  const commit = useCallback(
    (id: string, isCollection: boolean) => {
      if (current.current.id !== id) return
      const name = current.current.name.trim()
      close()
      if (name !== '') rename(id, name, isCollection)
    },
    [close, rename],
  )

  return { editingId: editing.id, editingName: editing.name, start, setName, commit, cancel: close }
}
