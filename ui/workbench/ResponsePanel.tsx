// Stand-in for the response viewer; shows the status and the body as text.
import { StatusBadge } from '../shell/components/ui'
import type { CreateErrorTemplateData, CreateResponseSchemaData, ErrorTemplate, HistoryEntry, ResponseSchema } from '../shell/data/types'
import type { RequestResponse } from './transport/types'

export interface ResponsePanelProps {
  response: RequestResponse | null
  isLoading: boolean
  history: HistoryEntry[]
  onClearHistory: () => void
  schemas: ResponseSchema[]
  errorTemplates: ErrorTemplate[]
  onCreateSchema?: (data: Omit<CreateResponseSchemaData, 'requestId' | 'workspaceId'>) => void
  onDeleteSchema: (id: string) => void
  onCreateErrorTemplate?: (data: Omit<CreateErrorTemplateData, 'workspaceId'>) => void
}

export function ResponsePanel({ response, isLoading }: ResponsePanelProps) {
  if (isLoading) return <div className="p-4 text-sm text-muted-foreground">Sending…</div>
  if (!response) return <div className="p-4 text-sm text-muted-foreground" data-testid="response-panel">No response yet</div>
  return (
    <div className="space-y-2 p-4" data-testid="response-panel">
      {response.error ? <p className="text-sm text-red-400">{response.error}</p> : <StatusBadge status={response.status} />}
      <pre className="overflow-auto font-mono text-xs whitespace-pre-wrap">{response.body}</pre>
    </div>
  )
}
