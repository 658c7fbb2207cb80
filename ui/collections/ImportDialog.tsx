import { PlaceholderDialog } from '../shell/components/PlaceholderDialog'
import type { ImportedCollection, ImportedEnvironment } from '../shell/lib/collection-types'

export interface ImportDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  onImport: (collections: ImportedCollection[], environment: ImportedEnvironment | null, workspaceName: string | null) => void
}

export function ImportDialog({ open, onOpenChange }: ImportDialogProps) {
  return <PlaceholderDialog open={open} onOpenChange={onOpenChange} title="Import" testId="import-dialog" />
}
