// Text the desktop shell holds natively under a handle (a desktop-store
// extraction of many megabytes), read as bytes from the shell's private
// scheme. The shell's main loop hands each scheme answer over in small
// pieces, and while it does so the window's frames wait: parts of a
// megabyte, one at a time, leave the loop room for every frame (larger
// parts were slower to read as well as harder on the frames). Only the application's own
// pages and their workers may read it.
import { heldAddress } from '../../shell/ipc/transport/wire'

const PART_BYTES = 1024 * 1024
const MAX_PARTS = 4096

/** The address of the text held under `handle`, from a page or worker of `origin`. */
export function heldTextUrl(handle: string, origin: string): string {
  return heldAddress(handle, origin)
}

async function readPart(url: string): Promise<Uint8Array> {
  const response = await fetch(url)
  if (!response.ok) throw new Error((await response.text()) || `The held text could not be read (status ${response.status})`)
  return new Uint8Array(await response.arrayBuffer())
}

/**
 * The UTF-8 text of `bytes` bytes held under `handle`. The parts are laid
 * side by side in one buffer as they come and the whole decoded once at the
 * end: decoding each part and joining the pieces costs about half as much
 * again, and the joined text parses more slowly. Parts are cut anywhere,
 * which decoding the whole never sees.
 */
export async function readHeldText(handle: string, bytes: number, origin: string): Promise<string> {
  const url = heldTextUrl(handle, origin)
  const parts = Math.min(MAX_PARTS, Math.max(1, Math.ceil(bytes / PART_BYTES)))
  if (parts === 1) return new TextDecoder().decode(await readPart(url))
  let whole = new Uint8Array(Math.max(0, bytes))
  let length = 0
  for (let i = 0; i < parts; i++) {
    const part = await readPart(`${url}/${i}/${parts}`)
    // Should the parts come to more than the count said, the buffer grows
    // rather than losing the rest.
    if (length + part.length > whole.length) {
      const grown = new Uint8Array(Math.max(length + part.length, whole.length * 2))
      grown.set(whole.subarray(0, length))
      whole = grown
    }
    whole.set(part, length)
    length += part.length
  }
  return new TextDecoder().decode(whole.subarray(0, length))
}
