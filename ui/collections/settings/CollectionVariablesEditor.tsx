// The Variables tab. Collection variables carry no description, so the
// table shows that column empty and every change is written back as key,
// value and enabled only.
import type { KeyValueRow } from '../../shell/data/types'
import { KeyValueTable } from '../../shell/fields/KeyValueTable'

export interface CollectionVariablesEditorProps {
  variables: KeyValueRow[]
  onChange: (rows: KeyValueRow[]) => void
}

export function CollectionVariablesEditor({ variables, onChange }: CollectionVariablesEditorProps) {
  return (
    <KeyValueTable
      pairs={variables.map((v) => ({ key: v.key, value: v.value, enabled: v.enabled, description: '' }))}
      onChange={(rows) => onChange(rows.map((r) => ({ key: r.key, value: r.value, enabled: r.enabled !== false })))}
      keyPlaceholder="Variable"
      valuePlaceholder="Value"
    />
  )
}
