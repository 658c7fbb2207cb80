import type { ComponentProps } from 'react'
import { cn } from '../../lib/utils'
import { methodHue, tintClass } from './badges'

/** The HTTP method, upper-cased, tinted by method. */
function MethodBadge({ method, className, ...props }: ComponentProps<'span'> & { method: string }) {
  const hue = methodHue(method)
  return (
    <span
      data-hue={hue}
      className={cn('inline-flex items-center rounded-md border px-2 py-0.5 font-mono text-xs font-bold tracking-wide', tintClass(hue), className)}
      {...props}
    >
      {method.toUpperCase()}
    </span>
  )
}

export { MethodBadge }
