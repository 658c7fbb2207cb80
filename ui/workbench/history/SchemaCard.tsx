import { ChevronRight, Trash2 } from 'lucide-react'
import { StatusBadge } from '../../shell/components/ui'
import type { ResponseSchema } from '../../shell/data/types'

export interface SchemaCardProps {
  schema: Pick<ResponseSchema, 'id' | 'name' | 'statusCode' | 'description' | 'exampleBody' | 'isError'>
  expanded: boolean
  onToggle: () => void
  onDelete?: (id: string) => void
}

export function SchemaCard({ schema, expanded, onToggle, onDelete }: SchemaCardProps) {
  return (
    <div className="rounded-md border" data-testid="schema-card">
      <div className="flex cursor-pointer items-center gap-2 px-2 py-1.5 text-sm hover:bg-accent/50" onClick={onToggle}>
        <ChevronRight className={`size-3.5 shrink-0 transition-transform ${expanded ? 'rotate-90' : ''}`} />
        <StatusBadge status={schema.statusCode} />
        <span className="font-medium">{schema.name}</span>
        {schema.description !== '' && <span className="max-w-[120px] truncate text-xs text-muted-foreground">{schema.description}</span>}
        {onDelete && (
          <button
            type="button"
            aria-label="Delete schema"
            className="ml-auto rounded p-1 text-muted-foreground hover:text-red-400"
            onClick={(e) => {
              e.stopPropagation()
              onDelete(schema.id)
            }}
          >
            <Trash2 className="size-3.5" />
          </button>
        )}
      </div>
      {expanded && schema.exampleBody !== '' && (
        <pre className="max-h-[200px] overflow-auto border-t px-3 py-2 font-mono text-xs whitespace-pre-wrap">{schema.exampleBody}</pre>
      )}
    </div>
  )
}
