// The workspace menu at the left of the top bar: shows the active
// workspace, switches and creates workspaces.
import { useState } from 'react'
import { Check, ChevronDown } from 'lucide-react'
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
  Input,
} from '../../shell/components/ui'
import { cn } from '../../shell/lib/utils'
import { useDataStore } from '../../shell/stores/data-store'
import { createAndSwitchWorkspace, switchWorkspace } from './workspace-actions'

/** The green of every dot that marks the active workspace. */
export const ACTIVE_DOT = 'oklch(76.5% 0.177 163.223)'

export interface WorkspaceSwitcherProps {
  /** Opens "Manage Workspaces"; the entry is shown only when given. */
  onManageWorkspaces?: () => void
}

export function WorkspaceSwitcher({ onManageWorkspaces, ...triggerProps }: WorkspaceSwitcherProps & React.ComponentProps<'button'>) {
  const workspaces = useDataStore((s) => s.workspaces)
  const activeId = useDataStore((s) => s.activeWorkspaceId)
  const [open, setOpen] = useState(false)
  const [creating, setCreating] = useState(false)
  const [name, setName] = useState('')
  const active = workspaces.find((w) => w.id === activeId)

  const onOpenChange = (next: boolean) => {
    setOpen(next)
    if (!next) setCreating(false)
  }

  const create = async () => {
    if (name.trim() === '') return
    await createAndSwitchWorkspace(name)
    setOpen(false)
    setName('')
    setCreating(false)
  }

  return (
    <DropdownMenu open={open} onOpenChange={onOpenChange}>
      <DropdownMenuTrigger asChild>
        <button
          type="button"
          data-testid="workspace-switcher"
          className="flex items-center gap-2 rounded-md px-2 py-1 text-sm font-semibold text-primary hover:bg-accent"
          {...triggerProps}
        >
          <span className="size-2 shrink-0 rounded-full" style={{ background: ACTIVE_DOT }} />
          <span className="max-w-[200px] truncate">{active?.name ?? 'Workspace'}</span>
          <ChevronDown className="size-3 opacity-50" />
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start" className="w-56">
        <DropdownMenuLabel className="text-[10px] tracking-wider text-muted-foreground uppercase">Workspaces</DropdownMenuLabel>
        {workspaces.map((w) => (
          <DropdownMenuItem key={w.id} className="text-sm" data-workspace-id={w.id} onSelect={() => void switchWorkspace(w.id)}>
            <span
              className={cn('size-1.5 shrink-0 rounded-full', w.id !== activeId && 'bg-muted-foreground/30')}
              style={w.id === activeId ? { background: ACTIVE_DOT } : undefined}
            />
            <span className="truncate">{w.name}</span>
            {w.id === activeId && <Check className="ml-auto text-primary" />}
          </DropdownMenuItem>
        ))}
        <DropdownMenuSeparator />
        {creating ? (
          <div className="p-1">
            <Input
              autoFocus
              className="h-7 text-xs"
              placeholder="Workspace name..."
              value={name}
              onChange={(e) => setName(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault()
                  void create()
                } else if (e.key === 'Escape') {
                  setCreating(false)
                  setName('')
                } else {
                  // Typed letters belong to the name, not to the menu's type-ahead.
                  e.stopPropagation()
                }
              }}
            />
          </div>
        ) : (
          <>
            <DropdownMenuItem
              onSelect={(e) => {
                e.preventDefault()
                setName('')
                setCreating(true)
              }}
            >
              New Workspace...
            </DropdownMenuItem>
            {onManageWorkspaces && (
              <DropdownMenuItem
                onSelect={() => {
                  setOpen(false)
                  onManageWorkspaces()
                }}
              >
                Manage Workspaces...
              </DropdownMenuItem>
            )}
          </>
        )}
      </DropdownMenuContent>
    </DropdownMenu>
  )
}
