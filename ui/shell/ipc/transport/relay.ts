// The relay between the page transport and the native side.
//
// The shell injects this script at document start into its own script
// world of the top frame; the message handler lives in that world only, so
// neither the page's scripts nor any frame can reach it. The relay forwards
// what the page transport dispatched on the window's document and nothing
// else: nothing a frame sent, and no window message at all.
import { RELAY_EVENT, wire, type BridgeOptions } from './wire'

/** What the relay uses of the window, as seen from the shell's world. */
export interface RelayHost {
  readonly top: unknown
  readonly location: { readonly origin: string }
  /** The window's child frames; the application itself shows none. */
  readonly frames: { readonly length: number }
  readonly webkit: { readonly messageHandlers: Record<string, { postMessage(message: string): void } | undefined> }
  readonly document: { addEventListener(type: string, listener: (event: Event) => void): void }
}

/** Installs the relay on `host` when it is the top frame of one of the application's own origins. */
export function installRelay(host: RelayHost, options: Pick<BridgeOptions, 'origins'>): void {
  if (host.top !== host || !options.origins.includes(host.location.origin)) return
  const handler = host.webkit.messageHandlers[wire.messageHandler]
  if (!handler) return
  // Only scripts that can reach the window's document dispatch on it: its
  // own scripts and those of a same-origin frame; frames of other origins
  // and sandboxed frames cannot. The event is dispatched by script, so it
  // is never a trusted one.
  host.document.addEventListener(RELAY_EVENT, (e) => {
    // While any frame exists, what it dispatched (or had the window
    // dispatch for it) cannot be told apart from the window's own calls.
    if (host.frames.length !== 0) return
    const text: unknown = (e as CustomEvent<unknown>).detail
    if (typeof text !== 'string') return
    handler.postMessage(text)
  })
}
