// The relay between the page transport and the native side.
//
// The shell injects this script at document start into its own script
// world of the top frame; the message handler lives in that world only, so
// neither the page's scripts nor any frame can reach it. The relay forwards
// what the page transport posted to the window and nothing else: nothing
// another window or a frame sent.
import { RELAY_KEY, wire, type BridgeOptions } from './wire'

/** What the relay uses of the window, as seen from the shell's world. */
export interface RelayHost {
  readonly top: unknown
  readonly location: { readonly origin: string }
  /** The window's child frames; the application itself shows none. */
  readonly frames: { readonly length: number }
  readonly webkit: { readonly messageHandlers: Record<string, { postMessage(message: string): void } | undefined> }
  addEventListener(type: 'message', listener: (event: MessageEvent) => void): void
}

/** Installs the relay on `host` when it is the top frame of one of the application's own origins. */
export function installRelay(host: RelayHost, options: Pick<BridgeOptions, 'origins'>): void {
  if (host.top !== host || !options.origins.includes(host.location.origin)) return
  const handler = host.webkit.messageHandlers[wire.messageHandler]
  if (!handler) return
  const own = [...options.origins]
  host.addEventListener('message', (e) => {
    // Only what the browser delivered: a page script can dispatch a
    // MessageEvent of its own making with any source and origin.
    if (!e.isTrusted || (e.source as unknown) !== host || !own.includes(e.origin)) return
    // Only the window's own scripts: WebKit names the top window as the
    // source of a `top.postMessage` that a same-origin frame bound and
    // scheduled, so while any frame exists its messages cannot be told apart.
    if (host.frames.length !== 0) return
    const data: unknown = e.data
    if (data === null || typeof data !== 'object') return
    const text = (data as Record<string, unknown>)[RELAY_KEY]
    if (typeof text !== 'string') return
    handler.postMessage(text)
  })
}
