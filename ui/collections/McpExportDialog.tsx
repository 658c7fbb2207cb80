// "Export as MCP Server": turns the saved requests of one collection into an
// MCP client configuration on the clipboard. The dialog lists the requests
// itself through the data client; nothing is stored. It stays mounted while
// closed, so the server name keeps what the user typed.
import { useEffect, useMemo, useRef, useState } from 'react'
import { X } from 'lucide-react'
import { Button, Dialog, DialogDescription, DialogOverlay, DialogPanel, DialogPortal, DialogTitle, Input } from '../shell/components/ui'
import { DataApi } from '../shell/data/api'
import { cn } from '../shell/lib/utils'
import { claudeConfig, endpointConfig, toolDefinitions, type McpRequest } from './mcp/mcp-config'

export interface McpExportDialogProps {
  open: boolean
  onClose: () => void
  /** The collection whose own requests (not its sub-collections') are exported. */
  collectionId: string
  /** The active workspace; the empty text when there is none, and then nothing is listed. */
  workspaceId: string
}

const COPIED_MS = 2000

const CHIP: Record<string, string> = {
  GET: 'bg-emerald-500/15 text-emerald-400',
  POST: 'bg-amber-500/15 text-amber-400',
  PUT: 'bg-blue-500/15 text-blue-400',
  DELETE: 'bg-red-500/15 text-red-400',
}

/** The MCP export dialog (the kit's: Escape, focus trap and return), in its own look; see the module comment. */
export function McpExportDialog({ open, onClose, collectionId, workspaceId }: McpExportDialogProps) {
  const [serverName, setServerName] = useState('tavelin-api')
  const [requests, setRequests] = useState<McpRequest[]>([])
  const [selected, setSelected] = useState<Set<string>>(new Set())
  const [copied, setCopied] = useState(false)
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null)
  const opener = useRef<HTMLElement | null>(null)

  useEffect(() => {
    if (!open || workspaceId === '') return
    // Cleared before the answer, so a failed load never leaves another
    // collection's endpoints on screen to be copied.
    setRequests([])
    setSelected(new Set())
    let current = true
    DataApi.requests.list(workspaceId, collectionId).then(
      (records) => {
        if (!current) return
        const listed = records.map((r) => ({ id: r.id, name: r.name, method: r.method || 'GET', url: r.url ?? '' }))
        setRequests(listed)
        setSelected(new Set(listed.map((r) => r.id)))
      },
      () => {},
    )
    return () => {
      current = false
    }
  }, [open, workspaceId, collectionId])

  useEffect(() => () => {
    if (copiedTimer.current) clearTimeout(copiedTimer.current)
  }, [])

  const tools = useMemo(() => toolDefinitions(requests), [requests])

  const copy = (text: string) => {
    const write = navigator.clipboard?.writeText(text)
    if (!write) return
    write.then(
      () => {
        setCopied(true)
        if (copiedTimer.current) clearTimeout(copiedTimer.current)
        copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS)
      },
      () => {},
    )
  }

  const toggle = (id: string) => {
    const next = new Set(selected)
    if (next.has(id)) next.delete(id)
    else next.add(id)
    setSelected(next)
  }

  const chosen = tools.filter((_, i) => selected.has(requests[i].id))
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogPortal>
        {/* The dimmed area closes it on a click of its own (a press that
            ends on the panel does not), so the panel sits inside it. */}
        <DialogOverlay className="flex items-center justify-center" data-testid="mcp-export-overlay" onClick={onClose}>
          <DialogPanel
            aria-label="Export as MCP Server"
            data-testid="mcp-export-dialog"
            className="flex max-h-[80vh] w-[560px] max-w-full flex-col gap-4 rounded-lg border bg-background p-6 text-foreground shadow-lg"
            onClick={(e) => e.stopPropagation()}
            onPointerDownOutside={(e) => e.preventDefault()}
            // Opened from a menu, not a trigger of its own: the focus goes
            // back to what had it before.
            onOpenAutoFocus={() => {
              opener.current = document.activeElement instanceof HTMLElement ? document.activeElement : null
            }}
            onCloseAutoFocus={(e) => {
              e.preventDefault()
              opener.current?.focus()
            }}
          >
            <div className="flex items-start justify-between gap-4">
              <div className="space-y-1.5">
                <DialogTitle>Export as MCP Server</DialogTitle>
                <DialogDescription>Select endpoints to expose as MCP tools for AI agents</DialogDescription>
              </div>
              <button type="button" aria-label="Close" className="rounded-sm opacity-70 hover:opacity-100" onClick={onClose}>
                <X className="size-4" />
              </button>
            </div>
            <label className="space-y-1 text-sm">
              <span className="font-medium">Server Name</span>
              <Input value={serverName} onChange={(e) => setServerName(e.target.value)} placeholder="my-api" data-testid="mcp-server-name" />
            </label>
            <div className="flex items-center justify-between text-sm">
              <span className="text-muted-foreground" data-testid="mcp-selection-count">
                {selected.size} of {requests.length} endpoints selected
              </span>
              <span className="flex gap-1">
                <Button variant="ghost" size="sm" onClick={() => setSelected(new Set(requests.map((r) => r.id)))}>
                  All
                </Button>
                <Button variant="ghost" size="sm" onClick={() => setSelected(new Set())}>
                  None
                </Button>
              </span>
            </div>
            <div className="max-h-[280px] min-h-0 overflow-y-auto rounded-md border" data-testid="mcp-endpoints">
              {requests.length === 0 ? (
                <p className="p-4 text-center text-sm text-muted-foreground">No requests in this collection</p>
              ) : (
                <ul>
                  {requests.map((r, i) => (
                    <li key={r.id} className="flex items-start gap-3 border-b px-3 py-2 last:border-b-0">
                      <input type="checkbox" className="mt-1" checked={selected.has(r.id)} onChange={() => toggle(r.id)} aria-label={r.name} />
                      <span className={cn('mt-0.5 rounded px-1.5 py-0.5 font-mono text-[10px] font-semibold', CHIP[tools[i].method] ?? 'bg-muted text-muted-foreground')}>
                        {tools[i].method}
                      </span>
                      <span className="min-w-0 flex-1">
                        <span className="block truncate text-sm">{r.name}</span>
                        <span className="block truncate font-mono text-xs text-muted-foreground">
                          {tools[i].name} — {r.url || '(no URL)'}
                        </span>
                      </span>
                    </li>
                  ))}
                </ul>
              )}
            </div>
            <div className="flex justify-end gap-2">
              <Button variant="outline" onClick={onClose}>
                Cancel
              </Button>
              <Button variant="secondary" onClick={() => copy(claudeConfig())} data-testid="mcp-copy-claude">
                {copied ? 'Copied!' : 'Copy Claude Config'}
              </Button>
              <Button onClick={() => copy(endpointConfig(serverName, chosen))} disabled={selected.size === 0} data-testid="mcp-copy-endpoints">
                {copied ? 'Copied!' : 'Copy Endpoint Config'}
              </Button>
            </div>
          </DialogPanel>
        </DialogOverlay>
      </DialogPortal>
    </Dialog>
  )
}
