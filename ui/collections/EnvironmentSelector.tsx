// Stand-in for the environment selector: picks the active environment. The
// environments dialog (create, edit, delete) replaces it.
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../shell/components/ui'
import type { KeyValueRow } from '../shell/data/types'

export interface EnvironmentListItem {
  id: string
  name: string
  variables: KeyValueRow[]
}

export interface EnvironmentSelectorProps {
  environments: EnvironmentListItem[]
  activeEnvironmentId: string | null
  onSelect: (id: string) => void
  onCreateEnvironment: (name: string) => Promise<void>
  onUpdateEnvironment: (id: string, name: string, variables: string) => Promise<void>
  onDeleteEnvironment: (id: string) => Promise<void>
}

const NONE = '__none__'

export function EnvironmentSelector({ environments, activeEnvironmentId, onSelect }: EnvironmentSelectorProps) {
  return (
    <Select value={activeEnvironmentId ?? NONE} onValueChange={(v) => v !== NONE && onSelect(v)}>
      <SelectTrigger className="h-7 w-40 text-xs" data-testid="environment-selector">
        <SelectValue placeholder="No Environment" />
      </SelectTrigger>
      <SelectContent>
        <SelectItem value={NONE}>No Environment</SelectItem>
        {environments.map((e) => (
          <SelectItem key={e.id} value={e.id}>
            {e.name}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  )
}
