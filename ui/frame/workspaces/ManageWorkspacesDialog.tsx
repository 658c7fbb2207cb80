// "Manage Workspaces": switch to, rename or delete any workspace. Deleting
// asks for the exact name and is refused while only one workspace exists.
import { useState } from 'react'
import { Pencil, Trash2 } from 'lucide-react'
import { Button, Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle, Input } from '../../shell/components/ui'
import { cn } from '../../shell/lib/utils'
import { useDataStore } from '../../shell/stores/data-store'
import { ACTIVE_DOT } from './WorkspaceSwitcher'
import { canDeleteWorkspace, deleteWorkspaceConfirmed, switchWorkspace } from './workspace-actions'

export function ManageWorkspacesDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const workspaces = useDataStore((s) => s.workspaces)
  const activeId = useDataStore((s) => s.activeWorkspaceId)
  const renameWorkspace = useDataStore((s) => s.renameWorkspace)
  const [renameTarget, setRenameTarget] = useState<string | null>(null)
  const [renameText, setRenameText] = useState('')
  const [deleteTarget, setDeleteTarget] = useState<string | null>(null)
  const [confirmation, setConfirmation] = useState('')

  const onlyOne = workspaces.length <= 1
  const target = workspaces.find((w) => w.id === deleteTarget)

  const close = (next: boolean) => {
    if (!next) {
      setRenameTarget(null)
      setDeleteTarget(null)
      setConfirmation('')
    }
    onOpenChange(next)
  }

  const commitRename = async () => {
    if (renameTarget === null || renameText.trim() === '') return
    await renameWorkspace(renameTarget, renameText.trim())
    setRenameTarget(null)
    setRenameText('')
  }

  const cancelDelete = () => {
    setDeleteTarget(null)
    setConfirmation('')
  }

  const confirmDelete = async () => {
    if (deleteTarget === null) return
    if (await deleteWorkspaceConfirmed(deleteTarget, confirmation)) cancelDelete()
  }

  return (
    <Dialog open={open} onOpenChange={close}>
      <DialogContent className="max-w-[480px]" data-testid="manage-workspaces">
        <DialogHeader>
          <DialogTitle>Manage Workspaces</DialogTitle>
          <DialogDescription>Switch between, rename, or delete workspaces.</DialogDescription>
        </DialogHeader>
        <ul className="space-y-1.5">
          {workspaces.map((w) => {
            const isActive = w.id === activeId
            return (
              <li
                key={w.id}
                data-workspace-id={w.id}
                className={cn(
                  'group flex items-center gap-2 rounded-md border px-3 py-2',
                  isActive ? 'border-primary/30 bg-primary/5' : 'border-transparent hover:border-border hover:bg-muted/30',
                )}
              >
                <span
                  className={cn('size-2 shrink-0 rounded-full', !isActive && 'bg-muted-foreground/20')}
                  style={isActive ? { background: ACTIVE_DOT } : undefined}
                />
                {renameTarget === w.id ? (
                  <Input
                    autoFocus
                    className="h-7 text-sm"
                    value={renameText}
                    onFocus={(e) => e.currentTarget.select()}
                    onChange={(e) => setRenameText(e.target.value)}
                    onBlur={() => void commitRename()}
                    onKeyDown={(e) => {
                      if (e.key === 'Enter') void commitRename()
                      else if (e.key === 'Escape') setRenameTarget(null)
                    }}
                  />
                ) : (
                  <>
                    <button type="button" className="flex min-w-0 flex-1 items-center gap-2 text-left text-sm" onClick={() => void switchWorkspace(w.id)}>
                      <span className="truncate">{w.name}</span>
                      {isActive && <span className="text-xs text-primary">active</span>}
                    </button>
                    <span className="flex gap-1 opacity-0 group-hover:opacity-100 focus-within:opacity-100">
                      <button
                        type="button"
                        title="Rename"
                        className="rounded-sm p-1 hover:bg-accent"
                        onClick={() => {
                          setRenameTarget(w.id)
                          setRenameText(w.name)
                        }}
                      >
                        <Pencil className="size-3.5" />
                      </button>
                      <button
                        type="button"
                        title="Delete"
                        disabled={onlyOne}
                        className="rounded-sm p-1 hover:bg-accent disabled:opacity-30"
                        onClick={() => {
                          setDeleteTarget(w.id)
                          setConfirmation('')
                        }}
                      >
                        <Trash2 className="size-3.5" />
                      </button>
                    </span>
                  </>
                )}
              </li>
            )
          })}
        </ul>
        {target && (
          <div className="space-y-2 rounded-md border border-destructive/30 bg-destructive/5 p-3 text-sm" data-testid="delete-confirmation">
            <p className="font-medium text-destructive">Delete “{target.name}”?</p>
            <p className="text-xs text-muted-foreground">
              This will permanently delete all collections, requests, and history in this workspace. This action cannot be undone.
            </p>
            <p className="text-xs">Type the workspace name to confirm:</p>
            <p className="flex items-center gap-2 text-xs">
              <code className="rounded bg-muted px-1.5 py-0.5 font-mono select-all">{target.name}</code>
              <span className="text-muted-foreground/60">click to select</span>
            </p>
            <Input
              autoFocus
              placeholder="Type workspace name..."
              value={confirmation}
              onChange={(e) => setConfirmation(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') void confirmDelete()
                else if (e.key === 'Escape') cancelDelete()
              }}
            />
            <div className="flex justify-end gap-2">
              <Button variant="ghost" size="sm" onClick={cancelDelete}>
                Cancel
              </Button>
              <Button variant="destructive" size="sm" disabled={!canDeleteWorkspace(target.id, confirmation)} onClick={() => void confirmDelete()}>
                Delete Workspace
              </Button>
            </div>
          </div>
        )}
      </DialogContent>
    </Dialog>
  )
}
