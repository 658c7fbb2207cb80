// The program of the pre-request script worker. It is built as a file of its
// own and served with a policy that allows run-time compilation, which the
// page's policy does not; so it must import nothing at run time, or the
// build would share code between it and the page.
//
// The script runs as the body of a function of `tavelin` and `console`. It
// sees the worker's other globals and may fetch (a token, say), but none of
// the origin's lasting stores, nor the HTTP cache or the cookies that other
// runs and the page share; a script that returns
// a promise is waited for, any other ends when its function returns, and
// the page stops the worker then.
import type { ContextMessage, LogLevel, WorkerMessage } from './types'

type Post = (message: WorkerMessage) => void

// The page keeps 1000 console lines and notes the first one beyond; posting
// more would only queue messages it drops. (The page enforces every limit;
// this one keeps a script that logs in a loop from flooding it.)
const CONSOLE_POSTS = 1001

/** A console argument as text: text as it is, anything else as its JSON text, or empty without one. */
export function argumentText(arg: unknown): string {
  if (typeof arg === 'string') return arg
  try {
    return JSON.stringify(arg) ?? ''
  } catch {
    // Cycles and big integers have no JSON form either.
    return ''
  }
}

/** The message of a thrown value: an error's message, or the value's text form. */
export function thrownText(thrown: unknown): string {
  if (thrown instanceof Error) return thrown.message
  try {
    return String(thrown)
  } catch {
    return Object.prototype.toString.call(thrown)
  }
}

function readContext(data: unknown): ContextMessage {
  const message = (data !== null && typeof data === 'object' ? data : {}) as Partial<Record<keyof ContextMessage, unknown>>
  const request = (message.request !== null && typeof message.request === 'object' ? message.request : {}) as Record<string, unknown>
  // No prototype, so that getVariable('constructor') finds nothing.
  const variables: Record<string, string> = Object.create(null)
  if (message.variables !== null && typeof message.variables === 'object') {
    for (const [k, v] of Object.entries(message.variables)) if (typeof v === 'string') variables[k] = v
  }
  return {
    script: typeof message.script === 'string' ? message.script : '',
    variables,
    request: { url: String(request.url ?? ''), method: String(request.method ?? '') },
  }
}

/** Runs the script of one context message; every outcome is posted. */
export function runScript(data: unknown, post: Post): void | Promise<void> {
  const { script, variables, request } = readContext(data)
  const tavelin = Object.freeze({
    request: Object.freeze({ ...request }),
    setVariable(key: unknown, value: unknown) {
      post({ type: 'setVariable', key: String(key), value: String(value) })
    },
    setHeader(key: unknown, value: unknown) {
      post({ type: 'setHeader', key: String(key), value: String(value) })
    },
    // Reads the context only: what this run set is not seen.
    getVariable(key: unknown): string | undefined {
      const name = String(key)
      return Object.hasOwn(variables, name) ? variables[name] : undefined
    },
  })
  let consolePosts = 0
  const logger = (level: LogLevel) => (...args: unknown[]) => {
    if (consolePosts >= CONSOLE_POSTS) return
    consolePosts++
    post({ type: 'log', level, args: args.map(argumentText) })
  }
  const scriptConsole = Object.freeze({ log: logger('log'), warn: logger('warn'), error: logger('error') })
  const fail = (thrown: unknown) => post({ type: 'error', message: thrownText(thrown) })

  let body: (t: typeof tavelin, c: typeof scriptConsole) => unknown
  try {
    body = new Function('tavelin', 'console', script) as typeof body
  } catch (err) {
    fail(err)
    return
  }
  let returned: unknown
  try {
    returned = body(tavelin, scriptConsole)
  } catch (err) {
    fail(err)
    return
  }
  if (returned !== null && typeof returned === 'object' && typeof (returned as PromiseLike<unknown>).then === 'function') {
    return Promise.resolve(returned).then(() => post({ type: 'done' }), fail)
  }
  post({ type: 'done' })
}

