import { useState } from 'react'
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogHeader,
  DialogTitle,
  ScrollArea,
} from '../shell/components/ui'
import type { ConflictResolution, SyncConflict } from '../shell/data/types'
import { cn } from '../shell/lib/utils'
import { agoOrDate } from './relative-time'
import { errorText } from '../shell/lib/error-text'

const ENTITY_LABELS: Record<string, string> = {
  workspace: 'Workspace',
  collection: 'Collection',
  request: 'Request',
  environment: 'Environment',
  response_schema: 'Response Schema',
  error_template: 'Error Template',
}

const METHOD_COLOURS: Record<string, string> = {
  GET: 'text-emerald-500',
  POST: 'text-blue-500',
  PUT: 'text-amber-500',
  PATCH: 'text-orange-500',
  DELETE: 'text-red-500',
}

/** Bookkeeping keys that differ between any two copies of a row and say nothing to the user. */
const NEVER_COMPARED = new Set([
  'id',
  'created_at',
  'updated_at',
  'deleted_at',
  'sync_status',
  'version',
  'remote_id',
  'workspace_id',
  'collection_id',
  'sort_order',
])

function asRecord(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {}
}

/** What two values are compared by: a missing or null value counts as the empty text. */
function compareText(value: unknown): string {
  return JSON.stringify(value ?? '')
}

function shownText(value: unknown): string {
  if (typeof value === 'string') return value
  if (value === undefined || value === null) return compareText(value)
  return JSON.stringify(value, null, 2)
}

/** The keys whose values differ, local keys first, bookkeeping left out. */
export function differingFields(local: Record<string, unknown>, remote: Record<string, unknown>) {
  const keys = [...Object.keys(local), ...Object.keys(remote).filter((k) => !(k in local))]
  return keys
    .filter((k) => !NEVER_COMPARED.has(k) && compareText(local[k]) !== compareText(remote[k]))
    .map((k) => ({ key: k, local: shownText(local[k]), remote: shownText(remote[k]) }))
}

/** One field side by side; nothing when both texts are the same. */
export function ConflictFieldDiff({ label, local, remote }: { label: string; local: string; remote: string }) {
  if (local === remote) return null
  const side = (title: string, text: string) => (
    <div className="min-w-0">
      <div className="mb-1 text-[10px] text-muted-foreground">{title}</div>
      <pre className="max-h-[80px] overflow-auto rounded bg-muted/50 p-1.5 font-mono text-xs break-all whitespace-pre-wrap">
        {text === '' ? '(empty)' : text}
      </pre>
    </div>
  )
  return (
    <div className="rounded border p-2" data-testid="conflict-field">
      <div className="mb-1.5 text-xs font-medium uppercase tracking-wide text-muted-foreground">{label}</div>
      <div className="grid grid-cols-2 gap-2">
        {side('Local', local)}
        {side('Remote', remote)}
      </div>
    </div>
  )
}

const RESOLUTIONS: { resolution: ConflictResolution; label: string; variant: 'outline' | 'secondary' }[] = [
  { resolution: 'keep_local', label: 'Keep Local', variant: 'outline' },
  { resolution: 'keep_remote', label: 'Keep Remote', variant: 'outline' },
  { resolution: 'keep_both', label: 'Keep Both (duplicate)', variant: 'secondary' },
]

/**
 * One conflict: what differs, and three ways to settle it. The buttons are
 * disabled while a resolution runs; when it fails they come back and the
 * failure is shown under the card.
 */
export function ConflictCard({
  conflict,
  onResolve,
}: {
  conflict: SyncConflict
  onResolve: (conflictId: string, resolution: ConflictResolution) => Promise<void>
}) {
  const [busy, setBusy] = useState(false)
  const [failure, setFailure] = useState<string | null>(null)
  const local = asRecord(conflict.localData)
  const remote = asRecord(conflict.remoteData)
  const fields = differingFields(local, remote)
  const method = [local.method, remote.method].find((m): m is string => typeof m === 'string' && m !== '')

  const resolve = async (resolution: ConflictResolution) => {
    setBusy(true)
    setFailure(null)
    try {
      await onResolve(conflict.id, resolution)
    } catch (reason) {
      setFailure(errorText(reason))
      setBusy(false)
    }
  }

  return (
    <div className="space-y-2 rounded-md border p-3" data-testid="conflict-card">
      <div className="flex items-start justify-between gap-2">
        <div className="flex min-w-0 items-center gap-2">
          {method && (
            <span data-testid="conflict-method" className={cn('text-xs font-bold', METHOD_COLOURS[method.toUpperCase()])}>
              {method}
            </span>
          )}
          <span className="truncate text-sm font-medium">{conflict.entityName}</span>
          <span className="shrink-0 rounded bg-muted px-1.5 py-0.5 text-[10px] text-muted-foreground">
            {ENTITY_LABELS[conflict.entityType] ?? conflict.entityType}
          </span>
        </div>
        <div className="shrink-0 text-right text-[10px] text-muted-foreground">
          <div>Local: {agoOrDate(conflict.localTimestamp)}</div>
          <div>Remote: {agoOrDate(conflict.remoteTimestamp)}</div>
        </div>
      </div>
      {fields.length === 0 ? (
        <p className="text-xs text-muted-foreground">Both versions have identical visible fields (timestamps differ).</p>
      ) : (
        <div className="space-y-2">
          {fields.map((f) => (
            <ConflictFieldDiff key={f.key} label={f.key} local={f.local} remote={f.remote} />
          ))}
        </div>
      )}
      <div className="flex gap-2">
        {RESOLUTIONS.map((r) => (
          <Button
            key={r.resolution}
            size="sm"
            variant={r.variant}
            className={r.variant === 'secondary' ? 'text-muted-foreground' : undefined}
            disabled={busy}
            onClick={() => void resolve(r.resolution)}
          >
            {r.label}
          </Button>
        ))}
      </div>
      {failure !== null && (
        <p role="alert" className="text-xs text-red-500">
          {failure}
        </p>
      )}
    </div>
  )
}

export interface SyncConflictDialogProps {
  conflicts: SyncConflict[]
  onResolve: (conflictId: string, resolution: ConflictResolution) => Promise<void>
  open: boolean
  onOpenChange: (open: boolean) => void
}

/** The open conflicts, one card each; nothing at all while there are none. */
export function SyncConflictDialog({ conflicts, onResolve, open, onOpenChange }: SyncConflictDialogProps) {
  if (conflicts.length === 0) return null
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-[600px]" data-testid="sync-conflict-dialog">
        <DialogHeader>
          <DialogTitle>Sync Conflicts ({conflicts.length})</DialogTitle>
          <DialogDescription>
            These items were modified both locally and on another device. Choose which version to keep.
          </DialogDescription>
        </DialogHeader>
        <ScrollArea className="[&>[data-radix-scroll-area-viewport]]:max-h-[400px]">
          <div className="space-y-3 pr-2">
            {conflicts.map((c) => (
              <ConflictCard key={c.id} conflict={c} onResolve={onResolve} />
            ))}
          </div>
        </ScrollArea>
      </DialogContent>
    </Dialog>
  )
}
