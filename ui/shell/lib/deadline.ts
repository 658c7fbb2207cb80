// A time limit for a fetch: its signal aborts the fetch once the limit
// passes, and `expired` tells a failure caused by that abort from any other.

export interface Deadline {
  signal: AbortSignal
  /** Whether the limit passed (and the signal aborted). */
  expired(): boolean
  /** Ends the limit; what is read after it takes as long as it takes. */
  clear(): void
}

/** A deadline `ms` from now; none (a signal that never aborts) for an absent or non-positive `ms`. */
export function deadline(ms: number | undefined): Deadline {
  const controller = new AbortController()
  let expired = false
  const timer =
    ms !== undefined && ms > 0
      ? setTimeout(() => {
          expired = true
          controller.abort()
        }, ms)
      : undefined
  return {
    signal: controller.signal,
    expired: () => expired,
    clear: () => clearTimeout(timer),
  }
}

/** What the page's own fetch is asked to send. */
export interface TimedRequest {
  url: string
  method: string
  headers?: Record<string, string>
  body?: BodyInit
  /** Milliseconds; none when absent or not positive. */
  timeout?: number
}

/**
 * Sends `request` with the page's fetch under a deadline of its `timeout`.
 * The deadline runs on past the head until the caller clears it, so the
 * caller decides how much of the answer it covers.
 */
export function timedFetch(request: TimedRequest): { limit: Deadline; response: Promise<Response> } {
  const limit = deadline(request.timeout)
  const response = fetch(request.url, { method: request.method, headers: request.headers, body: request.body, signal: limit.signal })
  return { limit, response }
}
