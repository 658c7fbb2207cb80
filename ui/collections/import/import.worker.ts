// Reads, parses and converts an imported file away from the page's thread:
// a document of many megabytes takes seconds to parse, and the window must
// keep painting meanwhile.
import { convertFile } from './convert'
import type { ImportKind } from './preview'

interface Job {
  id: number
  kind: ImportKind
  file: File
}

const scope = self as unknown as { onmessage: ((e: MessageEvent<Job>) => void) | null; postMessage(m: unknown): void }

scope.onmessage = (e) => {
  const { id, kind, file } = e.data
  void convertFile(kind, file).then((outcome) => scope.postMessage({ id, outcome }))
}
