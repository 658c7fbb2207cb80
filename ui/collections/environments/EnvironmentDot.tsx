import { cn } from '../../shell/lib/utils'
import { DOT_CLASS, environmentColor } from './color'

/** The colour dot of an environment name; grey without one. */
export function EnvironmentDot({ name, className }: { name: string | null | undefined; className?: string }) {
  const color = environmentColor(name)
  return <span aria-hidden data-color={color} className={cn('inline-block size-2 shrink-0 rounded-full', DOT_CLASS[color], className)} />
}
