// Keeps large response bodies off the page's thread: parsing, tree layout
// and search run here, and the page asks only for the rows it draws.
import { BodyCore } from './body-core'

interface Call {
  id: number
  doc: number
  method: string
  args: unknown[]
}

const docs = new Map<number, BodyCore>()
const prepared = new WeakSet<BodyCore>()
const scope = self as unknown as { onmessage: ((e: MessageEvent<Call>) => void) | null; postMessage(m: unknown): void }

scope.onmessage = (e) => {
  const { id, doc, method, args } = e.data
  try {
    if (method === 'open') {
      const core = new BodyCore(args[0] as string)
      docs.set(doc, core)
      scope.postMessage({ id, result: core.info() })
      return
    }
    if (method === 'close') {
      docs.delete(doc)
      return
    }
    const core = docs.get(doc)
    if (!core) throw new Error('The body is no longer open')
    const fn = (core as unknown as Record<string, (...a: unknown[]) => unknown>)[method]
    scope.postMessage({ id, result: fn.apply(core, args) })
    // Once the first rows are out, work out the search text while the user
    // reads them, so that the first search only scans.
    if (method.endsWith('Slice') && !prepared.has(core)) {
      prepared.add(core)
      setTimeout(() => {
        if (docs.get(doc) === core) core.prepareSearch()
      }, 0)
    }
  } catch (err) {
    scope.postMessage({ id, error: err instanceof Error ? err.message : String(err) })
  }
}
