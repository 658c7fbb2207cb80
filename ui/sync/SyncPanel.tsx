import { memo, useState } from 'react'
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogHeader,
  DialogTitle,
  ScrollArea,
} from '../shell/components/ui'
import { cn } from '../shell/lib/utils'
import { useAccountStore, useCycleStore, type SyncLogEntry, type SyncStatusName } from './sync-store'
import { errorText } from '../shell/lib/error-text'

/** The state in words, as the panel names it ("Sync Error" where the button says "Sync error"). */
export function panelStatusText(status: SyncStatusName, pending: number): string {
  if (status === 'syncing') return 'Syncing...'
  if (status === 'error') return 'Sync Error'
  if (status === 'offline') return 'Offline'
  return pending > 0 ? `${pending} pending` : 'Synced'
}

function dotClass(status: SyncStatusName, pending: number): string {
  if (status === 'syncing') return 'bg-blue-500 animate-pulse'
  if (status === 'error') return 'bg-red-500'
  if (status === 'idle' && pending === 0) return 'bg-emerald-500'
  return 'bg-amber-500'
}

const LOG_STYLE: Record<SyncLogEntry['type'], string> = {
  error: 'bg-red-500/10 text-red-500',
  warning: 'bg-amber-500/10 text-amber-500',
  info: 'text-muted-foreground',
}

function Detail({ label, children, className }: { label: string; children: React.ReactNode; className?: string }) {
  return (
    <div className={cn('flex items-center justify-between gap-4 text-sm', className)}>
      <span className="shrink-0 text-muted-foreground">{label}</span>
      {children}
    </div>
  )
}

// Each entry keeps its key while newer ones are put in front of it, so a
// cycle's new log line draws one row, not the whole log again.
class EntryKeys {
  private keys = new WeakMap<SyncLogEntry, number>()
  private next = 1
  of(entry: SyncLogEntry): number {
    let key = this.keys.get(entry)
    if (key === undefined) {
      key = this.next++
      this.keys.set(entry, key)
    }
    return key
  }
}

const LogRow = memo(function LogRow({ entry }: { entry: SyncLogEntry }) {
  return (
    <li data-type={entry.type} className={cn('flex gap-2 rounded px-1.5 py-0.5 text-xs', LOG_STYLE[entry.type])}>
      <span className="shrink-0 tabular-nums opacity-70">{new Date(entry.timestamp).toLocaleTimeString()}</span>
      <span className="min-w-0 break-words">{entry.message}</span>
    </li>
  )
})

/** Account, status, details and the sync log. */
export function SyncPanel({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const user = useAccountStore((s) => s.user)
  const syncStatus = useCycleStore((s) => s.syncStatus)
  const pendingChanges = useCycleStore((s) => s.pendingChanges)
  const lastSyncedAt = useCycleStore((s) => s.lastSyncedAt)
  const apiUrl = useAccountStore((s) => s.apiUrl)
  const conflicts = useCycleStore((s) => s.conflicts)
  const syncLog = useCycleStore((s) => s.syncLog)
  const syncNow = useCycleStore((s) => s.syncNow)
  const signOut = useAccountStore((s) => s.signOut)
  const [signOutFailure, setSignOutFailure] = useState<string | null>(null)
  const [entryKeys] = useState(() => new EntryKeys())

  const runSignOut = async () => {
    setSignOutFailure(null)
    try {
      await signOut()
    } catch (reason) {
      setSignOutFailure(errorText(reason))
    }
  }

  const syncing = syncStatus === 'syncing'
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-[520px]" data-testid="sync-panel">
        <DialogHeader>
          <DialogTitle>Cloud Sync</DialogTitle>
          <DialogDescription>Sync status and recent activity</DialogDescription>
        </DialogHeader>

        {user && (
          <div className="space-y-1">
            <div className="flex items-center gap-3">
              <span className="flex size-9 shrink-0 items-center justify-center rounded-full bg-primary/15 text-sm font-semibold text-primary">
                {user.name ? user.name.charAt(0).toUpperCase() : '?'}
              </span>
              <div className="min-w-0 flex-1">
                <div className="truncate text-sm font-medium">{user.name}</div>
                <div className="truncate text-xs text-muted-foreground">{user.email}</div>
              </div>
              <Button variant="ghost" size="sm" onClick={() => void runSignOut()}>
                Sign Out
              </Button>
            </div>
            {signOutFailure !== null && (
              <p role="alert" className="text-xs text-red-500">
                {signOutFailure}
              </p>
            )}
          </div>
        )}

        <div className="flex items-center justify-between gap-3 rounded-md border p-3">
          <div className="flex items-center gap-2 text-sm">
            <span data-testid="sync-panel-dot" className={cn('size-2.5 rounded-full', dotClass(syncStatus, pendingChanges))} />
            <span data-testid="sync-panel-status">{panelStatusText(syncStatus, pendingChanges)}</span>
          </div>
          <Button size="sm" disabled={syncing} onClick={() => void syncNow()}>
            {syncing ? 'Syncing...' : 'Sync Now'}
          </Button>
        </div>

        <div className="space-y-1.5">
          {lastSyncedAt !== null && (
            <Detail label="Last synced">
              <span>{new Date(lastSyncedAt).toLocaleString()}</span>
            </Detail>
          )}
          <Detail label="Pending changes">
            <span data-testid="sync-panel-pending">{pendingChanges}</span>
          </Detail>
          <Detail label="API server">
            <span className="min-w-0 truncate font-mono text-xs">{apiUrl || 'Not configured'}</span>
          </Detail>
          {conflicts.length > 0 && (
            <Detail label="Unresolved conflicts" className="text-amber-500 [&>span:first-child]:text-amber-500">
              <span>{conflicts.length}</span>
            </Detail>
          )}
        </div>

        <div className="space-y-1.5">
          <h3 className="text-sm font-medium">Sync Log</h3>
          <ScrollArea className="rounded-md border [&>[data-radix-scroll-area-viewport]]:max-h-[200px]">
            {syncLog.length === 0 ? (
              <p className="p-3 text-xs text-muted-foreground">No sync activity yet</p>
            ) : (
              <ul className="space-y-0.5 p-1.5" data-testid="sync-log">
                {syncLog.map((entry) => (
                  <LogRow key={entryKeys.of(entry)} entry={entry} />
                ))}
              </ul>
            )}
          </ScrollArea>
        </div>
      </DialogContent>
    </Dialog>
  )
}
