// Small pieces the onboarding's views share.
import type { ReactNode } from 'react'
import { Check, Loader2 } from 'lucide-react'
import { DialogDescription, DialogHeader, DialogTitle } from '../../shell/components/ui'

/** Title and description of one view. */
export function ViewHeader({ title, description }: { title: string; description: string }) {
  return (
    <DialogHeader>
      <DialogTitle>{title}</DialogTitle>
      <DialogDescription>{description}</DialogDescription>
    </DialogHeader>
  )
}

/** A spinner with a line and an optional hint below it. */
export function Working({ line, hint }: { line: string; hint?: string }) {
  return (
    <div className="flex flex-col items-center gap-2 py-6 text-center" role="status">
      <Loader2 className="size-6 animate-spin text-muted-foreground" />
      <p className="text-sm">{line}</p>
      {hint && <p className="text-xs text-muted-foreground">{hint}</p>}
    </div>
  )
}

/** A failure's message in the destructive colours. */
export function ErrorBox({ children }: { children: ReactNode }) {
  return (
    <div className="rounded-md border border-destructive/50 bg-destructive/10 p-3 text-sm break-words text-destructive" role="alert" data-testid="onboarding-error">
      {children}
    </div>
  )
}

export function DoneMark({ children }: { children?: ReactNode }) {
  return (
    <div className="flex flex-col items-center gap-2 py-4 text-center">
      <div className="flex size-10 items-center justify-center rounded-full bg-primary/10 text-primary">
        <Check className="size-5" />
      </div>
      {children}
    </div>
  )
}

/** "1 collection", "2 collections". */
export function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? '' : 's'}`
}

/** What could not be imported, one line per failure. */
export function ProblemList({ problems }: { problems: string[] }) {
  if (problems.length === 0) return null
  return (
    <div className="max-h-[160px] overflow-y-auto rounded-md border border-destructive/50 bg-destructive/10 p-3 text-xs text-destructive" role="alert" data-testid="onboarding-problems">
      <p className="mb-1 font-medium">{`Not imported (${problems.length})`}</p>
      <ul className="grid gap-1">
        {problems.map((p, i) => (
          <li key={i} className="break-words">
            {p}
          </li>
        ))}
      </ul>
    </div>
  )
}
