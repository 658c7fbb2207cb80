// Response bodies that the desktop shell holds natively. The window's send
// answers the response head with a handle; the viewer asks the shell's
// index of the body for the rows it draws, through the shell's private
// scheme, so that a body of many megabytes never crosses to the page.
import { heldAddress } from '../../shell/ipc/transport/wire'

/** The address of the body held under `handle`. */
export function heldBodyUrl(handle: string, origin: string = typeof location === 'undefined' ? '' : location.origin): string {
  return heldAddress(handle, origin)
}
