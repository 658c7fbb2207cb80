// The line at the bottom: the shown response (or a failed action, which
// stands before it), and on the right pending sync changes, the tab count
// and the active environment.
import { useEffect, useState } from 'react'
import { formatDurationShort, formatSizeShort } from '../shell/lib/format'
import { useDataStore } from '../shell/stores/data-store'
import { useTabStore } from '../shell/stores/tab-store'
import { useAccountStore, useCycleStore } from '../sync/sync-store'
import type { RequestResponse } from '../workbench/transport/types'
import { useShownResponse } from '../workbench/session/session-context'
import { useFrame } from './frame-store'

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
  /** The text of the last failed action, shown until it is cleared; default none. */
  failure?: string | null
}

export function StatusLine({ response, pendingChanges, tabCount, environmentName, failure = null }: StatusLineProps) {
  return (
    <footer className="no-select flex h-6 shrink-0 items-center justify-between border-t bg-card px-3 text-[11px] text-muted-foreground" data-testid="status-line">
      <div className="flex min-w-0 items-center gap-3">
        {failure !== null && (
          <span className="truncate text-red-400" role="alert" data-testid="status-failure">
            {failure}
          </span>
        )}
        {!response && failure === null && <span>Ready</span>}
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

/**
 * `value` as it was at the last frame: a change shows one frame later. The
 * line lies outside the main area, which lays out on its own; when both
 * change in one frame (a switch between a tab with an answer and one
 * without, the end of a send) the engine lays out and repaints the window
 * from the top instead, twice over.
 */
function useFrameLater<T>(value: T): T {
  const [shown, setShown] = useState(value)
  useEffect(() => {
    if (Object.is(shown, value)) return
    const id = requestAnimationFrame(() => setShown(() => value))
    return () => cancelAnimationFrame(id)
  }, [value, shown])
  return shown
}

/** The status line as the frame shows it, reading its own slices. */
export function FrameStatusLine() {
  const response = useFrameLater(useShownResponse())
  const signedIn = useAccountStore((s) => s.isAuthenticated)
  const pending = useCycleStore((s) => s.pendingChanges)
  const pendingChanges = signedIn ? pending : null
  const tabCount = useTabStore((s) => s.tabs.length)
  const environmentName = useDataStore((s) => (s.activeEnvironmentId ? (s.environments.find((e) => e.id === s.activeEnvironmentId)?.name ?? null) : null))
  const failure = useFrame((s) => s.failure?.text ?? null)
  return <StatusLine response={response} pendingChanges={pendingChanges} tabCount={tabCount} environmentName={environmentName} failure={failure} />
}
