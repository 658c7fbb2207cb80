// What a tool result shows in the panel: lists of requests, collections and
// variables, a note on what was opened, a request's card. Requests and
// collections are buttons that select them (and open a request's tab).
import { ArrowRight, CheckCircle2, Folder } from 'lucide-react'
import { MethodBadge } from '../shell/components/ui'
import { useDataStore } from '../shell/stores/data-store'
import { useTabStore } from '../shell/stores/tab-store'
import type { ToolResult } from './tools'

interface RequestItem {
  requestId: string
  name: string
  method: string
  url?: string
  collectionName?: string
}

interface CollectionItem {
  id: string
  name: string
  requestCount: number
}

function openRequest(id: string, name: string) {
  useDataStore.getState().selectRequest(id)
  useTabStore.getState().openTab(id, name)
}

const row = 'flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-xs hover:bg-accent'

export function ToolRequestList({ items }: { items: RequestItem[] | undefined }) {
  if (!items || items.length === 0) return null
  return (
    <div className="space-y-0.5 rounded-md border bg-card p-1" data-testid="tool-request-list">
      {items.map((r) => (
        <button key={r.requestId} type="button" className={row} onClick={() => openRequest(r.requestId, r.name)} data-testid="tool-request">
          <MethodBadge method={r.method} className="px-1.5 py-0 text-[10px]" />
          <span className="min-w-0 flex-1">
            <span className="block truncate font-medium">{r.name}</span>
            {r.url && <span className="block truncate font-mono text-[10px] text-muted-foreground">{r.url}</span>}
          </span>
          {r.collectionName && <span className="shrink-0 truncate text-[10px] text-muted-foreground">{r.collectionName}</span>}
        </button>
      ))}
    </div>
  )
}

export function ToolCollectionList({ data }: { data: unknown }) {
  let collections: CollectionItem[] = []
  let requests: RequestItem[] = []
  if (Array.isArray(data)) {
    collections = data as CollectionItem[]
  } else if (data && typeof data === 'object') {
    const contents = data as { childCollections?: CollectionItem[]; requests?: RequestItem[] }
    collections = contents.childCollections ?? []
    requests = contents.requests ?? []
  }
  const select = useDataStore((s) => s.selectCollection)
  return (
    <div className="space-y-1">
      {requests.length > 0 && <ToolRequestList items={requests} />}
      {collections.length > 0 && (
        <div className="space-y-0.5 rounded-md border bg-card p-1" data-testid="tool-collection-list">
          {collections.map((c) => (
            <button key={c.id} type="button" className={row} onClick={() => select(c.id)} data-testid="tool-collection">
              <Folder className="size-3.5 shrink-0 text-muted-foreground" />
              <span className="min-w-0 flex-1 truncate font-medium">{c.name}</span>
              <span className="shrink-0 text-[10px] text-muted-foreground">{c.requestCount} endpoints</span>
            </button>
          ))}
        </div>
      )}
    </div>
  )
}

interface VariableItem {
  environmentName: string
  environmentId: string
  key: string
  value: string
}

export function ToolVariableList({ items }: { items: VariableItem[] | undefined }) {
  if (!items || items.length === 0) return null
  return (
    <div className="space-y-0.5 rounded-md border bg-card p-1" data-testid="tool-variable-list">
      {items.map((v, i) => (
        <div key={`${v.environmentId}-${i}`} className="flex items-center gap-2 px-2 py-1 text-xs">
          <span className="shrink-0 font-mono font-medium">{v.key}</span>
          <span className="shrink-0 text-[10px] text-muted-foreground">{v.environmentName}</span>
          <span className="min-w-0 flex-1 truncate font-mono text-[10px] text-muted-foreground">{v.value}</span>
        </div>
      ))}
    </div>
  )
}

export function ToolNavigationNote({ data }: { data: { label?: string; url?: string } | null }) {
  if (!data) return null
  return (
    <div className="flex items-start gap-2 rounded-md border border-emerald-500/30 bg-emerald-500/10 px-2 py-1.5 text-xs text-emerald-700 dark:text-emerald-400" data-testid="tool-navigation">
      <CheckCircle2 className="mt-0.5 size-3.5 shrink-0" />
      <span className="min-w-0">
        <span className="block">Opened {data.label}</span>
        {data.url && <span className="block truncate font-mono text-[10px] opacity-80">{data.url}</span>}
      </span>
    </div>
  )
}

interface RequestDetail {
  id: string
  name: string
  method: string
  url: string
  headers?: Array<{ key: string; enabled?: boolean }>
  body?: string
  bodyType?: string
  auth?: { type?: string }
  collectionName?: string
}

export function ToolRequestDetail({ data }: { data: RequestDetail | null }) {
  if (!data) return null
  const headerCount = (data.headers ?? []).filter((h) => h.enabled !== false && h.key).length
  const authType = data.auth?.type
  return (
    <div className="rounded-md border bg-card text-xs" data-testid="tool-request-detail">
      <button type="button" className={row} onClick={() => openRequest(data.id, data.name)}>
        <MethodBadge method={data.method} className="px-1.5 py-0 text-[10px]" />
        <span className="min-w-0 flex-1">
          <span className="block truncate font-medium">{data.name}</span>
          <span className="block truncate font-mono text-[10px] text-muted-foreground">{data.url}</span>
        </span>
        <ArrowRight className="size-3.5 shrink-0 text-muted-foreground" />
      </button>
      <div className="space-y-0.5 border-t px-2 py-1.5 text-[11px] text-muted-foreground empty:hidden">
        {authType && authType !== 'none' && <div>Auth: {authType}</div>}
        {headerCount > 0 && <div>Headers: {headerCount}</div>}
        {data.body && data.bodyType !== 'none' && <div>Body: {data.bodyType}</div>}
        {data.collectionName && <div>Collection: {data.collectionName}</div>}
      </div>
    </div>
  )
}

/** Picks the view of a result by its display type; "text" results are for the model only. */
export function ToolResultView({ toolName, result }: { toolName: string; result: ToolResult }) {
  const view = (() => {
    switch (result.displayType) {
      case 'requests':
        return <ToolRequestList items={result.data as RequestItem[]} />
      case 'collections':
        return <ToolCollectionList data={result.data} />
      case 'environments':
        return <ToolVariableList items={result.data as VariableItem[]} />
      case 'navigation':
        return <ToolNavigationNote data={result.data as { label?: string; url?: string } | null} />
      case 'request_detail':
        return <ToolRequestDetail data={result.data as RequestDetail | null} />
      default:
        return null
    }
  })()
  if (!view) return null
  return (
    <div data-testid="tool-result" data-tool={toolName}>
      {view}
    </div>
  )
}
