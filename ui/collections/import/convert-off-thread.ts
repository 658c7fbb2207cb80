// The page's side of the import worker. One worker serves every import and
// is started on first use; where workers cannot run (or the worker breaks)
// the conversion runs on the page instead, so an import never fails for it.
import { convertFile } from './convert'
import { afterPaint } from '../../shell/lib/frames'
import { proposedWorkspaceName, type ConvertResult, type ImportKind, type ImportPreview } from './preview'
import type { ExtractionMessage, HeldExtraction } from './held-extraction'
import type { ImportedCollection } from '../../shell/lib/collection-types'

/**
 * A chosen file as the dialog first learns of it: what the preview shows,
 * and how to have the converted collections. The worker copies them to the
 * page only when `result` is first called: the dialog asks once the preview
 * has painted, so that the copy does not hold up that frame.
 */
export type PreviewOutcome =
  | { ok: true; preview: ImportPreview; workspaceName: string; result: () => Promise<ConvertResult> }
  /** `error` is the text the dialog shows. */
  | { ok: false; error: string }

type Shown = { ok: true; preview: ImportPreview; workspaceName: string } | { ok: false; error: string }
type WorkerMessage = { id: number; shown: Shown } | { id: number; result: ConvertResult | undefined } | ({ id: number } & ExtractionMessage)

// One worker and one sequence of job ids for the page, by design (see above).
let worker: Worker | null = null
let broken = false
let nextId = 1
const pending = new Map<number, (shown: Shown | null) => void>()
// Collections asked of the worker: each hears them, or null when the worker broke.
const results = new Map<number, (result: ConvertResult | null) => void>()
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
  worker.onmessage = (e: MessageEvent<WorkerMessage>) => {
    const data = e.data
    if ('shown' in data) {
      const done = pending.get(data.id)
      pending.delete(data.id)
      done?.(data.shown)
    } else if ('result' in data) {
      const done = results.get(data.id)
      results.delete(data.id)
      done?.(data.result ?? null)
    } else {
      extractions.get(data.id)?.(data)
    }
  }
  worker.onerror = () => {
    broken = true
    worker?.terminate()
    worker = null
    for (const done of pending.values()) done(null)
    pending.clear()
    for (const done of results.values()) done(null)
    results.clear()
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

/** The conversion on the page, for when there is no worker. */
async function convertOnPage(kind: ImportKind, file: File): Promise<PreviewOutcome> {
  const outcome = await convertFile(kind, file)
  if (!outcome.ok) return outcome
  const result = Promise.resolve(outcome.result)
  return { ok: true, preview: outcome.preview, workspaceName: proposedWorkspaceName(outcome.result, file.name, kind), result: () => result }
}

/** Takes the converted collections of the worker's job `id` on the first call; later calls share that taking. */
function takeResult(w: Worker, id: number, kind: ImportKind, file: File): () => Promise<ConvertResult> {
  let taking: Promise<ConvertResult> | null = null
  return () => {
    taking ??= new Promise<ConvertResult | null>((resolve) => {
      if (broken) {
        resolve(null)
        return
      }
      results.set(id, resolve)
      try {
        w.postMessage({ id, take: true })
      } catch {
        results.delete(id)
        resolve(null)
      }
    }).then(async (result) => {
      // Where the worker broke meanwhile, the page converts the file again.
      if (result) return result
      const outcome = await convertFile(kind, file)
      if (!outcome.ok) throw new Error(outcome.error)
      return outcome.result
    })
    return taking
  }
}

/** Reads and converts a chosen file; never rejects (its `result` rejects only where a second reading fails). */
export async function convertOffThread(kind: ImportKind, file: File): Promise<PreviewOutcome> {
  const w = importWorker()
  if (w) {
    const id = nextId++
    const shown = await new Promise<Shown | null>((resolve) => {
      pending.set(id, resolve)
      try {
        w.postMessage({ id, kind, file })
      } catch {
        pending.delete(id)
        resolve(null)
      }
    })
    if (shown) return shown.ok ? { ...shown, result: takeResult(w, id, kind, file) } : shown
  }
  // On the page the conversion holds the thread: let "Parsing..." show first.
  await afterPaint()
  return convertOnPage(kind, file)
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
