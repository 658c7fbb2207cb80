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

/** Name of the window property through which the shell exposes its bridge. */
export const BRIDGE_PROPERTY = '__TAVELIN_IPC__'

export function hasIpcBridge(): boolean {
  return typeof window !== 'undefined' && BRIDGE_PROPERTY in window
}

export class Channel<T = unknown> {
  onmessage: (message: T) => void = () => {}
  /** Wire form of the handle, as the back end expects it in arguments. */
  toJSON(): string {
    throw 'Channels need the desktop shell'
  }
}

export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  void cmd
  void args
  throw 'The desktop shell bridge is not available'
}

export interface ShellEvent<T> {
  event: string
  id: number
  payload: T
}

export type UnlistenFn = () => void

export async function listen<T>(event: string, handler: (e: ShellEvent<T>) => void): Promise<UnlistenFn> {
  void event
  void handler
  throw 'The desktop shell bridge is not available'
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  void event
  void payload
  throw 'The desktop shell bridge is not available'
}

export async function openUrl(url: string): Promise<void> {
  void url
  throw 'The desktop shell bridge is not available'
}
