// The desktop store's extraction as the import worker reads it: the text
// the shell holds, parsed and converted there, and handed to the page in
// messages of a bounded size, so that taking one in never holds up a
// frame.
import type { ImportedCollection } from '../../shell/lib/collection-types'
import { errorText } from '../../shell/lib/error-text'
import { countRequests, readExtraction, type ExtractionRead } from '../onboarding/flows'
import { readHeldText } from './held-text'

/** What the shell answers for a held extraction. */
export interface HeldExtraction {
  handle: string
  bytes: number
}

/** The worker's messages for one extraction: collections in parts, then the rest or the failure. */
export type ExtractionMessage =
  | { collections: ImportedCollection[] }
  | { read: Omit<ExtractionRead, 'collections'> | null }
  | { failure: string }

// Requests per message: a part of this size is taken in well within a frame.
const REQUESTS_PER_MESSAGE = 500

/**
 * Reads and converts the held extraction, sending the collections as they
 * are converted (a few hundred requests a message, so that the page takes
 * them in while the rest is converted), then the rest, or the failure.
 */
export async function readHeldExtraction(held: HeldExtraction, origin: string, send: (m: ExtractionMessage) => void): Promise<void> {
  let part: ImportedCollection[] = []
  let requests = 0
  const flush = () => {
    if (part.length > 0) send({ collections: part })
    part = []
    requests = 0
  }
  let read: ExtractionRead | null
  try {
    const text = await readHeldText(held.handle, held.bytes, origin)
    read = readExtraction(text, (collections) => {
      for (const c of collections) {
        part.push(c)
        requests += countRequests([c]) + 1
        if (requests >= REQUESTS_PER_MESSAGE) flush()
      }
    })
  } catch (reason) {
    send({ failure: errorText(reason) })
    return
  }
  flush()
  send({ read: read ? { stats: read.stats, environments: read.environments, problems: read.problems } : null })
}
