// Sends a request through the back end's HTTP executor. Kept in a file of its
// own so that the page loads it only when the first request goes out; it
// reaches the bridge directly so that it shares no chunk with the main script.
import { invoke } from '../../shell/ipc'
import type { CommandName } from '../../shell/data/commands'
import { encodeMultipart, textFields } from './multipart'
import type { RequestConfig, RequestResponse, RequestTransport, WireRequest } from './types'

// The window's own form of `execute_request`: it answers the head, and the
// body stays with the back end under a handle.
const EXECUTE_HEAD: CommandName = 'execute_request_head'

/** The answer of `execute_request_head`: a response with `bodyHandle` in place of `body`. */
interface ResponseHead extends Omit<RequestResponse, 'body' | 'bodyHandle'> {
  bodyHandle: string | null
}

/** The page's response object for a head: an empty body, and the handle when a body is held. */
export function fromHead(head: ResponseHead): RequestResponse {
  const { bodyHandle, ...rest } = head
  const response: RequestResponse = { ...rest, body: '' }
  if (bodyHandle !== null && bodyHandle !== undefined) response.bodyHandle = bodyHandle
  return response
}

/**
 * The command's argument. The back end takes a text body only, so a form
 * becomes multipart text here, with its Content-Type unless the user set one.
 */
export function toRequestConfig(request: WireRequest): RequestConfig {
  const config: RequestConfig = { method: request.method, url: request.url, headers: { ...request.headers } }
  if (typeof request.body === 'string') {
    config.body = request.body
  } else if (request.body !== undefined) {
    const { body, boundary } = encodeMultipart(textFields(request.body))
    config.body = body
    const typed = Object.keys(config.headers).some((k) => k.toLowerCase() === 'content-type')
    if (!typed) config.headers['Content-Type'] = `multipart/form-data; boundary=${boundary}`
  }
  if (request.timeout !== undefined) config.timeout = request.timeout
  return config
}

export class IpcTransport implements RequestTransport {
  /**
   * Answers the head at once, the body held under `bodyHandle`; a back-end
   * error rejects with its text.
   */
  async execute(request: WireRequest): Promise<RequestResponse> {
    return fromHead(await invoke<ResponseHead>(EXECUTE_HEAD, { config: toRequestConfig(request) }))
  }
}
