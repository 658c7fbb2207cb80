import { formatDurationShort, formatSizeShort } from '../shell/lib/format'
import type { RequestResponse } from '../workbench/transport/types'

function statusColour(status: number): string {
  if (status >= 200 && status <= 299) return 'text-emerald-400'
  if (status >= 400) return 'text-red-400'
  return 'text-amber-400'
}

export interface StatusLineProps {
  response: RequestResponse | null
  pendingChanges: number | null
  tabCount: number
  environmentName: string | null
}

export function StatusLine({ response, pendingChanges, tabCount, environmentName }: StatusLineProps) {
  return (
    <footer className="no-select flex h-6 shrink-0 items-center justify-between border-t bg-card px-3 text-[11px] text-muted-foreground" data-testid="status-line">
      <div className="flex items-center gap-3">
        {!response && <span>Ready</span>}
        {response?.error !== undefined && <span className="text-red-400">Error: {response.error}</span>}
        {response && response.error === undefined && (
          <>
            <span className={statusColour(response.status)}>
              Status: {response.status} {response.statusText}
            </span>
            <span>Time: {formatDurationShort(response.duration)}</span>
            <span>Size: {formatSizeShort(response.size)}</span>
          </>
        )}
      </div>
      <div className="flex items-center gap-2">
        {pendingChanges !== null && pendingChanges > 0 && <span className="text-amber-400">{pendingChanges} pending</span>}
        {tabCount > 0 && <span data-testid="tab-count">{tabCount} tab{tabCount === 1 ? '' : 's'}</span>}
        <span>{environmentName ?? 'No Environment'}</span>
      </div>
    </footer>
  )
}
