// Response bodies that the desktop shell holds natively. The window's send
// answers the response head with a handle; the viewer asks the shell's
// index of the body for the rows it draws, through the shell's private
// scheme, so that a body of many megabytes never crosses to the page.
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
