// The editable list of key-value rows of the collection settings. The
// request editor's table of the same contract replaces this one once it is
// in; until then the value column is a plain field without variable
// completion.
import { useEffect, useRef, useState } from 'react'
import { Plus, Trash2 } from 'lucide-react'
import { Button, Input } from '../../shell/components/ui'
import type { KeyValueRow } from '../../shell/data/types'

export interface KeyValueTableProps {
  pairs: KeyValueRow[]
  /** Called with the complete new list after every edit. */
  onChange: (rows: KeyValueRow[]) => void
  /** Default "Key". */
  keyPlaceholder?: string
  /** Default "Value". */
  valuePlaceholder?: string
  /** Variables in scope; default none. */
  variables?: KeyValueRow[]
}

const NEW_ROW: KeyValueRow = { key: '', value: '', enabled: true, description: '' }

export function KeyValueTable({ pairs, onChange, keyPlaceholder = 'Key', valuePlaceholder = 'Value' }: KeyValueTableProps) {
  const [focusLast, setFocusLast] = useState(false)
  const lastKey = useRef<HTMLInputElement>(null)
  useEffect(() => {
    if (!focusLast) return
    lastKey.current?.focus()
    setFocusLast(false)
  }, [focusLast, pairs.length])

  const edit = (index: number, change: Partial<KeyValueRow>) => onChange(pairs.map((row, i) => (i === index ? { ...row, ...change } : row)))

  return (
    <div className="flex flex-col gap-1 text-sm" data-testid="key-value-table">
      <div className="grid grid-cols-[24px_1fr_1fr_1fr_28px] gap-2 px-1 text-xs text-muted-foreground">
        <span />
        <span>{keyPlaceholder}</span>
        <span>{valuePlaceholder}</span>
        <span>Description</span>
        <span />
      </div>
      {pairs.map((row, i) => (
        <div key={i} className="group grid grid-cols-[24px_1fr_1fr_1fr_28px] items-center gap-2 px-1" data-testid="key-value-row">
          <input
            type="checkbox"
            aria-label="Enabled"
            className="size-4 accent-primary"
            checked={row.enabled !== false}
            onChange={(e) => edit(i, { enabled: e.target.checked })}
          />
          <Input
            ref={i === pairs.length - 1 ? lastKey : undefined}
            className="h-8"
            placeholder={keyPlaceholder}
            value={row.key}
            onChange={(e) => edit(i, { key: e.target.value })}
          />
          <Input className="h-8" placeholder={valuePlaceholder} value={row.value} onChange={(e) => edit(i, { value: e.target.value })} />
          <Input
            className="h-8"
            placeholder="Description"
            value={row.description ?? ''}
            onChange={(e) => edit(i, { description: e.target.value })}
          />
          <button
            type="button"
            aria-label="Delete row"
            className="invisible rounded-sm p-1 text-muted-foreground group-hover:visible hover:text-destructive"
            onClick={() => onChange(pairs.filter((_, j) => j !== i))}
          >
            <Trash2 className="size-3.5" />
          </button>
        </div>
      ))}
      <div>
        <Button
          variant="ghost"
          size="sm"
          onClick={() => {
            onChange([...pairs, { ...NEW_ROW }])
            setFocusLast(true)
          }}
        >
          <Plus />
          Add Row
        </Button>
      </div>
    </div>
  )
}
