// Page side of the desktop shell's command and event bridge.
//
// This module is the only place in the interface that knows how calls reach
// the back end. Outside the desktop shell (a plain browser) `hasIpcBridge()`
// is false and every call rejects.
//
// Contract the rest of the interface relies on:
// - `invoke(cmd, args)` resolves with the command's JSON result, or rejects
//   with the error text itself (a plain string, never an Error object).
// - A `Channel` passed inside `args` receives every message the command
//   sends, in order, before `invoke` settles.
// - `listen(event, handler)` resolves with an unlisten function; handlers get
//   `{ event, id, payload }`.
// - `openUrl(url)` hands a web, mail or telephone address to the system.
//
// The shell's page transport (./transport) defines the bridge object before
// any page script runs; large arguments and answers travel over the private scheme inside
// it, so callers never see a size limit.

import { wire, type PageBridge as Bridge } from './transport/wire'

/** Name of the window property through which the shell exposes its bridge. */
export const BRIDGE_PROPERTY = wire.bridgeProperty

const NO_BRIDGE = 'The desktop shell bridge is not available'

function bridge(): Bridge | undefined {
  if (typeof window === 'undefined') return undefined
  return (window as unknown as Record<string, Bridge | undefined>)[BRIDGE_PROPERTY]
}

export function hasIpcBridge(): boolean {
  return typeof window !== 'undefined' && BRIDGE_PROPERTY in window
}

/** Rejections are always plain strings, whatever went wrong on the way. */
function asText(reason: unknown): string {
  if (typeof reason === 'string') return reason
  if (reason instanceof Error) return reason.message
  return String(reason)
}

/**
 * A stream of messages from one command call. Pass it inside the call's
 * arguments; it is registered with the shell when the arguments are sent and
 * released when the call settles.
 */
export class Channel<T = unknown> {
  onmessage: (message: T) => void = () => {}
  #id: number | undefined

  /** Wire form of the handle, as the back end expects it in arguments. */
  toJSON(): string {
    const b = bridge()
    if (!b) throw 'Channels need the desktop shell'
    if (this.#id === undefined || !b.hasChannel(this.#id)) {
      this.#id = b.registerChannel((message) => this.onmessage(message as T))
    }
    return b.channelPrefix + this.#id
  }

  /** @internal Stops delivery to this channel. */
  close(): void {
    const b = bridge()
    if (b && this.#id !== undefined) b.unregisterChannel(this.#id)
    this.#id = undefined
  }
}

/**
 * Calls a command. `args` is an object of named arguments, or raw bytes
 * (`ArrayBuffer` or a typed array) for commands that take a byte payload.
 */
export async function invoke<T = unknown>(
  cmd: string,
  args: Record<string, unknown> | ArrayBuffer | ArrayBufferView = {},
): Promise<T> {
  const b = bridge()
  if (!b) throw NO_BRIDGE
  try {
    return (await b.invoke(cmd, args)) as T
  } catch (reason) {
    throw asText(reason)
  }
}

/**
 * Calls a command whose arguments' JSON text the caller has written
 * already, as UTF-8 bytes or a list of byte pieces in order (a large
 * argument written in slices, off the call's own task). The command sees the same arguments as from `invoke`.
 */
export async function invokeJsonText<T = unknown>(cmd: string, text: ArrayBuffer | Uint8Array | Uint8Array[]): Promise<T> {
  const b = bridge()
  if (!b) throw NO_BRIDGE
  try {
    return (await b.invoke(cmd, text, { jsonText: true })) as T
  } catch (reason) {
    throw asText(reason)
  }
}

export interface ShellEvent<T> {
  event: string
  id: number
  payload: T
}

export type UnlistenFn = () => void

/** Which listeners an event reaches: every one, or those of one window. */
export type ShellEventTarget = { kind: 'Any' } | { kind: 'Window' | 'Webview' | 'WebviewWindow' | 'AnyLabel'; label: string }

/** Stops the listener `eventId` of `event`. */
export async function unlisten(event: string, eventId: number): Promise<void> {
  await invoke('plugin:event|unlisten', { event, eventId })
}

/**
 * Calls `handler` for every `event` until the returned function is called.
 * Deep links arrive as "deep-link://new-url" with the list of links.
 */
export async function listen<T>(
  event: string,
  handler: (e: ShellEvent<T>) => void,
  options: { target?: ShellEventTarget } = {},
): Promise<UnlistenFn> {
  const b = bridge()
  if (!b) throw NO_BRIDGE
  const channel = new Channel<ShellEvent<T>>()
  channel.onmessage = handler
  let eventId: number
  try {
    eventId = (await b.invoke(
      'plugin:event|listen',
      { event, target: options.target ?? { kind: 'Any' }, handler: channel },
      { keepChannels: true },
    )) as number
  } catch (reason) {
    channel.close()
    throw asText(reason)
  }
  return () => {
    channel.close()
    unlisten(event, eventId).catch(() => {})
  }
}

/** Sends `event` to every listener. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit', { event, payload })
}

/** Sends `event` to the listeners of `target` (a window label or a target). */
export async function emitTo(target: string | ShellEventTarget, event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit_to', { target, event, payload })
}

/** Opens a web, mail or telephone address with the system's default handler. */
export async function openUrl(url: string): Promise<void> {
  await invoke('plugin:shell|open', { path: url })
}
