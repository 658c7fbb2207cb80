// Sends a request with the page's own fetch: the transport of a plain
// browser, and the fallback when the command transport cannot be loaded.
import { timedFetch } from '../../shell/lib/deadline'
import { base64OfBytes, utf8Length } from '../../shell/lib/text'
import type { RequestResponse, RequestTransport, WireRequest } from './types'

export interface FetchTransportOptions {
  /** Bodies announced larger than this many bytes are not read. Default 100 MiB. */
  maxResponseSize?: number
}

const DEFAULT_MAX_RESPONSE_SIZE = 100 * 1024 * 1024

// Bodies of these types are kept as bytes (Base64) instead of decoded text.
const BINARY_TYPES = [
  'image/',
  'audio/',
  'video/',
  'application/pdf',
  'application/zip',
  'application/gzip',
  'application/octet-stream',
  'application/x-tar',
  'application/wasm',
]

const megabytes = (bytes: number) => `${(bytes / 1048576).toFixed(1)} MB`

function failure(duration: number, error: string): RequestResponse {
  return { status: 0, statusText: '', headers: {}, body: '', size: 0, duration, error }
}

export class FetchTransport implements RequestTransport {
  private readonly maxResponseSize: number

  constructor(options: FetchTransportOptions = {}) {
    this.maxResponseSize = options.maxResponseSize ?? DEFAULT_MAX_RESPONSE_SIZE
  }

  /** Never rejects: every failure is an answer with status 0 and `error`. */
  async execute(request: WireRequest): Promise<RequestResponse> {
    const start = performance.now()
    const { limit, response: answer } = timedFetch(request)
    try {
      const response = await answer
      const duration = performance.now() - start
      // The time limit covers the response head only.
      limit.clear()
      const headers: Record<string, string> = {}
      response.headers.forEach((value, name) => {
        Object.defineProperty(headers, name, { value, enumerable: true, writable: true, configurable: true })
      })

      const announced = Number.parseInt(response.headers.get('content-length') ?? '', 10)
      const counted = Number.isFinite(announced) && announced >= 0
      if (counted && announced > this.maxResponseSize) {
        void response.body?.cancel().catch(() => {})
        return {
          status: response.status,
          statusText: response.statusText,
          headers,
          body: `Response too large (${megabytes(announced)}). Max allowed: ${megabytes(this.maxResponseSize)}.`,
          size: 0,
          duration,
          truncated: true,
          transferSize: announced,
        }
      }

      const contentType = response.headers.get('content-type') ?? ''
      const lower = contentType.toLowerCase()
      if (BINARY_TYPES.some((prefix) => lower.startsWith(prefix))) {
        const bytes = new Uint8Array(await response.arrayBuffer())
        return {
          status: response.status,
          statusText: response.statusText,
          headers,
          body: base64OfBytes(bytes),
          size: bytes.length,
          duration,
          transferSize: counted ? announced : bytes.length,
          isBinary: true,
          binaryContentType: contentType,
        }
      }
      const body = await response.text()
      const size = utf8Length(body)
      return {
        status: response.status,
        statusText: response.statusText,
        headers,
        body,
        size,
        duration,
        transferSize: counted ? announced : size,
      }
    } catch (err) {
      limit.clear()
      const duration = performance.now() - start
      if (limit.expired()) return failure(duration, `Request timed out after ${request.timeout}ms`)
      if (err instanceof TypeError) return failure(duration, `Network error: ${err.message}`)
      if (err instanceof Error) return failure(duration, err.message)
      return failure(duration, 'An unknown error occurred')
    }
  }
}
