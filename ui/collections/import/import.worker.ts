// Reads, parses and converts an imported file away from the page's thread:
// a document of many megabytes takes seconds to parse, and the window must
// keep painting meanwhile. The same goes for the desktop store's
// extraction, which the worker reads as bytes from the shell.
//
// A file's preview is posted on its own first, and the converted
// collections only when the page asks for them: copying the collections of
// a large document to the page takes longer than the preview's drawing, and
// would otherwise stand between the conversion and the preview.
import { convertFile } from './convert'
import { proposedWorkspaceName, type ConvertResult, type ImportKind } from './preview'
import { readHeldExtraction, type HeldExtraction } from './held-extraction'

type Job = { id: number; kind: ImportKind; file: File } | { id: number; held: HeldExtraction } | { id: number; take: true }

const scope = self as unknown as { onmessage: ((e: MessageEvent<Job>) => void) | null; postMessage(m: unknown): void; location: { origin: string } }

// Converted collections whose preview was posted, until the page takes them.
// The dialog asks only for its newest file's, so a new file drops the rest.
const results = new Map<number, ConvertResult>()

scope.onmessage = (e) => {
  const job = e.data
  if ('held' in job) {
    void readHeldExtraction(job.held, scope.location.origin, (message) => scope.postMessage({ id: job.id, ...message }))
    return
  }
  if ('take' in job) {
    const result = results.get(job.id)
    results.delete(job.id)
    scope.postMessage({ id: job.id, result })
    return
  }
  results.clear()
  void convertFile(job.kind, job.file).then((outcome) => {
    if (!outcome.ok) {
      scope.postMessage({ id: job.id, shown: outcome })
      return
    }
    results.set(job.id, outcome.result)
    const workspaceName = proposedWorkspaceName(outcome.result, job.file.name, job.kind)
    scope.postMessage({ id: job.id, shown: { ok: true, preview: outcome.preview, workspaceName } })
  })
}
