// Response bodies that the desktop shell holds natively. The window's send
// answers the response head with a handle; the body itself is read as
// bytes from the shell's private scheme, by the body worker where it can
// run, so that a body of many megabytes never crosses the page's thread as
// one JSON string.
import { heldAddress } from '../../shell/ipc/transport/wire'

/** The address of the body held under `handle`. */
export function heldBodyUrl(handle: string, origin: string = typeof location === 'undefined' ? '' : location.origin): string {
  return heldAddress(handle, origin)
}

/** A held body comes in parts of about this many bytes, a few fetched side by side. */
export const HELD_PART_BYTES = 4 * 1024 * 1024
const SIDE_BY_SIDE = 4
const MAX_PARTS = 4096

/** How many parts a held body of `bytes` is read in. */
export function heldParts(bytes: number): number {
  return Math.min(MAX_PARTS, Math.max(1, Math.ceil(bytes / HELD_PART_BYTES)))
}

async function readBytes(url: string, fetchFn: typeof fetch): Promise<Uint8Array> {
  const response = await fetchFn(url)
  if (!response.ok) throw new Error((await response.text()) || `The response body could not be read (status ${response.status})`)
  return new Uint8Array(await response.arrayBuffer())
}

/**
 * Reads a held body as text (UTF-8, as the back end holds it), in `parts`
 * parts: WebKit hands one answer of the private scheme over in small
 * pieces, one turn of the window's loop each, so a large body is read
 * faster as several answers at once. The parts are joined as bytes and
 * decoded once. A body that is no longer held rejects with the shell's
 * message.
 */
export async function readHeldBody(url: string, parts = 1, fetchFn: typeof fetch = fetch): Promise<string> {
  if (parts <= 1) return new TextDecoder().decode(await readBytes(url, fetchFn))
  const chunks: Uint8Array[] = new Array(parts)
  let next = 0
  const lane = async () => {
    while (next < parts) {
      const i = next++
      chunks[i] = await readBytes(`${url}/${i}/${parts}`, fetchFn)
    }
  }
  await Promise.all(Array.from({ length: Math.min(SIDE_BY_SIDE, parts) }, lane))
  const whole = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0))
  let at = 0
  for (let i = 0; i < parts; i++) {
    whole.set(chunks[i], at)
    at += chunks[i].length
    chunks[i] = new Uint8Array(0)
  }
  return new TextDecoder().decode(whole)
}
