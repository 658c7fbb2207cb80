// The page's side of the import worker. One worker serves every import and
// is started on first use; where workers cannot run (or the worker breaks)
// the conversion runs on the page instead, so an import never fails for it.
import { convertFile, type FileOutcome } from './convert'
import type { ImportKind } from './preview'

let worker: Worker | null = null
let broken = false
let nextId = 1
const pending = new Map<number, (outcome: FileOutcome | null) => void>()

function importWorker(): Worker | null {
  if (worker || broken || typeof Worker === 'undefined') return worker
  try {
    worker = new Worker(new URL('./import.worker.ts', import.meta.url), { type: 'module', name: 'import' })
  } catch {
    broken = true
    return null
  }
  worker.onmessage = (e: MessageEvent<{ id: number; outcome: FileOutcome }>) => {
    const done = pending.get(e.data.id)
    pending.delete(e.data.id)
    done?.(e.data.outcome)
  }
  worker.onerror = () => {
    broken = true
    worker?.terminate()
    worker = null
    for (const done of pending.values()) done(null)
    pending.clear()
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
  return convertFile(kind, file)
}
