import type { ComponentProps } from 'react'
import { cn } from '../../lib/utils'

const TONES = {
  primary: 'bg-primary/20 text-primary',
  muted: 'bg-muted-foreground/20',
} as const

/**
 * The number of rows that count, beside a tab's label; nothing at zero
 * unless `showZero` (a count the user reads as "none", such as the headers
 * of an answer). The muted tone is for counts of what came back rather than
 * of what the user set.
 */
function CountBadge({
  count,
  tone = 'primary',
  showZero = false,
  className,
  ...props
}: ComponentProps<'span'> & { count: number; tone?: keyof typeof TONES; showZero?: boolean }) {
  if (count < 0 || (count === 0 && !showZero)) return null
  return (
    <span className={cn('ml-1 rounded px-1 text-[10px] tabular-nums', TONES[tone], className)} {...props}>
      {count}
    </span>
  )
}

export { CountBadge }
