// The decisions behind renaming a tab.

const DEFAULT_NAMES = new Set([
  'New Request',
  'New GET Request',
  'New POST Request',
  'New PUT Request',
  'New PATCH Request',
  'New DELETE Request',
])

export type RenameDecision = 'nothing' | 'rename-tab' | 'prompt'

/** What committing the edited label does, given the tab's label and its request's name. */
export function decideTabRename(text: string, currentLabel: string | null, requestName: string): RenameDecision {
  const trimmed = text.trim()
  if (trimmed === '' || currentLabel === null || trimmed === currentLabel) return 'nothing'
  if (requestName === '' || DEFAULT_NAMES.has(requestName) || requestName !== trimmed) return 'prompt'
  return 'rename-tab'
}

const DEFAULT_PREFIXES = ['New GET', 'New POST', 'New PUT', 'New PATCH', 'New DELETE']

/** Whether the prompt treats the request as still carrying a default name. */
export function isDefaultNamed(requestName: string): boolean {
  return requestName === '' || requestName === 'New Request' || DEFAULT_PREFIXES.some((p) => requestName.startsWith(p))
}

export type RenameAction = 'rename-request' | 'save-as-new' | 'tab-only'

export interface RenameOptionSpec {
  key: string
  label: string
  description: string
  action: RenameAction
}

export function renameOptions(requestName: string): RenameOptionSpec[] {
  if (isDefaultNamed(requestName)) {
    return [
      { key: '1', label: 'Name the request', description: 'Updates the request in the sidebar', action: 'rename-request' },
      { key: '2', label: 'Tab only', description: 'Only rename this tab', action: 'tab-only' },
    ]
  }
  return [
    { key: '1', label: 'Rename request', description: `Update "${requestName}" in sidebar`, action: 'rename-request' },
    { key: '2', label: 'Save as new', description: 'Create a copy with this name', action: 'save-as-new' },
    { key: '3', label: 'Tab only', description: 'Only rename this tab', action: 'tab-only' },
  ]
}
