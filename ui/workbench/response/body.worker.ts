// Keeps large response bodies handed over as text off the page's thread:
// parsing, tree layout and search run here, and the page asks only for the
// rows it draws. (A body the shell holds is indexed by the shell.)
import { BodyCore } from './body-core'
import { answerOn, type WorkerCall } from './body-questions'
import { errorText } from '../../shell/lib/error-text'

const docs = new Map<number, Promise<BodyCore>>()
const prepared = new WeakSet<BodyCore>()
const scope = self as unknown as { onmessage: ((e: MessageEvent<WorkerCall>) => void) | null; postMessage(m: unknown): void }


async function run(call: WorkerCall): Promise<void> {
  const { id, doc } = call
  if (call.method === 'open') {
    const core = new BodyCore(call.args[0])
    docs.set(doc, Promise.resolve(core))
    scope.postMessage({ id, result: core.info() })
    return
  }
  if (call.method === 'close') {
    docs.delete(doc)
    return
  }
  const opening = docs.get(doc)
  if (!opening) throw new Error('The body is no longer open')
  const core = await opening
  scope.postMessage({ id, result: answerOn(core, call.method, call.args) })
  // Once the first rows are out, work out the search text while the user
  // reads them, so that the first search only scans.
  if ((call.method === 'treeSlice' || call.method === 'textSlice') && !prepared.has(core)) {
    prepared.add(core)
    setTimeout(() => {
      if (docs.get(doc) === opening) core.prepareSearch()
    }, 0)
  }
}

scope.onmessage = (e) => {
  run(e.data).catch((err: unknown) => scope.postMessage({ id: e.data.id, error: errorText(err) }))
}
