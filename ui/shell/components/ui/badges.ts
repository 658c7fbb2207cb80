// Hues of the two badges, as full class strings so the style sheet keeps them.
// The light theme takes darker text of each hue: the 400 shades read at
// about 2:1 over a light surface.

const TINTS = {
  emerald: 'bg-emerald-500/15 border-emerald-500/25 text-emerald-400 light:text-emerald-800',
  blue: 'bg-blue-500/15 border-blue-500/25 text-blue-400 light:text-blue-800',
  amber: 'bg-amber-500/15 border-amber-500/25 text-amber-400 light:text-amber-800',
  purple: 'bg-purple-500/15 border-purple-500/25 text-purple-400 light:text-purple-800',
  red: 'bg-red-500/15 border-red-500/25 text-red-400 light:text-red-800',
  zinc: 'bg-zinc-500/15 border-zinc-500/25 text-zinc-400 light:text-zinc-800',
} as const

export type BadgeHue = keyof typeof TINTS

const METHOD_HUES: Record<string, BadgeHue> = {
  GET: 'emerald',
  POST: 'blue',
  PUT: 'amber',
  PATCH: 'purple',
  DELETE: 'red',
  HEAD: 'zinc',
  OPTIONS: 'zinc',
}

export function methodHue(method: string): BadgeHue {
  return METHOD_HUES[method.toUpperCase()] ?? METHOD_HUES.OPTIONS
}

export function statusHue(status: number): BadgeHue {
  if (status >= 200 && status <= 299) return 'emerald'
  if (status >= 300 && status <= 399) return 'blue'
  if (status >= 400 && status <= 499) return 'amber'
  if (status >= 500) return 'red'
  return 'zinc'
}

export function tintClass(hue: BadgeHue): string {
  return TINTS[hue]
}
