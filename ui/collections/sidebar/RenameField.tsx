// The inline name field of the tree and the session list. Enter commits;
// leaving the field commits too, unless Escape was pressed during this edit,
// which cancels. The field takes the focus with its whole text selected, and
// keeps its clicks and drags from reaching the row around it.
import { useEffect, useRef, type SyntheticEvent } from 'react'
import { cn } from '../../shell/lib/utils'
import type { RowActions } from './actions'

export interface RenameFieldProps {
  value: string
  onChange: (text: string) => void
  onCommit: () => void
  onCancel: () => void
  className?: string
  'aria-label'?: string
}

const keepInside = (e: SyntheticEvent) => e.stopPropagation()

export function RenameField({ value, onChange, onCommit, onCancel, className, ...rest }: RenameFieldProps) {
  const input = useRef<HTMLInputElement>(null)
  // One field lives for one edit, so the flag belongs to the edit.
  const escaped = useRef(false)
  const done = useRef(false)

  useEffect(() => {
    input.current?.focus()
    input.current?.select()
  }, [])

  const finish = (commit: boolean) => {
    if (done.current) return
    done.current = true
    if (commit) onCommit()
    else onCancel()
  }

  return (
    <input
      ref={input}
      value={value}
      aria-label={rest['aria-label'] ?? 'Name'}
      data-testid="rename-field"
      draggable={false}
      className={cn(
        'h-6 min-w-0 flex-1 rounded-sm border border-ring bg-background px-1.5 text-sm text-foreground outline-none',
        className,
      )}
      onChange={(e) => onChange(e.target.value)}
      onKeyDown={(e) => {
        e.stopPropagation()
        if (e.key === 'Enter') {
          e.preventDefault()
          finish(true)
        } else if (e.key === 'Escape') {
          e.preventDefault()
          escaped.current = true
          finish(false)
        }
      }}
      onBlur={() => {
        if (!escaped.current) finish(true)
      }}
      onClick={keepInside}
      onDoubleClick={keepInside}
      onMouseDown={keepInside}
      onPointerDown={keepInside}
      onDragStart={(e) => {
        e.preventDefault()
        e.stopPropagation()
      }}
    />
  )
}

/**
 * Opens a rename from a menu entry once the menu has gone: while it is open
 * the menu keeps the focus to itself and would take it back from the field,
 * whose blur would commit the edit at once.
 */
export function renameAfterMenu(actions: { startRename: (id: string, name: string) => void }, id: string, name: string) {
  setTimeout(() => actions.startRename(id, name), 0)
}

/**
 * A tree row's name: the rename field while `editingName` is set, else the
 * name, which a double click starts renaming.
 */
export function RowName({ id, name, isCollection, editingName, actions }: {
  id: string
  name: string
  isCollection: boolean
  editingName: string | null
  actions: RowActions
}) {
  if (editingName !== null) {
    return (
      <RenameField
        value={editingName}
        aria-label={isCollection ? 'Collection name' : 'Request name'}
        onChange={actions.setEditingName}
        onCommit={() => actions.commitRename(id, isCollection)}
        onCancel={actions.cancelRename}
      />
    )
  }
  return (
    <span
      className="min-w-0 flex-1 truncate"
      data-testid={isCollection ? 'collection-name' : 'request-name'}
      onMouseDown={(e) => {
        if (e.detail === 1) actions.pressName(id, name)
      }}
      onDoubleClick={(e) => {
        e.stopPropagation()
        actions.renameByDoubleClick(id, name)
      }}
    >
      {name}
    </span>
  )
}
