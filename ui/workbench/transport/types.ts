// The records that cross from the send flow to a transport and back.

/** The argument of the back end's `execute_request`. */
export interface RequestConfig {
  method: string
  url: string
  headers: Record<string, string>
  body?: string
  /** Milliseconds; only present when a limit applies. */
  timeout?: number
}

/**
 * What the send flow hands a transport: a `RequestConfig`, except that a
 * form-data body is still a form object, which each transport encodes its
 * own way.
 */
export interface WireRequest extends Omit<RequestConfig, 'body'> {
  body?: string | FormData
}

/** The answer of a send; status 0 with `error` when the transfer failed. */
export interface RequestResponse {
  status: number
  statusText: string
  headers: Record<string, string>
  body: string
  /** Bytes of `body` in UTF-8 (of the raw body when `isBinary`). */
  size: number
  /** Milliseconds. */
  duration: number
  error?: string
  /** Browser transport only: `body` is the Base64 of the raw bytes. */
  isBinary?: true
  binaryContentType?: string
  /** Browser transport only: the body was not read, `body` holds the notice. */
  truncated?: true
  transferSize?: number
  /**
   * Desktop shell only: the body is held by the back end under this handle
   * and `body` is empty; it is read as bytes (`held-body.ts`). `size` is
   * then the held body's byte count.
   */
  bodyHandle?: string
}

export interface RequestTransport {
  execute(request: WireRequest): Promise<RequestResponse>
}
