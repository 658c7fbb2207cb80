import { Button, MethodBadge } from '../../shell/components/ui'
import type { HistoryEntry } from '../../shell/data/types'
import { cn } from '../../shell/lib/utils'
import { formatRelativeTime } from './status-text'

export interface HistoryListProps {
  history: Pick<HistoryEntry, 'id' | 'method' | 'url' | 'responseStatus' | 'duration' | 'createdAt'>[]
  selectedId: string | null
  onSelect: (id: string) => void
  onClear?: () => void
}

export function statusColour(status: number): string {
  if (status >= 200 && status <= 299) return 'text-emerald-400'
  if (status >= 400) return 'text-red-400'
  return 'text-amber-400'
}

/** Past sends of the workspace, newest first. */
export function HistoryList({ history, selectedId, onSelect, onClear }: HistoryListProps) {
  if (history.length === 0) {
    return (
      <div className="py-6 text-center" data-testid="history-list">
        <p className="text-sm text-muted-foreground">No request history yet</p>
        <p className="text-xs text-muted-foreground/60">Executed requests will appear here</p>
      </div>
    )
  }
  const now = Date.now()
  return (
    <div className="p-2" data-testid="history-list">
      {onClear && (
        <div className="flex justify-end pb-1">
          <Button variant="ghost" size="sm" className="h-7 text-xs" onClick={onClear}>
            Clear History
          </Button>
        </div>
      )}
      {history.map((h) => (
        <button
          type="button"
          key={h.id}
          data-testid="history-row"
          data-selected={h.id === selectedId ? 'true' : undefined}
          onClick={() => onSelect(h.id)}
          className={cn('flex w-full items-center gap-2 rounded px-2 py-1.5 text-left text-xs hover:bg-accent/50', h.id === selectedId && 'bg-accent')}
        >
          <MethodBadge method={h.method} className="shrink-0" />
          <span className="min-w-0 flex-1 truncate font-mono">{h.url}</span>
          <span className={cn('font-mono', statusColour(h.responseStatus))}>{h.responseStatus}</span>
          <span className="text-muted-foreground">{h.duration}ms</span>
          <span className="text-muted-foreground">{formatRelativeTime(h.createdAt, now)}</span>
        </button>
      ))}
    </div>
  )
}
