// One keydown listener on the window for the caller's life. It always runs
// the latest handler set, so the handlers act on the current state.
import { useEffect, useRef } from 'react'
import { matchShortcut, type ShortcutHandlers } from './palette/shortcuts'

export type { ShortcutHandlers } from './palette/shortcuts'
export { matchShortcut } from './palette/shortcuts'

export function useGlobalShortcuts(handlers: ShortcutHandlers, setPaletteOpen: (open: boolean) => void): void {
  const latest = useRef({ handlers, setPaletteOpen })
  latest.current = { handlers, setPaletteOpen }

  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        // The key's own action stays: other dialogs close themselves.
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
