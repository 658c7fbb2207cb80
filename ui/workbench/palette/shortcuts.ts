// The workbench's key map, shared by the global key handler and the list in
// the shortcuts dialog.

export interface ShortcutHandlers {
  onSendRequest: () => void
  onNewRequest: () => void
  onNewCollection: () => void
  onOpenCommandPalette: () => void
  onFocusUrl: () => void
  onSaveRequest: () => void
  onDuplicateRequest: () => void
  onCloseRequest: () => void
  onSwitchEnvironment: () => void
  onOpenSettings: () => void
  onOpenShortcutsHelp: () => void
  onToggleAssistant?: () => void
}

/** Either modifier counts on every system. */
export const MOD = 'M'

export const shortcutSections: ReadonlyArray<{ title: string; items: ReadonlyArray<{ keys: string[]; description: string }> }> = [
  {
    title: 'General',
    items: [
      { keys: [MOD, 'K'], description: 'Open command palette' },
      { keys: [MOD, ','], description: 'Settings' },
      { keys: [MOD, '/'], description: 'Keyboard shortcuts' },
    ],
  },
  {
    title: 'Requests',
    items: [
      { keys: [MOD, 'Enter'], description: 'Send request' },
      { keys: [MOD, 'N'], description: 'New request' },
      { keys: [MOD, 'S'], description: 'Save request' },
      { keys: [MOD, 'D'], description: 'Duplicate request' },
      { keys: [MOD, 'W'], description: 'Close request' },
    ],
  },
  {
    title: 'Navigation',
    items: [
      { keys: [MOD, 'E'], description: 'Focus URL input' },
      { keys: [MOD, 'L'], description: 'Focus URL input (alt)' },
    ],
  },
  {
    title: 'Collections & Environments',
    items: [
      { keys: [MOD, 'Shift', 'N'], description: 'New collection' },
      { keys: [MOD, 'Shift', 'E'], description: 'Switch environment' },
    ],
  },
]

// The command menu moves its highlight with Ctrl and these keys; inside it
// they must not also run a global action.
const MENU_KEYS = new Set(['n', 'j', 'p', 'k'])

const CODE_KEYS: Record<string, string> = { Comma: ',', Slash: '/', Enter: 'Enter', Escape: 'Escape' }

export interface KeyPress {
  key: string
  code?: string
  shiftKey: boolean
  ctrlKey: boolean
  metaKey: boolean
  target?: EventTarget | null
}

// The characters the map names: what a key press must produce to be taken as it is.
const MAP_CHARACTERS = /^[a-z,/]$/

/**
 * The key as the map names it. Letters compare without case, so Caps Lock
 * changes nothing (Shift is tested on its own). A character the map does
 * not name falls back to the physical key: any letter of another script,
 * and, without Shift, whatever other layouts put on the map's keys (the "."
 * of a Russian layout's "/" key). With Shift a symbol stays itself: "?" is
 * not "/".
 */
export function keyName(e: KeyPress): string {
  const k = e.key
  if (k.length !== 1) return k
  const lower = k.toLowerCase()
  if (MAP_CHARACTERS.test(lower)) return lower
  if (e.code && (/\p{L}/u.test(k) || !e.shiftKey)) {
    if (/^Key[A-Z]$/.test(e.code)) return e.code.slice(3).toLowerCase()
    if (CODE_KEYS[e.code]) return CODE_KEYS[e.code]
  }
  return k
}

function inTextField(target: EventTarget | null | undefined): boolean {
  if (typeof HTMLElement === 'undefined' || !(target instanceof HTMLElement)) return false
  return target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.isContentEditable
}

function inCommandMenu(target: EventTarget | null | undefined): boolean {
  return typeof Element !== 'undefined' && target instanceof Element && target.closest('[cmdk-root]') !== null
}

/** The handler a key press runs, or null; Escape is handled by the caller. */
export function matchShortcut(e: KeyPress, h: ShortcutHandlers): (() => void) | null {
  const mod = e.metaKey || e.ctrlKey
  const key = keyName(e)
  const shift = e.shiftKey
  if (mod && e.ctrlKey && MENU_KEYS.has(key) && inCommandMenu(e.target)) return null
  if (mod) {
    if (key === 'k' && !shift) return h.onOpenCommandPalette
    if (key === 'Enter') return h.onSendRequest
  } else if (key === 'Enter' && shift && !inTextField(e.target)) {
    return h.onSendRequest
  }
  if (!mod) return null
  if (key === 'n') return shift ? h.onNewCollection : h.onNewRequest
  if ((key === 'e' || key === 'l') && !shift) return h.onFocusUrl
  if (key === 's' && !shift) return h.onSaveRequest
  if (key === 'd' && !shift) return h.onDuplicateRequest
  if (key === 'w' && !shift) return h.onCloseRequest
  if (key === 'a' && shift) return h.onToggleAssistant ?? null
  if (key === 'e' && shift) return h.onSwitchEnvironment
  if (key === ',') return h.onOpenSettings
  if (key === '/') return h.onOpenShortcutsHelp
  return null
}
