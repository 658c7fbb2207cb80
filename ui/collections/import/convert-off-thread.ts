// The page's side of the import worker. One worker serves every import and
// is started on first use; where workers cannot run (or the worker breaks)
// the conversion runs on the page instead, so an import never fails for it.
import { convertFile, type FileOutcome } from './convert'
import type { ImportKind } from './preview'
import type { ExtractionMessage, HeldExtraction } from './held-extraction'
import type { ImportedCollection } from '../../shell/lib/collection-types'

let worker: Worker | null = null
let broken = false
let nextId = 1
const pending = new Map<number, (outcome: FileOutcome | null) => void>()
// Extractions in the worker: each hears its messages, or null when the worker broke.
const extractions = new Map<number, (message: ExtractionMessage | null) => void>()

function importWorker(): Worker | null {
  if (worker || broken || typeof Worker === 'undefined') return worker
  try {
    worker = new Worker(new URL('./import.worker.ts', import.meta.url), { type: 'module', name: 'import' })
  } catch {
    broken = true
    return null
  }
  worker.onmessage = (e: MessageEvent<{ id: number; outcome: FileOutcome } | ({ id: number } & ExtractionMessage)>) => {
    const data = e.data
    if (!('outcome' in data)) {
      extractions.get(data.id)?.(data)
      return
    }
    const done = pending.get(data.id)
    pending.delete(data.id)
    done?.(data.outcome)
  }
  worker.onerror = () => {
    broken = true
    worker?.terminate()
    worker = null
    for (const done of pending.values()) done(null)
    pending.clear()
    for (const hear of extractions.values()) hear(null)
    extractions.clear()
  }
  return worker
}

/**
 * Starts the worker ahead of its first file: loading its code takes about
 * as long as converting a large file, and the user is still choosing one.
 */
export function prepareImportWorker(): void {
  importWorker()
}

/** Resolves once the browser has painted what was set before the call. */
export function afterPaint(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame === 'undefined') setTimeout(resolve, 0)
    else requestAnimationFrame(() => setTimeout(resolve, 0))
  })
}

/** Reads and converts a chosen file; never rejects. */
export async function convertOffThread(kind: ImportKind, file: File): Promise<FileOutcome> {
  const w = importWorker()
  if (w) {
    const id = nextId++
    const outcome = await new Promise<FileOutcome | null>((resolve) => {
      pending.set(id, resolve)
      try {
        w.postMessage({ id, kind, file })
      } catch {
        pending.delete(id)
        resolve(null)
      }
    })
    if (outcome) return outcome
  }
  // On the page the conversion holds the thread: let "Parsing..." show first.
  await afterPaint()
  return convertFile(kind, file)
}

/**
 * Hands a held extraction to the worker and gathers its messages: the
 * collections in parts, then the rest. Resolves null when there is no
 * worker or it broke on the way (the caller then reads on the page);
 * rejects with the reading's failure text.
 */
export function readHeldExtractionOffThread(held: HeldExtraction): Promise<{ collections: ImportedCollection[]; read: Extract<ExtractionMessage, { read: unknown }>['read'] } | null> {
  const w = importWorker()
  if (!w) return Promise.resolve(null)
  const id = nextId++
  const collections: ImportedCollection[] = []
  return new Promise((resolve, reject) => {
    extractions.set(id, (message) => {
      if (message === null) {
        resolve(null)
      } else if ('collections' in message) {
        for (const c of message.collections) collections.push(c)
        return
      } else if ('failure' in message) {
        reject(message.failure)
      } else {
        resolve({ collections, read: message.read })
      }
      extractions.delete(id)
    })
    try {
      w.postMessage({ id, held })
    } catch {
      extractions.delete(id)
      resolve(null)
    }
  })
}
