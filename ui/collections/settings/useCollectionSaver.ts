import { useEffect, useRef } from 'react'
import { registerPendingSaves } from '../../shell/lib/pending-saves'
import { createCollectionSaver, type CollectionSaver } from './saver'

/** One saver for the view's life, flushed when the shown collection changes and when the view unmounts. */
export function useCollectionSaver(collectionId: string): CollectionSaver {
  const saver = useRef<CollectionSaver | null>(null)
  saver.current ??= createCollectionSaver()
  const current = saver.current
  useEffect(() => () => current.flush(), [collectionId, current])
  // Leaving the page or closing the window writes the held edits too.
  useEffect(() => registerPendingSaves(current.flush), [current])
  return current
}
