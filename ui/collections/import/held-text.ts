// Text the desktop shell holds natively under a handle (a desktop-store
// extraction of many megabytes), read as bytes from the shell's private
// scheme. The shell's main loop hands each scheme answer over in small
// pieces, and while it does so the window's frames wait: parts of a
// megabyte, one at a time and each decoded before the next is asked for,
// leave the loop room for every frame. Only the application's own
// pages and their workers may read it.
import { wire } from '../../shell/ipc/transport/wire'

const SHELL_ORIGIN = 'tavelin-app://localhost'
const PART_BYTES = 1024 * 1024
const MAX_PARTS = 4096

/** The address of the text held under `handle`, from a page or worker of `origin`. */
export function heldTextUrl(handle: string, origin: string): string {
  const base = origin.startsWith('tavelin-app:') ? origin : SHELL_ORIGIN
  return base + wire.transportPrefix + wire.bodyPath + encodeURIComponent(handle)
}

async function readPart(url: string): Promise<Uint8Array> {
  const response = await fetch(url)
  if (!response.ok) throw new Error((await response.text()) || `The held text could not be read (status ${response.status})`)
  return new Uint8Array(await response.arrayBuffer())
}

/** The UTF-8 text of `bytes` bytes held under `handle` (parts are cut anywhere; the decoder joins a letter cut in two). */
export async function readHeldText(handle: string, bytes: number, origin: string): Promise<string> {
  const url = heldTextUrl(handle, origin)
  const parts = Math.min(MAX_PARTS, Math.max(1, Math.ceil(bytes / PART_BYTES)))
  if (parts === 1) return new TextDecoder().decode(await readPart(url))
  const decoder = new TextDecoder()
  const pieces: string[] = []
  for (let i = 0; i < parts; i++) pieces.push(decoder.decode(await readPart(`${url}/${i}/${parts}`), { stream: true }))
  pieces.push(decoder.decode())
  return pieces.join('')
}
