// Response bodies that the desktop shell holds natively. The window's send
// answers the response head with a handle; the body itself is read as
// bytes from the shell's private scheme, by the body worker where it can
// run, so that a body of many megabytes never crosses the page's thread as
// one JSON string.
import { wire } from '../../shell/ipc/transport/wire'

// The shell serves held bodies under its transport prefix on its own origin;
// the development server's pages reach that origin across.
const SHELL_ORIGIN = 'tavelin-app://localhost'
const BODY_PATH = wire.transportPrefix + wire.bodyPath

/** The address of the body held under `handle`. */
export function heldBodyUrl(handle: string, origin: string = typeof location === 'undefined' ? '' : location.origin): string {
  const base = origin.startsWith('tavelin-app:') ? origin : SHELL_ORIGIN
  return base + BODY_PATH + encodeURIComponent(handle)
}

/**
 * Reads a held body as text (UTF-8, as the back end holds it). A body that
 * is no longer held rejects with the shell's message.
 */
export async function readHeldBody(url: string, fetchFn: typeof fetch = fetch): Promise<string> {
  const response = await fetchFn(url)
  if (!response.ok) throw new Error((await response.text()) || `The response body could not be read (status ${response.status})`)
  return new TextDecoder().decode(await response.arrayBuffer())
}
