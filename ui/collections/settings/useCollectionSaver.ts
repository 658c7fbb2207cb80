import { useEffect } from 'react'
import { registerPendingSaves } from '../../shell/lib/pending-saves'
import { createCollectionSaver, type CollectionSaver } from './saver'

// One saver for the page, as the request editor has: an edit whose write
// failed as the view went away is still held, and the next save writes it.
let shared: CollectionSaver | null = null

function pageSaver(): CollectionSaver {
  if (shared === null) {
    shared = createCollectionSaver()
    // Leaving the page or closing the window writes the held edits too.
    registerPendingSaves(shared.flush, shared.pending)
  }
  return shared
}

/** The page's collection saver, flushed when the shown collection changes and when the view unmounts. */
export function useCollectionSaver(collectionId: string): CollectionSaver {
  const saver = pageSaver()
  useEffect(() => () => void saver.flush(), [collectionId, saver])
  return saver
}
