// What a body view shows instead of its rows: work under way, or why the
// body cannot be shown.
import { Loader2 } from 'lucide-react'
import { cn } from '../../shell/lib/utils'

/** Shown while a body is still being read and indexed. */
export function BodyWorking({ className }: { className?: string }) {
  return (
    <div className={cn('flex flex-1 items-center justify-center gap-2 text-sm text-muted-foreground', className)} role="status" data-testid="body-working">
      <Loader2 className="size-4 animate-spin" />
      <span>Reading response body...</span>
    </div>
  )
}

/** A failure to read, lay out or draw a body, as text. */
export function BodyFailure({ message, className, testId = 'rows-failure' }: { message: string; className?: string; testId?: string }) {
  return (
    <div className={cn('flex flex-1 items-center justify-center p-4 text-sm text-red-400', className)} data-testid={testId}>
      {message}
    </div>
  )
}
