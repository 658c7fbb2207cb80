import type { ComponentProps } from 'react'
import { cn } from '../../lib/utils'

/** The number of rows that count, beside a tab's label; nothing at zero. */
function CountBadge({ count, className, ...props }: ComponentProps<'span'> & { count: number }) {
  if (count <= 0) return null
  return (
    <span className={cn('ml-1 rounded bg-primary/20 px-1 text-[10px] text-primary tabular-nums', className)} {...props}>
      {count}
    </span>
  )
}

export { CountBadge }
