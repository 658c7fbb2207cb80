// Picks how requests are sent, once per page. Inside the desktop shell the
// command transport is loaded on first use; in a plain browser, or when that
// load fails, requests go out with the page's own fetch.
import { hasIpcBridge } from '../../shell/ipc'
import { FetchTransport } from './FetchTransport'
import type { RequestTransport } from './types'

export type { RequestTransport } from './types'

export type TransportLoader = () => Promise<RequestTransport>

/** A loader that decides on its first call and answers that transport ever after. */
export function createTransportLoader(
  insideShell: () => boolean,
  loadIpc: () => Promise<RequestTransport>,
): TransportLoader {
  let chosen: Promise<RequestTransport> | null = null
  return () => {
    chosen ??= insideShell()
      ? loadIpc().catch((err: unknown) => {
          console.warn('Falling back to the browser transport:', err)
          return new FetchTransport()
        })
      : Promise.resolve(new FetchTransport())
    return chosen
  }
}

/** The page's one transport. */
export const loadTransport: TransportLoader = createTransportLoader(hasIpcBridge, () =>
  import('./IpcTransport').then((m) => new m.IpcTransport()),
)
