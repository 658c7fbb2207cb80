// The page's handle on one response body. A body the desktop shell holds is
// indexed there, natively, whatever its size, and the page asks the shell
// for the rows it draws: the page never reads such a body itself. A body
// handed over as text (the plain browser's answers, history entries without
// a held body) is worked on by the page's own model (body-core.ts, held to
// the same answers as the native index): right here when small, in the body
// worker when large, so that parsing tens of megabytes never holds the
// page. Every call answers a promise either way.
import { BodyCore, type DocInfo, type LayoutWidth, type TextKind } from './body-core'
import { answerOn, type Answer, type Args, type BodyQuestion, type WorkerCall } from './body-questions'

/** A body as text, or the address and byte count of a body the shell holds. */
export type BodySource = string | { heldUrl: string; bytes: number }

/** Bodies at least this long (in characters) go to the worker. */
export const WORKER_MIN_LENGTH = 2 * 1024 * 1024

/** What the shell's index is asked, over its part of the body path. */
class NativeIndex {
  constructor(private url: string) {}

  private async answer(response: Response): Promise<Response> {
    if (!response.ok) throw new Error((await response.text()) || `The response body could not be read (status ${response.status})`)
    return response
  }

  async ask<Q extends BodyQuestion>(method: Q, args: Args<Q>): Promise<Answer<Q>> {
    const question = encodeURIComponent(JSON.stringify([method, ...args]))
    return (await (await this.answer(await fetch(`${this.url}/ask/${question}`))).json()) as Answer<Q>
  }

  /** The display text (indented JSON) or the body itself, as the shell sends it. */
  async blob(kind: TextKind): Promise<Blob> {
    return (await this.answer(await fetch(kind === 'raw' ? this.url : `${this.url}/display`))).blob()
  }
}

type Pending = { resolve: (v: unknown) => void; reject: (e: unknown) => void }

class WorkerLost extends Error {}

class WorkerHost {
  private worker: Worker
  private pending = new Map<number, Pending>()
  private nextId = 1
  broken = false

  constructor() {
    this.worker = new Worker(new URL('./body.worker.ts', import.meta.url), { type: 'module', name: 'body' })
    this.worker.onmessage = (e: MessageEvent<{ id: number; result?: unknown; error?: string }>) => {
      const p = this.pending.get(e.data.id)
      if (!p) return
      this.pending.delete(e.data.id)
      if (e.data.error !== undefined) p.reject(new Error(e.data.error))
      else p.resolve(e.data.result)
    }
    this.worker.onerror = () => this.fail()
  }

  private fail() {
    this.broken = true
    for (const p of this.pending.values()) p.reject(new WorkerLost())
    this.pending.clear()
    this.worker.terminate()
  }

  call(call: Omit<WorkerCall, 'id'>): Promise<unknown> {
    if (this.broken) return Promise.reject(new WorkerLost())
    const id = this.nextId++
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject })
      this.worker.postMessage({ ...call, id } as WorkerCall)
    })
  }

  close(doc: number) {
    if (!this.broken) this.worker.postMessage({ id: 0, doc, method: 'close', args: [] } satisfies WorkerCall)
  }
}

// One body worker for the page by design: it holds every large body handed over as text.
let host: WorkerHost | null = null
function workerHost(): WorkerHost | null {
  if (host && !host.broken) return host
  if (host?.broken || typeof Worker === 'undefined') return null
  try {
    host = new WorkerHost()
  } catch {
    return null
  }
  return host
}

// Ids of the page's bodies, one sequence for the page as the worker is one.
let nextDoc = 1

export class BodyDoc {
  private core: BodyCore | null = null
  readonly id = nextDoc++
  private text = ''
  private disposed = false
  private native: NativeIndex | null = null
  readonly info: Promise<DocInfo>

  constructor(source: BodySource, useWorker = typeof source === 'string' && source.length >= WORKER_MIN_LENGTH) {
    const h = useWorker ? workerHost() : null
    if (typeof source !== 'string') {
      this.native = new NativeIndex(source.heldUrl)
      this.info = this.native.ask('open', [])
    } else if (!h) {
      this.core = new BodyCore(source)
      this.info = Promise.resolve(this.core.info())
    } else {
      this.text = source
      this.info = h.call({ doc: this.id, method: 'open', args: [source] }).then(
        (info) => info as DocInfo,
        (err) => {
          if (err instanceof WorkerLost) return this.onPage().info()
          throw err
        },
      )
    }
    // A body that cannot be read shows its failure through `info`; calls
    // made meanwhile fail the same way and are not reported twice.
    this.info.catch(() => {})
  }

  /** The body worked on right here, when the worker could not take it. */
  private onPage(): BodyCore {
    this.core ??= new BodyCore(this.text)
    return this.core
  }

  private call<Q extends Exclude<BodyQuestion, 'open'>>(method: Q, args: Args<Q>): Promise<Answer<Q>> {
    if (this.native) return this.askNative(method, args)
    if (this.core) return Promise.resolve(answerOn(this.core, method, args))
    const h = workerHost()
    if (!h) return Promise.resolve(answerOn(this.onPage(), method, args))
    const call = { doc: this.id, method, args } as Omit<WorkerCall, 'id'>
    return (h.call(call) as Promise<Answer<Q>>).catch((err) => {
      // The worker could not run (a page policy, a crash): work on the page.
      if (err instanceof WorkerLost) return answerOn(this.onPage(), method, args)
      throw err
    })
  }

  private async askNative<Q extends Exclude<BodyQuestion, 'open'>>(method: Q, args: Args<Q>): Promise<Answer<Q>> {
    const native = this.native!
    if (method === 'blob') return (await native.blob(args[0] as TextKind)) as Answer<Q>
    if (method === 'text') return (await (await native.blob(args[0] as TextKind)).text()) as Answer<Q>
    // An empty query matches nothing and marks nothing: no need to ask. The
    // index keeps the last query's matches, for the view shows no marks
    // without a query and that query asked again is answered at once.
    if (method === 'search' && args[0] === '') return 0 as Answer<Q>
    // A width of Infinity (nothing wraps) crosses as null, as JSON writes it.
    return native.ask(method, args)
  }

  treeLayout(w: LayoutWidth) {
    return this.call('treeLayout', [w])
  }
  toggle(line: number, expand?: boolean) {
    return this.call('toggle', [line, expand])
  }
  treeSlice(from: number, to: number) {
    return this.call('treeSlice', [from, to])
  }
  textLayout(kind: TextKind, w: LayoutWidth) {
    return this.call('textLayout', [kind, w])
  }
  textSlice(kind: TextKind, from: number, to: number) {
    return this.call('textSlice', [kind, from, to])
  }
  search(query: string) {
    return this.call('search', [query])
  }
  matchRow(k: number) {
    return this.call('matchRow', [k])
  }
  fullText(kind: TextKind) {
    return this.call('text', [kind])
  }
  /** The text as a Blob: for a body in the worker, it crosses to the page without being copied as a string. */
  fullBlob(kind: TextKind) {
    return this.call('blob', [kind])
  }

  dispose() {
    if (this.disposed) return
    this.disposed = true
    if (!this.core && !this.native) host?.close(this.id)
  }
}
