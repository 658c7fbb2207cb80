import type { KeyValueRow } from '../../shell/data/types'

/** An environment as the selector, the dialog and the editor receive it: variables already parsed. */
export interface EnvironmentListItem {
  id: string
  name: string
  variables: KeyValueRow[]
}

/** The callbacks the selector hands on to the dialog; the last three are awaited. */
export interface EnvironmentCallbacks {
  /** An environment id, or null for "No Environment". */
  onSelect: (id: string | null) => void
  onCreateEnvironment: (name: string) => Promise<void>
  /** `variables` is the JSON text of the rows. */
  onUpdateEnvironment: (id: string, name: string, variables: string) => Promise<void>
  onDeleteEnvironment: (id: string) => Promise<void>
}
