// The models the assistant offers, in the picker's order; the first is the default.

export interface AssistantModel {
  id: string
  label: string
  description: string
}

export const assistantModels: readonly AssistantModel[] = [
  { id: 'claude-sonnet-4-6', label: 'Sonnet 4.6', description: 'Fast & capable' },
  { id: 'claude-opus-4-6', label: 'Opus 4.6', description: 'Most intelligent' },
  { id: 'claude-haiku-4-5-20251001', label: 'Haiku 4.5', description: 'Fastest' },
]

export const DEFAULT_MODEL = assistantModels[0].id

/** The entry of `id`, or the first model for an id the list does not hold. */
export function modelEntry(id: string): AssistantModel {
  return assistantModels.find((m) => m.id === id) ?? assistantModels[0]
}
