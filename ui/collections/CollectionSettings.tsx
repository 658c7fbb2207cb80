// Stand-in for the collection settings editor.
import type { UpdateCollectionData } from '../shell/data/types'

export interface CollectionSettingsProps {
  collectionId: string
  name: string
  headers: string
  auth: string
  variables: string
  onUpdate: (data: UpdateCollectionData) => void
}

export function CollectionSettings({ collectionId, name }: CollectionSettingsProps) {
  return (
    <div className="p-6" data-testid="collection-settings" data-collection-id={collectionId}>
      <h2 className="text-lg font-semibold">{name}</h2>
      <p className="text-sm text-muted-foreground">Collection settings</p>
    </div>
  )
}
