// The text shown for a failure. A command that fails rejects with its error
// text, a plain string; code in the interface throws error objects. Screens
// differ in which of the two they show, so each rule has its own name here.

/** The failure's text: an error object's message, a command's text unchanged, anything else by `String`. */
export function errorText(reason: unknown): string {
  if (reason instanceof Error) return reason.message
  if (typeof reason === 'string') return reason
  return String(reason)
}

/** An error object's message or a command's text, or `fallback` when either is empty or the failure is neither. */
export function errorTextOr(reason: unknown, fallback: string): string {
  if (reason instanceof Error) return reason.message || fallback
  if (typeof reason === 'string') return reason || fallback
  return fallback
}

/** An error object's message; anything else, a command's own text included, gives `fallback`. */
export function thrownMessageOr(reason: unknown, fallback: string): string {
  return reason instanceof Error ? reason.message : fallback
}

/** Whether the failure came from the interface's own code rather than as a command's error text. */
export function raisedInInterface(reason: unknown): boolean {
  return typeof reason !== 'string'
}

/** The text of a failure raised in the interface; a command's error text is replaced by `fallback`. */
export function interfaceTextOr(reason: unknown, fallback: string): string {
  return raisedInInterface(reason) ? errorText(reason) : fallback
}
