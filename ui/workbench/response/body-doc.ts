// The page's handle on one response body. Small bodies are worked on right
// here; large ones in the body worker, so that parsing a body of tens of
// megabytes never holds the page. A body the desktop shell holds is read
// as bytes by the worker itself and never reaches the page whole. Every call
// answers a promise either way.
import { readHeldBody } from '../transport/held-body'
import { BodyCore, type DocInfo, type LayoutWidth, type TextKind, type TextRow, type TreeRow } from './body-core'

/** A body as text, or the address of a body the shell holds. */
export type BodySource = string | { heldUrl: string }

/** Bodies at least this long (in characters) go to the worker. */
export const WORKER_MIN_LENGTH = 2 * 1024 * 1024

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

  call(doc: number, method: string, args: unknown[]): Promise<unknown> {
    if (this.broken) return Promise.reject(new WorkerLost())
    const id = this.nextId++
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject })
      this.worker.postMessage({ id, doc, method, args })
    })
  }

  close(doc: number) {
    if (!this.broken) this.worker.postMessage({ id: 0, doc, method: 'close', args: [] })
  }
}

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

let nextDoc = 1

export class BodyDoc {
  private core: BodyCore | null = null
  readonly id = nextDoc++
  private source: BodySource
  private pageCore: Promise<BodyCore> | null = null
  private disposed = false
  readonly info: Promise<DocInfo>

  constructor(source: BodySource, useWorker = typeof source !== 'string' || source.length >= WORKER_MIN_LENGTH) {
    this.source = source
    const h = useWorker ? workerHost() : null
    if (!h && typeof source === 'string') {
      this.core = new BodyCore(source)
      this.info = Promise.resolve(this.core.info())
    } else if (!h) {
      this.info = this.onPage().then((core) => core.info())
    } else if (typeof source === 'string') {
      this.info = this.call<DocInfo>('open', [source])
    } else {
      this.info = this.call<DocInfo>('openHeld', [source.heldUrl])
    }
    // A body that cannot be read shows its failure through `info`; calls
    // made meanwhile fail the same way and are not reported twice.
    this.info.catch(() => {})
  }

  /** The body worked on right here; a held body is read first. */
  private onPage(): Promise<BodyCore> {
    if (this.core) return Promise.resolve(this.core)
    const source = this.source
    this.pageCore ??= (typeof source === 'string' ? Promise.resolve(source) : readHeldBody(source.heldUrl)).then((text) => {
      this.core = new BodyCore(text)
      return this.core
    })
    return this.pageCore
  }

  private call<T>(method: string, args: unknown[]): Promise<T> {
    if (this.core) return Promise.resolve(this.invokeOn(this.core, method, args) as T)
    const h = workerHost()
    if (!h) return this.invoke<T>(method, args)
    return (h.call(this.id, method, args) as Promise<T>).catch((err) => {
      // The worker could not run (a page policy, a crash): work on the page.
      if (err instanceof WorkerLost) return this.invoke<T>(method, args)
      throw err
    })
  }

  private async invoke<T>(method: string, args: unknown[]): Promise<T> {
    return this.invokeOn(await this.onPage(), method, args) as T
  }

  private invokeOn(core: BodyCore, method: string, args: unknown[]): unknown {
    if (method === 'open' || method === 'openHeld') return core.info()
    const fn = (core as unknown as Record<string, (...a: unknown[]) => unknown>)[method]
    return fn.apply(core, args)
  }

  treeLayout(w: LayoutWidth) {
    return this.call<number>('treeLayout', [w])
  }
  toggle(line: number, expand?: boolean) {
    return this.call<number>('toggle', [line, expand])
  }
  treeSlice(from: number, to: number) {
    return this.call<TreeRow[]>('treeSlice', [from, to])
  }
  textLayout(kind: TextKind, w: LayoutWidth) {
    return this.call<number>('textLayout', [kind, w])
  }
  textSlice(kind: TextKind, from: number, to: number) {
    return this.call<TextRow[]>('textSlice', [kind, from, to])
  }
  search(query: string) {
    return this.call<number>('search', [query])
  }
  matchRow(k: number) {
    return this.call<number>('matchRow', [k])
  }
  fullText(kind: TextKind) {
    return this.call<string>('text', [kind])
  }

  dispose() {
    if (this.disposed) return
    this.disposed = true
    if (!this.core) host?.close(this.id)
  }
}
