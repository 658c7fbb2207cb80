// The saved tab sessions below the tree: a list that folds, a name field to
// save the open tabs as a new session, and per row Restore, Delete and a
// menu for rename, duplicate and delete. Sessions themselves are the tab
// store's; a callback that is not given hides its button or does nothing.
import { memo, useState } from 'react'
import { ChevronRight, Layers, RotateCcw, Save, Trash2 } from 'lucide-react'
import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuTrigger,
  ScrollArea,
  Tooltip,
  TooltipContent,
  TooltipTrigger,
} from '../../shell/components/ui'
import { cn } from '../../shell/lib/utils'
import type { TabSession } from '../../shell/stores/tab-store'
import { RenameField, renameAfterMenu } from './RenameField'

export interface SessionsSectionProps {
  sessions: Pick<TabSession, 'id' | 'name' | 'tabs'>[]
  onSaveSession?: (name: string) => void
  onRestoreSession?: (id: string) => void
  onDeleteSession?: (id: string) => void
  onRenameSession?: (id: string, name: string) => void
  onDuplicateSession?: (id: string, name: string) => void
}

const iconButton = 'rounded-sm p-1 text-muted-foreground hover:bg-sidebar-accent hover:text-foreground'

// Its props change only with the sessions, not with the active tab.
export const SessionsSection = memo(function SessionsSection({
  sessions,
  onSaveSession,
  onRestoreSession,
  onDeleteSession,
  onRenameSession,
  onDuplicateSession,
}: SessionsSectionProps) {
  const [open, setOpen] = useState(true)
  const [newName, setNewName] = useState<string | null>(null)
  const [renaming, setRenaming] = useState<{ id: string; text: string } | null>(null)
  const startRename = (id: string, text: string) => setRenaming({ id, text })

  const startSave = () => {
    setOpen(true)
    setNewName(`Session ${sessions.length + 1}`)
  }
  const commitSave = () => {
    const name = (newName ?? '').trim()
    setNewName(null)
    if (name !== '') onSaveSession?.(name)
  }
  const commitRename = () => {
    if (!renaming) return
    const name = renaming.text.trim()
    setRenaming(null)
    if (name !== '') onRenameSession?.(renaming.id, name)
  }

  return (
    <div className="shrink-0 border-t border-sidebar-border px-1 py-1" data-testid="sessions">
      <div className="flex items-center justify-between px-1">
        <button
          type="button"
          aria-expanded={open}
          className="flex items-center gap-1 py-1 text-xs font-semibold tracking-wide text-muted-foreground uppercase hover:text-foreground"
          onClick={() => setOpen((o) => !o)}
        >
          <ChevronRight className={cn('size-3.5 transition-transform', open && 'rotate-90')} />
          Sessions
        </button>
        {onSaveSession && (
          <Tooltip>
            <TooltipTrigger asChild>
              <button type="button" aria-label="Save Current Session" className={iconButton} onClick={startSave}>
                <Save className="size-3.5" />
              </button>
            </TooltipTrigger>
            <TooltipContent side="right">Save Current Session</TooltipContent>
          </Tooltip>
        )}
      </div>
      {open && (
        <ScrollArea className="[&>[data-radix-scroll-area-viewport]]:max-h-[200px]">
          {newName !== null && (
            <div className="flex items-center gap-2 px-2 py-1">
              <Layers className="size-3.5 shrink-0 text-muted-foreground" />
              <RenameField value={newName} aria-label="Session name" onChange={setNewName} onCommit={commitSave} onCancel={() => setNewName(null)} />
            </div>
          )}
          {sessions.length === 0 && newName === null && <p className="px-2 py-1 text-xs text-muted-foreground">No saved sessions</p>}
          {sessions.map((s) => (
            <ContextMenu key={s.id}>
              <ContextMenuTrigger asChild>
                <div
                  data-testid="session-row"
                  data-session-id={s.id}
                  className="group flex items-center gap-2 rounded-sm px-2 py-1 text-sm hover:bg-sidebar-accent"
                >
                  <Layers className="size-3.5 shrink-0 text-muted-foreground" />
                  {renaming?.id === s.id ? (
                    <RenameField
                      value={renaming.text}
                      aria-label="Session name"
                      onChange={(text) => setRenaming({ id: s.id, text })}
                      onCommit={commitRename}
                      onCancel={() => setRenaming(null)}
                    />
                  ) : (
                    <span className="min-w-0 flex-1 truncate">
                      {s.name} <span className="text-xs text-muted-foreground">({s.tabs.length})</span>
                    </span>
                  )}
                  <span className="hidden shrink-0 items-center gap-0.5 group-hover:flex">
                    {onRestoreSession && (
                      <button type="button" title="Restore" className={iconButton} onClick={() => onRestoreSession(s.id)}>
                        <RotateCcw className="size-3" />
                      </button>
                    )}
                    {onDeleteSession && (
                      <button type="button" title="Delete" className={iconButton} onClick={() => onDeleteSession(s.id)}>
                        <Trash2 className="size-3" />
                      </button>
                    )}
                  </span>
                </div>
              </ContextMenuTrigger>
              <ContextMenuContent className="min-w-[140px]" data-testid="session-menu" onCloseAutoFocus={(e) => e.preventDefault()}>
                <ContextMenuItem onSelect={() => renameAfterMenu({ startRename }, s.id, s.name)}>Rename</ContextMenuItem>
                <ContextMenuItem onSelect={() => onDuplicateSession?.(s.id, `${s.name} (copy)`)}>Duplicate &amp; Rename</ContextMenuItem>
                <ContextMenuSeparator />
                <ContextMenuItem className="text-destructive focus:text-destructive" onSelect={() => onDeleteSession?.(s.id)}>
                  Delete
                </ContextMenuItem>
              </ContextMenuContent>
            </ContextMenu>
          ))}
        </ScrollArea>
      )}
    </div>
  )
})
