// The environment select of the top bar. Its list holds "No Environment",
// the workspace's environments and "Manage Environments...", which opens
// the environments dialog and leaves the selection as it is.
import { useImperativeHandle, useState, type Ref } from 'react'
import {
  LabelTooltip,
  Select,
  SelectContent,
  SelectItem,
  SelectSeparator,
  SelectTrigger,
  SelectValue,
} from '../shell/components/ui'
import { EnvironmentDot } from './environments/EnvironmentDot'
import { EnvironmentsDialog } from './environments/EnvironmentsDialog'
import type { EnvironmentCallbacks, EnvironmentListItem } from './environments/types'

export type { EnvironmentListItem } from './environments/types'

/** What the frame may start from outside: its shortcut and the palette. */
export interface EnvironmentSelectorHandle {
  /** Opens the list, as a click on the select does. */
  openList(): void
  /** Opens the environments dialog with its field for a new environment's name. */
  startCreate(): void
}

export interface EnvironmentSelectorProps extends EnvironmentCallbacks {
  environments: EnvironmentListItem[]
  /** The active environment, or null. */
  activeEnvironmentId: string | null
  /**
   * Tooltip of the select itself. It is drawn here rather than around the
   * selector: the list and the dialog live in portals whose pointer and focus
   * events reach their React ancestors and would open a tooltip over them.
   * Default none.
   */
  tooltip?: string
  ref?: Ref<EnvironmentSelectorHandle>
}

// Item values that no environment id can take (ids are UUIDs).
const NONE = '__none__'
const MANAGE = '__manage__'

export function EnvironmentSelector({ ref, tooltip, ...props }: EnvironmentSelectorProps) {
  const { environments, activeEnvironmentId, onSelect } = props
  const [dialog, setDialog] = useState<'closed' | 'manage' | 'create'>('closed')
  const [listOpen, setListOpen] = useState(false)
  const active = environments.find((e) => e.id === activeEnvironmentId) ?? null
  useImperativeHandle(ref, () => ({ openList: () => setListOpen(true), startCreate: () => setDialog('create') }), [])

  return (
    <>
      <Select
        open={listOpen}
        onOpenChange={setListOpen}
        value={active ? active.id : NONE}
        onValueChange={(value) => {
          if (value === MANAGE) setDialog('manage')
          else onSelect(value === NONE ? null : value)
        }}
      >
        <LabelTooltip label={tooltip}>
          <SelectTrigger
            className="h-8 w-[180px] text-xs"
            data-testid="environment-selector"
            aria-label="Environment"
            onClick={(e) => {
              // A click with no pointer behind it (the switch-environment
              // shortcut) opens the list too; a pointer opens it on press.
              if (e.detail === 0) setListOpen(true)
            }}
          >
            <SelectValue>
              <span className="flex min-w-0 items-center gap-2">
                <EnvironmentDot name={active?.name} />
                <span className="truncate">{active ? active.name : 'No Environment'}</span>
              </span>
            </SelectValue>
          </SelectTrigger>
        </LabelTooltip>
        <SelectContent>
          <SelectItem value={NONE}>
            <span className="flex items-center gap-2">
              <EnvironmentDot name={null} />
              No Environment
            </span>
          </SelectItem>
          {environments.length > 0 && <SelectSeparator />}
          {/* The closed list still renders its content (out of the page), and
              hundreds of environments made every change to the list one long
              task (a third of a second for 840): the rows come with the
              opening. The face shows the active one by itself. */}
          {listOpen && environments.map((env) => (
            <SelectItem key={env.id} value={env.id}>
              <span className="flex w-full items-center gap-2">
                <EnvironmentDot name={env.name} />
                <span className="truncate">{env.name}</span>
                <span className="ml-auto pl-3 text-[10px] text-muted-foreground">{env.variables.filter((v) => v.enabled === true).length} vars</span>
              </span>
            </SelectItem>
          ))}
          <SelectSeparator />
          <SelectItem value={MANAGE}>Manage Environments...</SelectItem>
        </SelectContent>
      </Select>
      <EnvironmentsDialog
        open={dialog !== 'closed'}
        onOpenChange={(open) => setDialog(open ? 'manage' : 'closed')}
        startCreating={dialog === 'create'}
        {...props}
      />
    </>
  )
}
