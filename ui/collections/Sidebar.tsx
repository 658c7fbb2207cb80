// Stand-in for the collection tree: lists the tree plainly and the saved
// sessions, with the callbacks the frame wires. The real tree (drag and
// drop, inline rename, menus) replaces it.
import { FolderPlus, Plus, Upload } from 'lucide-react'
import { MethodBadge } from '../shell/components/ui'
import type { TabSession } from '../shell/stores/tab-store'
import type { CollectionTreeNode } from './types'

export interface SidebarProps {
  collections: CollectionTreeNode[]
  activeRequestId: string
  activeCollectionId: string | null
  sessions?: TabSession[]
  onSelectRequest: (id: string) => void
  onSelectCollection: (id: string) => void
  onAddCollection: (parentId?: string) => void
  onAddRequest: (collectionId: string) => void
  onDeleteRequest: (id: string) => void
  onRenameRequest: (id: string, name: string) => void
  onDuplicateRequest: (id: string) => void
  onRenameCollection: (id: string, name: string) => void
  onMoveCollection: (id: string, parentId: string | null, sortOrder: number) => void
  onDeleteCollection: (id: string) => void
  onImportCollection: () => void
  onExportMcp: (collectionId: string) => void
  onSaveSession?: (name: string) => void
  onRestoreSession: (id: string) => void
  onDeleteSession: (id: string) => void
  onRenameSession: (id: string, name: string) => void
  onDuplicateSession: (id: string, name: string) => void
}

function Node({ node, depth, props }: { node: CollectionTreeNode; depth: number; props: SidebarProps }) {
  return (
    <li>
      <div
        className={`group flex items-center gap-1 rounded px-2 py-1 text-sm hover:bg-sidebar-accent ${props.activeCollectionId === node.id ? 'bg-sidebar-accent' : ''}`}
        style={{ paddingLeft: 8 + depth * 12 }}
      >
        <button type="button" className="flex-1 truncate text-left" data-collection-id={node.id} onClick={() => props.onSelectCollection(node.id)}>
          {node.name}
        </button>
        <button type="button" title="Add request" className="opacity-60 hover:opacity-100" onClick={() => props.onAddRequest(node.id)}>
          <Plus className="size-3.5" />
        </button>
      </div>
      <ul>
        {node.requests.map((r) => (
          <li key={r.id}>
            <button
              type="button"
              data-request-id={r.id}
              onClick={() => props.onSelectRequest(r.id)}
              className={`flex w-full items-center gap-2 rounded px-2 py-1 text-left text-xs hover:bg-sidebar-accent ${props.activeRequestId === r.id ? 'bg-sidebar-accent' : ''}`}
              style={{ paddingLeft: 20 + depth * 12 }}
            >
              <MethodBadge method={r.method} className="border-0 bg-transparent p-0 text-[9px]" />
              <span className="truncate">{r.name}</span>
            </button>
          </li>
        ))}
        {node.children.map((c) => (
          <Node key={c.id} node={c} depth={depth + 1} props={props} />
        ))}
      </ul>
    </li>
  )
}

export function Sidebar(props: SidebarProps) {
  return (
    <div className="no-select flex h-full flex-col text-sidebar-foreground" data-testid="sidebar">
      <div className="flex items-center justify-between px-3 py-2 text-xs font-semibold text-muted-foreground uppercase">
        <span>Collections</span>
        <span className="flex gap-1">
          <button type="button" title="Import" onClick={props.onImportCollection}>
            <Upload className="size-3.5" />
          </button>
          <button type="button" title="New Collection" onClick={() => props.onAddCollection()}>
            <FolderPlus className="size-3.5" />
          </button>
        </span>
      </div>
      <ul className="flex-1 overflow-auto px-1">
        {props.collections.map((n) => (
          <Node key={n.id} node={n} depth={0} props={props} />
        ))}
      </ul>
      {props.sessions && (
        <div className="border-t border-sidebar-border px-2 py-2" data-testid="sessions">
          <div className="px-1 pb-1 text-xs font-semibold text-muted-foreground uppercase">Sessions</div>
          {props.sessions.length === 0 && <div className="px-1 text-xs text-muted-foreground">No saved sessions</div>}
          <ul className="max-h-[200px] overflow-auto">
            {props.sessions.map((s) => (
              <li key={s.id} className="group flex items-center gap-1 px-1 py-0.5 text-xs" data-session-id={s.id}>
                <span className="flex-1 truncate">
                  {s.name} ({s.tabs.length})
                </span>
                <button type="button" title="Restore" onClick={() => props.onRestoreSession(s.id)}>
                  Restore
                </button>
                <button type="button" title="Delete" onClick={() => props.onDeleteSession(s.id)}>
                  ×
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  )
}
