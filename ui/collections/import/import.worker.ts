// Reads, parses and converts an imported file away from the page's thread:
// a document of many megabytes takes seconds to parse, and the window must
// keep painting meanwhile. The same goes for the desktop store's
// extraction, which the worker reads as bytes from the shell.
import { convertFile } from './convert'
import type { ImportKind } from './preview'
import { readHeldExtraction, type HeldExtraction } from './held-extraction'

type Job = { id: number; kind: ImportKind; file: File } | { id: number; held: HeldExtraction }

const scope = self as unknown as { onmessage: ((e: MessageEvent<Job>) => void) | null; postMessage(m: unknown): void; location: { origin: string } }

scope.onmessage = (e) => {
  const job = e.data
  if ('held' in job) {
    void readHeldExtraction(job.held, scope.location.origin, (message) => scope.postMessage({ id: job.id, ...message }))
    return
  }
  void convertFile(job.kind, job.file).then((outcome) => scope.postMessage({ id: job.id, outcome }))
}
