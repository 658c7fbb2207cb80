// Per-colour classes of tab groups, written out whole so the style sheet keeps them.
import { groupColors, type GroupColor } from '../../shell/stores/tab-store'

export interface GroupStyle {
  tint: string
  border: string
  text: string
  dot: string
}

const STYLES: Record<GroupColor, GroupStyle> = {
  emerald: { tint: 'bg-emerald-500/10', border: 'border-r-emerald-500/30', text: 'text-emerald-400', dot: 'bg-emerald-500' },
  blue: { tint: 'bg-blue-500/10', border: 'border-r-blue-500/30', text: 'text-blue-400', dot: 'bg-blue-500' },
  amber: { tint: 'bg-amber-500/10', border: 'border-r-amber-500/30', text: 'text-amber-400', dot: 'bg-amber-500' },
  purple: { tint: 'bg-purple-500/10', border: 'border-r-purple-500/30', text: 'text-purple-400', dot: 'bg-purple-500' },
  red: { tint: 'bg-red-500/10', border: 'border-r-red-500/30', text: 'text-red-400', dot: 'bg-red-500' },
  cyan: { tint: 'bg-cyan-500/10', border: 'border-r-cyan-500/30', text: 'text-cyan-400', dot: 'bg-cyan-500' },
  pink: { tint: 'bg-pink-500/10', border: 'border-r-pink-500/30', text: 'text-pink-400', dot: 'bg-pink-500' },
  orange: { tint: 'bg-orange-500/10', border: 'border-r-orange-500/30', text: 'text-orange-400', dot: 'bg-orange-500' },
}

const isGroupColor = (c: string): c is GroupColor => (groupColors as readonly string[]).includes(c)

/** The bar draws an unknown colour as emerald. */
export function groupStyle(color: string): GroupStyle {
  return STYLES[isGroupColor(color) ? color : 'emerald']
}

/** The "Move to Group" menu gives an unknown colour a zinc dot. */
export function groupMenuDot(color: string): string {
  return isGroupColor(color) ? STYLES[color].dot : 'bg-zinc-500'
}
