import { useMemo } from 'react'
import { formatSize } from '../../shell/lib/format'
import { utf8Length } from '../../shell/lib/text'
import { formatDuration } from './format'
import type { DisplayedResponse } from './displayed'

export type Speed = { label: 'Fast' | 'Moderate' | 'Slow'; text: string; fill: string }

export function speedOf(ms: number): Speed {
  if (ms < 200) return { label: 'Fast', text: 'text-emerald-400', fill: 'bg-emerald-500' }
  if (ms < 500) return { label: 'Moderate', text: 'text-amber-400', fill: 'bg-amber-500' }
  return { label: 'Slow', text: 'text-red-400', fill: 'bg-red-500' }
}

/** Bar fill in percent: two seconds fill it, and it never drops below 2 %. */
export function barPercent(ms: number): number {
  return Math.max(2, Math.min((ms / 2000) * 100, 100))
}

function clock(t: number): string {
  const d = new Date(t)
  const two = (n: number) => String(n).padStart(2, '0')
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`
}

function statusMark(status: number): string {
  if (status >= 200 && status <= 299) return 'bg-emerald-500'
  if (status >= 400) return 'bg-red-500'
  return 'bg-amber-500'
}

export function TimingView({ response }: { response: DisplayedResponse }) {
  const d = Math.round(response.duration)
  const speed = speedOf(d)
  // A history entry ran at its own time; a live answer arrived as it is drawn.
  const received = useMemo(() => response.ranAt ?? Date.now(), [response])
  // A held body's byte count is its size: the back end counts the same bytes.
  const held = response.bodyHandle !== undefined
  const bodyBytes = useMemo(() => (held ? response.size : response.body ? utf8Length(response.body) : 0), [held, response.size, response.body])
  const headers = Object.entries(response.headers ?? {})
  const headerBytes = headers.reduce((n, [k, v]) => n + k.length + String(v).length + 4, 0)
  const total = response.size ? response.size : bodyBytes

  return (
    <div className="space-y-5 p-4 text-sm" data-testid="timing-view">
      <section>
        <h3 className="mb-2 font-medium">Total Time</h3>
        <div className={`mb-2 flex items-baseline gap-2 ${speed.text}`}>
          <span data-testid="speed">{speed.label}</span>
          <span className="font-mono">{formatDuration(d)}</span>
        </div>
        <div className="h-2 w-full overflow-hidden rounded bg-muted">
          <div className={`h-full ${speed.fill}`} style={{ width: `${barPercent(d)}%` }} data-testid="timing-bar" />
        </div>
        <div className="mt-1 flex justify-between text-[10px] text-muted-foreground">
          <span>0 ms</span>
          <span>500 ms</span>
          <span>1 s</span>
          <span>2 s+</span>
        </div>
      </section>
      <section>
        <h3 className="mb-2 font-medium">Timeline</h3>
        <div className="space-y-1 font-mono text-xs">
          <div className="flex items-center gap-2">
            <span className="size-2 rounded-full bg-blue-500" />
            <span>Request sent</span>
            <span className="text-muted-foreground">{clock(received - d)}</span>
          </div>
          <div className="flex items-center gap-2">
            <span className={`size-2 rounded-full ${statusMark(response.status)}`} />
            <span>
              Response received ({response.status} {response.statusText})
            </span>
            <span className="text-muted-foreground">{clock(received)}</span>
          </div>
        </div>
      </section>
      <section>
        <h3 className="mb-2 font-medium">Response Size</h3>
        <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-xs">
          <dt className="text-muted-foreground">Total size</dt>
          <dd className="font-mono">{formatSize(total)}</dd>
          <dt className="text-muted-foreground">Body</dt>
          <dd className="font-mono">{formatSize(bodyBytes)}</dd>
          <dt className="text-muted-foreground">Headers ({headers.length})</dt>
          <dd className="font-mono">~{formatSize(headerBytes)}</dd>
        </dl>
      </section>
    </div>
  )
}
