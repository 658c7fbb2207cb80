// How every request to the sync server goes out.
//
// The answers carry the user's records and the requests carry the sign-in
// token, so none of them may be kept by the web view: `no-store` keeps them
// out of its disk cache whatever cache headers the server sends (a server
// answering with `Vary: Authorization` would otherwise have the bearer
// header written into a cache file). A redirect is never followed: a 307
// or 308 would send the same body, with the token and the records' stored
// secrets, to whatever host it names; it fails the request instead.

/** One request to the sync server: JSON `body` text when given, the token when given. */
export function serverRequest(
  url: string,
  method: 'GET' | 'POST',
  token: string | null,
  body?: string,
  signal?: AbortSignal,
): Promise<Response> {
  const headers: Record<string, string> = {}
  if (body !== undefined) headers['Content-Type'] = 'application/json'
  if (token) headers.Authorization = `Bearer ${token}`
  return fetch(url, { method, headers, body, cache: 'no-store', redirect: 'error', credentials: 'omit', signal })
}

/**
 * How long a sync request may go without a byte arriving, and how long it
 * may take in all (a pull of tens of megabytes on a slow line included).
 * A server that stops sending would otherwise hold the cycle, and every
 * later one, for good. Tests shorten them.
 */
export const syncDeadlines = { stallMs: 30_000, totalMs: 10 * 60_000 }

/**
 * The deadlines of one request. `signal` goes to `fetch`; `touch` is called
 * whenever part of the answer arrives. When a deadline passes, or `outer`
 * (the cycle's own signal) is aborted, the request and the reading of its
 * answer fail with `error()`.
 */
export class RequestDeadline {
  readonly #controller = new AbortController()
  #stall: ReturnType<typeof setTimeout> | null = null
  readonly #total: ReturnType<typeof setTimeout>
  #error: Error | null = null
  readonly #outer: AbortSignal
  readonly #onOuter = () => this.#expire(new Error('Sync stopped'))
  #fail: (error: Error) => void = () => {}
  /**
   * Rejects once a deadline passes. Reads of the answer race it: an
   * aborted fetch does not always end a read already waiting for bytes.
   */
  readonly expired: Promise<never>

  constructor(outer: AbortSignal) {
    this.#outer = outer
    this.expired = new Promise<never>((_, reject) => (this.#fail = reject))
    this.expired.catch(() => {})
    this.#total = setTimeout(
      () => this.#expire(new Error(`The sync server took more than ${Math.round(syncDeadlines.totalMs / 1000)} s to answer`)),
      syncDeadlines.totalMs,
    )
    if (outer.aborted) this.#onOuter()
    else outer.addEventListener('abort', this.#onOuter)
    this.touch()
  }

  get signal(): AbortSignal {
    return this.#controller.signal
  }

  /** Part of the answer arrived: the stall deadline starts again. */
  touch(): void {
    if (this.#error) return
    if (this.#stall !== null) clearTimeout(this.#stall)
    this.#stall = setTimeout(
      () => this.#expire(new Error(`The sync server sent nothing for ${Math.round(syncDeadlines.stallMs / 1000)} s`)),
      syncDeadlines.stallMs,
    )
  }

  /** `reading`, unless a deadline passes first. */
  race<T>(reading: Promise<T>): Promise<T> {
    return Promise.race([reading, this.expired])
  }

  /** The failure to report once a deadline passed, else `reason` itself. */
  error(reason: unknown): unknown {
    return this.#error ?? reason
  }

  end(): void {
    if (this.#stall !== null) clearTimeout(this.#stall)
    this.#stall = null
    clearTimeout(this.#total)
    this.#outer.removeEventListener('abort', this.#onOuter)
  }

  #expire(error: Error) {
    if (this.#error) return
    this.#error = error
    this.end()
    this.#controller.abort(error)
    this.#fail(error)
  }
}
