// What the page transport shares with the native side of the bridge: the
// sizes, prefixes and names are read from the one file the native build
// turns into its header, so neither side can hold a value of its own.
import shared from '../../../../src/shell/wire.json'

export const wire: Readonly<typeof shared> = Object.freeze({ ...shared })

/**
 * The address of what the shell holds under `handle` (a response body, an
 * extracted text), from a page or worker of `origin`. The shell serves it
 * on the application's own origin, which the development server's pages
 * reach across.
 */
export function heldAddress(handle: string, origin: string): string {
  const base = origin.startsWith(wire.appOrigin.slice(0, wire.appOrigin.indexOf(':') + 1)) ? origin : wire.appOrigin
  return base + wire.transportPrefix + wire.bodyPath + encodeURIComponent(handle)
}

/** The shell's values for one window, placed in front of the scripts. */
export interface BridgeOptions {
  /** The application's own origins ("scheme://host", the development server's). */
  origins: string[]
  /** Absolute address of the bridge's path prefix on the private scheme. */
  transportBase: string
}

/** The object the page transport places on the window under `wire.bridgeProperty`. */
export interface PageBridge {
  /**
   * Calls a command; resolves with its JSON result or rejects with a plain
   * text. Channels found in `args` are released when the call settles,
   * unless `keepChannels` is set. With `jsonText`, `args` are the UTF-8
   * bytes of the arguments' JSON text, sent as they are (no channels).
   */
  invoke(cmd: string, args: unknown, options?: { keepChannels?: boolean; jsonText?: boolean }): Promise<unknown>
  readonly channelPrefix: string
  registerChannel(onMessage: (message: unknown) => void): number
  unregisterChannel(id: number): void
  hasChannel(id: number): boolean
}

/**
 * The type of the event on the window's document through which the page
 * transport hands a message (the event's detail, a text) to the relay.
 * The event is cancelable: the relay cancels it when it refuses the
 * message, and the call then fails at once with RELAY_REFUSED.
 */
export const RELAY_EVENT = '__tavelinIpc'

/** What a call that the relay refused fails with. */
export const RELAY_REFUSED =
  'The call was not sent: the window holds a frame, or has held one that may share its origin; restart Tavelin to send again'
