// "Manage Environments": the list of the workspace's environments on the
// left, the editor of the one picked on the right. Closing the dialog
// forgets the pick and the half-typed new name.
import { useEffect, useRef, useState } from 'react'
import { Plus } from 'lucide-react'
import { Button, Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle, Input } from '../../shell/components/ui'
import { cn } from '../../shell/lib/utils'
import { EnvironmentDot } from './EnvironmentDot'
import { EnvironmentEditor } from './EnvironmentEditor'
import type { EnvironmentCallbacks, EnvironmentListItem } from './types'

export interface EnvironmentsDialogProps extends EnvironmentCallbacks {
  open: boolean
  onOpenChange: (open: boolean) => void
  environments: EnvironmentListItem[]
  activeEnvironmentId: string | null
  /** Opens with the new environment's name field ready. Default false. */
  startCreating?: boolean
}

// A failing store action shows nothing here; the fields stay as typed.
const quietly = (p: Promise<unknown>) => void p.catch(() => {})

export function EnvironmentsDialog({
  open,
  onOpenChange,
  environments,
  activeEnvironmentId,
  onSelect,
  onCreateEnvironment,
  onUpdateEnvironment,
  onDeleteEnvironment,
  startCreating = false,
}: EnvironmentsDialogProps) {
  const [selectedId, setSelectedId] = useState<string | null>(null)
  const [newName, setNewName] = useState<string | null>(null)
  const nameField = useRef<HTMLInputElement>(null)

  useEffect(() => {
    if (open) {
      if (startCreating) setNewName((name) => name ?? '')
      return
    }
    setSelectedId(null)
    setNewName(null)
  }, [open, startCreating])

  const selected = environments.find((e) => e.id === selectedId) ?? null

  const create = async () => {
    const name = (newName ?? '').trim()
    if (name === '') return
    try {
      await onCreateEnvironment(name)
      setNewName(null)
    } catch {
      // Kept open with the text, to try again.
    }
  }

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent
        className="flex h-[520px] max-w-3xl flex-col"
        data-testid="environments-dialog"
        onEscapeKeyDown={(e) => {
          // Escape in the name field closes the field, not the dialog.
          if (newName !== null && document.activeElement === nameField.current) e.preventDefault()
        }}
      >
        <DialogHeader>
          <DialogTitle>Manage Environments</DialogTitle>
          <DialogDescription>
            Define variables for each environment. Use <code className="font-mono text-foreground">{'{{variableName}}'}</code> in URLs, headers,
            and body.
          </DialogDescription>
        </DialogHeader>
        <div className="flex min-h-0 flex-1 gap-4">
          <div className="flex w-52 shrink-0 flex-col gap-1 border-r pr-3" data-testid="environment-list">
            {environments.map((env) => (
              <button
                key={env.id}
                type="button"
                data-environment-id={env.id}
                aria-pressed={env.id === selectedId}
                className={cn(
                  'flex items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm hover:bg-accent',
                  env.id === selectedId && 'bg-accent text-accent-foreground',
                )}
                onClick={() => setSelectedId(env.id)}
              >
                <EnvironmentDot name={env.name} />
                <span className="min-w-0 flex-1 truncate">{env.name}</span>
                {env.id === activeEnvironmentId && <span className="text-[10px] text-emerald-400 uppercase">active</span>}
              </button>
            ))}
            {newName === null ? (
              <Button variant="ghost" size="sm" className="justify-start" onClick={() => setNewName('')}>
                <Plus />
                New Environment
              </Button>
            ) : (
              <Input
                ref={nameField}
                autoFocus
                className="h-8"
                placeholder="Environment name..."
                value={newName}
                onChange={(e) => setNewName(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') {
                    e.preventDefault()
                    void create()
                  } else if (e.key === 'Escape') {
                    setNewName(null)
                  }
                }}
              />
            )}
          </div>
          {selected ? (
            <EnvironmentEditor
              environment={selected}
              isActive={selected.id === activeEnvironmentId}
              onActivate={() => onSelect(selected.id)}
              onUpdate={(id, name, variables) => quietly(onUpdateEnvironment(id, name, variables))}
              onDelete={() => {
                quietly(onDeleteEnvironment(selected.id))
                setSelectedId(null)
              }}
            />
          ) : (
            <div className="flex flex-1 items-center justify-center text-sm text-muted-foreground">Select an environment to edit its variables</div>
          )}
        </div>
      </DialogContent>
    </Dialog>
  )
}
