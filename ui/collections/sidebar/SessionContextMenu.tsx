// The menu of a saved session: a small floating panel at the pointer, above
// everything else. A mouse press outside it or Escape closes it.
import { useEffect, useRef } from 'react'
import { createPortal } from 'react-dom'
import { menuContentClass, menuItemClass } from '../../shell/components/ui/menu-styles'
import { cn } from '../../shell/lib/utils'

export interface SessionContextMenuProps {
  /** Screen position of the pointer that opened it. */
  x: number
  y: number
  onRename: () => void
  onDuplicate: () => void
  onDelete: () => void
  onClose: () => void
}

export function SessionContextMenu({ x, y, onRename, onDuplicate, onDelete, onClose }: SessionContextMenuProps) {
  const panel = useRef<HTMLDivElement>(null)
  useEffect(() => {
    const press = (e: MouseEvent) => {
      if (!(e.target instanceof Node) || !panel.current?.contains(e.target)) onClose()
    }
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose()
    }
    document.addEventListener('mousedown', press)
    document.addEventListener('keydown', key)
    return () => {
      document.removeEventListener('mousedown', press)
      document.removeEventListener('keydown', key)
    }
  }, [onClose])

  const item = (label: string, run: () => void, destructive = false) => (
    <button
      type="button"
      role="menuitem"
      className={cn(menuItemClass, 'w-full hover:bg-accent hover:text-accent-foreground', destructive && 'text-destructive hover:text-destructive')}
      onClick={() => {
        run()
        onClose()
      }}
    >
      {label}
    </button>
  )

  return createPortal(
    <div
      ref={panel}
      role="menu"
      data-testid="session-menu"
      className={cn(menuContentClass, 'fixed z-[100] min-w-[140px]')}
      style={{ left: x, top: y }}
      onContextMenu={(e) => e.preventDefault()}
    >
      {item('Rename', onRename)}
      {item('Duplicate & Rename', onDuplicate)}
      <div role="separator" className="-mx-1 my-1 h-px bg-border" />
      {item('Delete', onDelete, true)}
    </div>,
    document.body,
  )
}
