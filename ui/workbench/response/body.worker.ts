// Keeps large response bodies handed over as text off the page's thread:
// parsing, tree layout and search run here, and the page asks only for the
// rows it draws. (A body the shell holds is indexed by the shell.)
import { BodyCore, type TextKind } from './body-core'
import { textBlob } from './text-blob'
import { errorText } from '../../shell/lib/error-text'

interface Call {
  id: number
  doc: number
  method: string
  args: unknown[]
}

const docs = new Map<number, Promise<BodyCore>>()
const prepared = new WeakSet<BodyCore>()
const scope = self as unknown as { onmessage: ((e: MessageEvent<Call>) => void) | null; postMessage(m: unknown): void }


async function run({ id, doc, method, args }: Call): Promise<void> {
  if (method === 'open') {
    const core = new BodyCore(args[0] as string)
    docs.set(doc, Promise.resolve(core))
    scope.postMessage({ id, result: core.info() })
    return
  }
  if (method === 'close') {
    docs.delete(doc)
    return
  }
  const opening = docs.get(doc)
  if (!opening) throw new Error('The body is no longer open')
  const core = await opening
  const fn = (core as unknown as Record<string, (...a: unknown[]) => unknown>)[method]
  scope.postMessage({ id, result: method === 'blob' ? textBlob(core, args[0] as TextKind) : fn.apply(core, args) })
  // Once the first rows are out, work out the search text while the user
  // reads them, so that the first search only scans.
  if (method.endsWith('Slice') && !prepared.has(core)) {
    prepared.add(core)
    setTimeout(() => {
      if (docs.get(doc) === opening) core.prepareSearch()
    }, 0)
  }
}

scope.onmessage = (e) => {
  run(e.data).catch((err: unknown) => scope.postMessage({ id: e.data.id, error: errorText(err) }))
}
