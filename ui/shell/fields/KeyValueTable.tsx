// The editable list of key-value rows (params, headers, and the collection
// settings' lists). Every edit reports the whole new list.
import { useEffect, useRef } from 'react'
import { Plus, Trash2 } from 'lucide-react'
import { Button, Input } from '../components/ui'
import type { KeyValueRow } from '../data/types'
import { VariableInput } from './VariableInput'

export interface KeyValueTableProps {
  pairs: KeyValueRow[]
  onChange: (pairs: KeyValueRow[]) => void
  /** Default "Key". */
  keyPlaceholder?: string
  /** Default "Value". */
  valuePlaceholder?: string
  /** Default none. */
  variables?: KeyValueRow[]
}

const GRID = 'grid grid-cols-[24px_minmax(0,1fr)_minmax(0,1.4fr)_minmax(0,1fr)_28px] items-center gap-2'

export function KeyValueTable({ pairs, onChange, keyPlaceholder = 'Key', valuePlaceholder = 'Value', variables = [] }: KeyValueTableProps) {
  const keys = useRef<(HTMLInputElement | null)[]>([])
  const focusLast = useRef(false)
  useEffect(() => {
    if (!focusLast.current) return
    focusLast.current = false
    keys.current[pairs.length - 1]?.focus()
  }, [pairs.length])

  const edit = (index: number, patch: Partial<KeyValueRow>) => onChange(pairs.map((p, i) => (i === index ? { ...p, ...patch } : p)))

  return (
    <div className="space-y-1 text-xs" data-testid="kv-table">
      <div className={`${GRID} px-1 text-[11px] text-muted-foreground`}>
        <span />
        <span>{keyPlaceholder}</span>
        <span>{valuePlaceholder}</span>
        <span>Description</span>
        <span />
      </div>
      {pairs.map((p, i) => (
        <div key={i} className={`${GRID} group px-1`} data-testid="kv-row">
          <input type="checkbox" aria-label="Enabled" checked={p.enabled !== false} onChange={(e) => edit(i, { enabled: e.target.checked })} />
          <Input
            ref={(el) => {
              keys.current[i] = el
            }}
            className="h-8 font-mono text-xs"
            placeholder={keyPlaceholder}
            value={p.key}
            onChange={(e) => edit(i, { key: e.target.value })}
          />
          <VariableInput className="h-8 text-xs" placeholder={valuePlaceholder} value={p.value} variables={variables} onChange={(v) => edit(i, { value: v })} />
          <Input
            className="h-8 text-xs"
            placeholder="Description"
            value={p.description ?? ''}
            onChange={(e) => edit(i, { description: e.target.value })}
          />
          <button
            type="button"
            aria-label="Delete row"
            className="invisible rounded p-1 text-muted-foreground group-hover:visible hover:text-red-400"
            onClick={() => onChange(pairs.filter((_, j) => j !== i))}
          >
            <Trash2 className="size-3.5" />
          </button>
        </div>
      ))}
      <Button
        variant="ghost"
        size="sm"
        className="h-7 text-xs"
        onClick={() => {
          focusLast.current = true
          onChange([...pairs, { key: '', value: '', enabled: true, description: '' }])
        }}
      >
        <Plus className="size-3.5" />
        Add Row
      </Button>
    </div>
  )
}
