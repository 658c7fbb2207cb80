import { Button, DialogFooter } from '../shell/components/ui'
import { PlaceholderDialog } from '../shell/components/PlaceholderDialog'
import type { ImportedCollection, ImportedEnvironment } from '../shell/lib/collection-types'

export interface OnboardingDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  onImport: (collections: ImportedCollection[], environment: ImportedEnvironment | null) => Promise<void>
  onOpenAssistant: () => void
  onOpenImportDialog: () => void
}

export function OnboardingDialog({ open, onOpenChange }: OnboardingDialogProps) {
  return (
    <PlaceholderDialog open={open} onOpenChange={onOpenChange} title="Welcome to Tavelin"
      testId="onboarding-dialog"
      description="Create a collection in the sidebar and add requests to it. Ctrl+K opens every command."
    >
      <DialogFooter>
        <Button variant="ghost" size="sm" onClick={() => onOpenChange(false)}>
          Skip
        </Button>
      </DialogFooter>
    </PlaceholderDialog>
  )
}
