// The right-hand pane of the environments dialog: the name and the variable
// rows of one environment. The fields are filled again only when another
// environment is shown, so a save that lists the environments again keeps
// what the user sees. Only the rows in view are mounted, so an environment
// of thousands of variables opens and takes each key like a short one.
import { memo, useCallback, useRef, useState } from 'react'
import { X } from 'lucide-react'
import { Button, Input } from '../../shell/components/ui'
import type { KeyValueRow } from '../../shell/data/types'
import { useVirtualList } from '../../shell/lib/virtual-list'
import { rowsForEditing, rowsToSave, withTrailingRow } from './editor-rows'
import { EnvironmentDot } from './EnvironmentDot'
import type { EnvironmentListItem } from './types'

export interface EnvironmentEditorProps {
  environment: EnvironmentListItem
  isActive: boolean
  onActivate: () => void
  /** Id, the name as typed, and the JSON text of the rows that have a key. */
  onUpdate: (id: string, name: string, variables: string) => void
  onDelete: () => void
}

interface Fields {
  id: string
  name: string
  rows: KeyValueRow[]
}

const fill = (env: EnvironmentListItem): Fields => ({ id: env.id, name: env.name, rows: rowsForEditing(env.variables) })

// A row is an h-8 field and the list's gap-1 below it.
const ROW_HEIGHT = 36
const fallbackHeight = () => (typeof window !== 'undefined' && window.innerHeight > 0 ? window.innerHeight : 800)

type RowEdit = (index: number, change: Partial<KeyValueRow> | null) => void

const VariableRow = memo(function VariableRow({ row, index, top, onEdit }: { row: KeyValueRow; index: number; top: number; onEdit: RowEdit }) {
  return (
    <div
      className="absolute inset-x-0 grid h-8 grid-cols-[20px_1fr_1fr_24px] items-center gap-2 px-1"
      style={{ top }}
      data-testid="environment-row"
    >
      <input
        type="checkbox"
        aria-label="Enabled"
        className="size-4 accent-primary"
        checked={row.enabled === true}
        onChange={(e) => onEdit(index, { enabled: e.target.checked })}
      />
      <Input className="h-8 font-mono text-xs" placeholder="KEY" value={row.key} onChange={(e) => onEdit(index, { key: e.target.value })} />
      <Input className="h-8 font-mono text-xs" placeholder="value" value={row.value} onChange={(e) => onEdit(index, { value: e.target.value })} />
      {row.key.trim() !== '' ? (
        <button
          type="button"
          aria-label="Remove variable"
          className="rounded-sm p-1 text-muted-foreground hover:text-destructive"
          onClick={() => onEdit(index, null)}
        >
          <X className="size-3.5" />
        </button>
      ) : (
        <span />
      )}
    </div>
  )
})

export function EnvironmentEditor({ environment, isActive, onActivate, onUpdate, onDelete }: EnvironmentEditorProps) {
  const [stored, setFields] = useState<Fields>(() => fill(environment))
  const fields = stored.id === environment.id ? stored : fill(environment)
  if (fields !== stored) setFields(fields)

  // One callback for every row, reading the rows as they are when called,
  // so that a key re-renders only the row it changed.
  const current = useRef(fields)
  current.current = fields
  const editRow = useCallback<RowEdit>((index, change) => {
    const now = current.current
    const rows = now.rows.slice()
    if (change === null) rows.splice(index, 1)
    else rows[index] = { ...rows[index], ...change }
    setFields({ ...now, rows: withTrailingRow(rows) })
  }, [])
  const list = useVirtualList({ count: fields.rows.length, rowHeight: ROW_HEIGHT, overscan: 6, fallbackHeight })

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-4" data-testid="environment-editor" data-environment-id={environment.id}>
      <div className="flex items-center gap-2">
        <EnvironmentDot name={fields.name} className="size-2.5" />
        <Input aria-label="Environment name" className="h-8 font-medium" value={fields.name} onChange={(e) => setFields({ ...fields, name: e.target.value })} />
      </div>
      {/* The engine's thin bar: under the styled one every key in a row
          repaints the whole scroll box, tens of milliseconds a key. */}
      <div className="scrollbar-thin flex min-h-0 flex-col gap-1 overflow-auto" data-testid="environment-rows">
        <div className="grid grid-cols-[20px_1fr_1fr_24px] gap-2 px-1 text-xs font-medium text-muted-foreground">
          <span />
          <span>Variable</span>
          <span>Value</span>
          <span />
        </div>
        <div ref={list.ref} className="relative w-full shrink-0" style={{ height: list.contentHeight }}>
          {fields.rows.slice(list.first, list.last).map((row, i) => (
            <VariableRow key={list.first + i} row={row} index={list.first + i} top={list.rowTop(list.first + i)} onEdit={editRow} />
          ))}
        </div>
      </div>
      <div className="flex items-center gap-2">
        <Button size="sm" onClick={() => onUpdate(fields.id, fields.name, rowsToSave(fields.rows))}>
          Save
        </Button>
        {isActive ? (
          <span className="text-xs text-emerald-400">Active environment</span>
        ) : (
          <Button size="sm" variant="outline" onClick={onActivate}>
            Set Active
          </Button>
        )}
        <Button size="sm" variant="ghost" className="ml-auto text-destructive hover:text-destructive" onClick={onDelete}>
          Delete
        </Button>
      </div>
    </div>
  )
}
