// One keydown listener on the window for the caller's life. Cmd and Ctrl
// both count as the modifier on every system.
import { useEffect, useRef } from 'react'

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

// The command menu moves its highlight with Ctrl and these keys; inside it
// they must not also run a global action.
const MENU_KEYS = new Set(['n', 'j', 'p', 'k'])

function inTextField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false
  return target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.isContentEditable
}

/** Finds the handler for a key event, or null; exported for tests. */
export function matchShortcut(e: KeyboardEvent, h: ShortcutHandlers): (() => void) | null {
  const mod = e.metaKey || e.ctrlKey
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key
  if (mod && e.ctrlKey && MENU_KEYS.has(key) && e.target instanceof Element && e.target.closest('[cmdk-root]')) return null
  if (mod) {
    if (key === 'k') return h.onOpenCommandPalette
    if (key === 'Enter') return h.onSendRequest
    if (key === 'n') return e.shiftKey ? h.onNewCollection : h.onNewRequest
    if (key === 'e') return e.shiftKey ? h.onSwitchEnvironment : h.onFocusUrl
    if (key === 'l') return h.onFocusUrl
    if (key === 's') return h.onSaveRequest
    if (key === 'd') return h.onDuplicateRequest
    if (key === 'w') return h.onCloseRequest
    if (key === 'a' && e.shiftKey) return h.onToggleAssistant ?? null
    if (key === ',') return h.onOpenSettings
    if (key === '/') return h.onOpenShortcutsHelp
    return null
  }
  if (key === 'Enter' && e.shiftKey && !inTextField(e.target)) return h.onSendRequest
  return null
}

export function useGlobalShortcuts(handlers: ShortcutHandlers, setPaletteOpen: (open: boolean) => void): void {
  const latest = useRef({ handlers, setPaletteOpen })
  latest.current = { handlers, setPaletteOpen }

  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        latest.current.setPaletteOpen(false)
        return
      }
      const run = matchShortcut(e, latest.current.handlers)
      if (!run) return
      e.preventDefault()
      run()
    }
    window.addEventListener('keydown', onKeyDown)
    return () => window.removeEventListener('keydown', onKeyDown)
  }, [])
}
