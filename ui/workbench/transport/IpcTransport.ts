// Sends a request through the back end's HTTP executor. Kept in a file of its
// own so that the page loads it only when the first request goes out; it
// reaches the bridge directly so that it shares no chunk with the main script.
import { invoke } from '../../shell/ipc'
import type { CommandName } from '../../shell/data/commands'
import { encodeMultipart, textFields } from './multipart'
import type { RequestConfig, RequestResponse, RequestTransport, WireRequest } from './types'

const EXECUTE: CommandName = 'execute_request'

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
  /** Answers the command's result unchanged; a back-end error rejects with its text. */
  execute(request: WireRequest): Promise<RequestResponse> {
    return invoke<RequestResponse>(EXECUTE, { config: toRequestConfig(request) })
  }
}
