// Stand-ins for the sync screens until the sync client lands.
import { PlaceholderDialog } from '../shell/components/PlaceholderDialog'
import type { ConflictResolution, SyncConflict } from '../shell/data/types'
import { useSyncStore } from './sync-store'

export function AccountDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  return <PlaceholderDialog open={open} onOpenChange={onOpenChange} title="Sign in" testId="account-dialog" />
}

export function SyncPanel({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  return <PlaceholderDialog open={open} onOpenChange={onOpenChange} title="Sync" testId="sync-panel" />
}

export function SyncStatusButton() {
  const isAuthenticated = useSyncStore((s) => s.isAuthenticated)
  const syncNow = useSyncStore((s) => s.syncNow)
  if (!isAuthenticated) return null
  return (
    <span title="Synced" onClick={() => void syncNow()} className="inline-block size-2 rounded-full bg-emerald-500" />
  )
}

export interface SyncConflictDialogProps {
  conflicts: SyncConflict[]
  onResolve: (conflictId: string, resolution: ConflictResolution) => Promise<void>
  open: boolean
  onOpenChange: (open: boolean) => void
}

export function SyncConflictDialog({ conflicts, onResolve, open, onOpenChange }: SyncConflictDialogProps) {
  if (conflicts.length === 0) return null
  return (
    <PlaceholderDialog open={open} onOpenChange={onOpenChange} title="Sync conflicts" testId="sync-conflict-dialog">
      <ul className="space-y-2 text-sm">
        {conflicts.map((c) => (
          <li key={c.id} className="flex items-center gap-2">
            <span className="flex-1 truncate">{c.entityName}</span>
            <button type="button" onClick={() => void onResolve(c.id, 'keep_local')}>Keep local</button>
            <button type="button" onClick={() => void onResolve(c.id, 'keep_remote')}>Keep remote</button>
            <button type="button" onClick={() => void onResolve(c.id, 'keep_both')}>Keep both</button>
          </li>
        ))}
      </ul>
    </PlaceholderDialog>
  )
}
