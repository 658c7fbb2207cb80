// The dot colour of an environment, from its name, so that production
// stands out wherever an environment is shown.

export type EnvironmentColor = 'red' | 'amber' | 'emerald' | 'blue' | 'purple' | 'grey'

/** First match wins on the lower-cased name; no name (no environment) is grey. */
export function environmentColor(name: string | null | undefined): EnvironmentColor {
  if (!name) return 'grey'
  const n = name.toLowerCase()
  if (n.includes('prod')) return 'red'
  if (n.includes('stag')) return 'amber'
  if (n.includes('dev') || n.includes('local')) return 'emerald'
  if (n.includes('test')) return 'blue'
  return 'purple'
}

// Full class names, so that the style sheet keeps them.
export const DOT_CLASS: Record<EnvironmentColor, string> = {
  red: 'bg-red-500',
  amber: 'bg-amber-500',
  emerald: 'bg-emerald-500',
  blue: 'bg-blue-500',
  purple: 'bg-purple-500',
  grey: 'bg-zinc-500',
}
