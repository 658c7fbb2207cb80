import { AlertCircle } from 'lucide-react'
import { Button } from '../shell/components/ui'

export function LoadingScreen() {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3 bg-background" data-testid="loading-screen">
      <div className="size-8 animate-spin rounded-full border-2 border-primary border-t-transparent" />
      <p className="text-sm text-muted-foreground">Loading Tavelin...</p>
    </div>
  )
}

export function FailureScreen({ error, onRetry }: { error: string; onRetry: () => void }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3 bg-background" data-testid="failure-screen">
      <div className="flex size-10 items-center justify-center rounded-full bg-red-500/15 text-red-400">
        <AlertCircle className="size-5" />
      </div>
      <p className="font-medium">Failed to initialize</p>
      <p className="max-w-md text-center text-sm text-muted-foreground">{error}</p>
      <Button onClick={onRetry}>Retry</Button>
    </div>
  )
}
