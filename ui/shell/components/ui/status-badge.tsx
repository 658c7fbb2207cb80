import type { ComponentProps } from 'react'
import { cn } from '../../lib/utils'
import { statusHue, tintClass } from './badges'

/** The HTTP status number, tinted by its class. */
function StatusBadge({ status, className, ...props }: ComponentProps<'span'> & { status: number }) {
  const hue = statusHue(status)
  return (
    <span
      data-hue={hue}
      className={cn('inline-flex items-center rounded-md border px-2 py-0.5 font-mono text-xs font-bold tabular-nums', tintClass(hue), className)}
      {...props}
    >
      {status}
    </span>
  )
}

export { StatusBadge }