// What outlives a worker: the origin's stores (IndexedDB, the Cache API,
// the origin's private files under navigator.storage), further workers,
// which would bring those stores back in a global of their own, and the web
// view's HTTP cache and cookie jar, which every network call shares. A run
// must find nothing an earlier run left, so the script gets none of the
// stores, and of the network only `fetch`, held to no cache and no cookies
// (`isolatedFetch`). XMLHttpRequest, EventSource and WebSocket go: they
// read and fill the cache or the jar with no way to tell them not to.
const STORE_GLOBALS = [
  'indexedDB', 'caches', 'Worker', 'SharedWorker', 'BroadcastChannel',
  'XMLHttpRequest', 'EventSource', 'WebSocket',
] as const

/** Removes `name` from `target` and every object it inherits from; true when none of them offers it any more. */
function removeEverywhere(target: object, name: string): boolean {
  for (let o: object | null = target; o !== null; o = Object.getPrototypeOf(o)) {
    if (Object.hasOwn(o, name) && !Reflect.deleteProperty(o, name)) {
      // A property that cannot be deleted is hidden behind an own one.
      try {
        Object.defineProperty(target, name, { value: undefined, configurable: false, writable: false })
      } catch {
        return false
      }
      return (target as Record<string, unknown>)[name] === undefined
    }
  }
  return !(name in target)
}

type Fetch = (input: RequestInfo | URL, init?: RequestInit) => Promise<Response>

/**
 * `fetch` that neither reads nor fills the HTTP cache and neither sends nor
 * keeps cookies, whatever the caller's options: the options are read into a
 * request first, and the two that reach shared state are then overridden.
 */
export function isolatedFetch(fetch: Fetch, RequestClass: typeof Request): Fetch {
  return (input, init) => {
    let request: Request
    try {
      request = new RequestClass(new RequestClass(input, init), { cache: 'no-store', credentials: 'omit' })
    } catch (err) {
      return Promise.reject(err)
    }
    return fetch(request)
  }
}

/**
 * Takes the origin's lasting stores out of `scope` before any script runs,
 * and puts `isolatedFetch` in the place of its fetch, on the scope itself
 * and out of reach on every prototype; answers the names it could not
 * remove or replace (none on the engines the program runs on).
 */
export function closeStores(scope: object): string[] {
  const left: string[] = STORE_GLOBALS.filter((name) => !removeEverywhere(scope, name))
  const nav = (scope as { navigator?: object }).navigator
  if (nav && !removeEverywhere(nav, 'storage')) left.push('navigator.storage')
  const { fetch, Request: RequestClass } = scope as { fetch?: Fetch; Request?: typeof Request }
  if (typeof fetch === 'function') {
    const wrapped = typeof RequestClass === 'function' ? isolatedFetch(fetch.bind(scope), RequestClass) : undefined
    const removed = removeEverywhere(scope, 'fetch')
    try {
      if (!removed || wrapped === undefined) throw new Error('fetch stays')
      Object.defineProperty(scope, 'fetch', { value: wrapped, configurable: false, writable: false, enumerable: true })
    } catch {
      left.push('fetch')
    }
  }
  return left
}

interface WorkerScope {
  postMessage(message: unknown): void
  onmessage: ((event: { data: unknown }) => void) | null
}

const scope = globalThis as unknown as WorkerScope & { WorkerGlobalScope?: abstract new () => unknown }
if (typeof scope.WorkerGlobalScope === 'function' && scope instanceof scope.WorkerGlobalScope) {
  // Bound before the script runs, which may replace the global.
  const post = scope.postMessage.bind(scope)
  const left = closeStores(scope)
  scope.onmessage = (event) => {
    scope.onmessage = null
    // A store that stayed open would let this run read what another left.
    if (left.length > 0) post({ type: 'error', message: `Script storage could not be closed: ${left.join(', ')}` })
    else void runScript(event.data, post)
  }
}
