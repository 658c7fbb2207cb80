import { LoaderCircle } from 'lucide-react'
import { Tooltip, TooltipContent, TooltipTrigger } from '../shell/components/ui'
import { cn } from '../shell/lib/utils'
import { agoShort } from './relative-time'
import { useAccountStore, useCycleStore, type SyncStatusName } from './sync-store'

/** The state in words, as the status button names it. */
export function statusButtonText(status: SyncStatusName, pending: number): string {
  if (status === 'syncing') return 'Syncing...'
  if (status === 'offline') return 'Offline'
  if (status === 'error') return 'Sync error'
  return pending > 0 ? `${pending} pending` : 'Synced'
}

/**
 * The sync state in the top bar; a click starts a sync. Nothing while signed
 * out. It draws no button of its own: the frame wraps it in one that also
 * opens the sync panel.
 */
export function SyncStatusButton() {
  const isAuthenticated = useAccountStore((s) => s.isAuthenticated)
  const syncStatus = useCycleStore((s) => s.syncStatus)
  const pendingChanges = useCycleStore((s) => s.pendingChanges)
  const lastSyncedAt = useCycleStore((s) => s.lastSyncedAt)
  const syncNow = useCycleStore((s) => s.syncNow)
  if (!isAuthenticated) return null
  const label =
    statusButtonText(syncStatus, pendingChanges) +
    (lastSyncedAt !== null ? ` — last: ${agoShort(lastSyncedAt)}` : '') +
    ' (click to sync)'
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <span
          data-testid="sync-status-button"
          data-status={syncStatus}
          aria-label={label}
          onClick={() => void syncNow()}
          className="flex size-4 items-center justify-center"
        >
          {syncStatus === 'syncing' ? (
            <LoaderCircle className="size-4 animate-spin" />
          ) : (
            <span
              className={cn(
                'size-2 rounded-full',
                syncStatus === 'offline' ? 'bg-amber-500' : syncStatus === 'error' ? 'bg-red-500' : 'bg-emerald-500',
              )}
            />
          )}
        </span>
      </TooltipTrigger>
      <TooltipContent side="bottom">{label}</TooltipContent>
    </Tooltip>
  )
}
