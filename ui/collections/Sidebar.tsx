// The left sidebar: the active workspace's collections as a tree with their
// requests, and the saved tab sessions. It holds no records: every action
// goes out through a callback, and the frame rebuilds the tree from the
// store. It keeps only view state: which collections are expanded, the one
// open rename field, and the sessions section's fields.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react'
import { FolderPlus, Upload } from 'lucide-react'
import { Button, ScrollArea, Tooltip, TooltipContent, TooltipTrigger } from '../shell/components/ui'
import type { TabSession } from '../shell/stores/tab-store'
import type { TreeActions } from './sidebar/actions'
import { CollectionTree } from './sidebar/CollectionTree'
import { moveForDrop } from './sidebar/drop'
import { renameAfterMenu } from './sidebar/RenameField'
import { SessionsSection } from './sidebar/SessionsSection'
import { useInlineRename } from './sidebar/useInlineRename'
import { useLatest } from './sidebar/useLatest'
import { treePath } from './tree'
import type { CollectionTreeNode } from '../shell/lib/collection-types'

// Longer than any system's double-click time, shorter than a second deliberate click.
const DOUBLE_CLICK_MS = 800

export interface SidebarProps {
  /** The root nodes of the tree. */
  collections: CollectionTreeNode[]
  /** The request shown in the workbench; the empty text when none. */
  activeRequestId: string
  /** The selected collection, or null. */
  activeCollectionId: string | null
  /** Saved tab sessions; without them the Sessions section is absent. */
  sessions?: TabSession[]
  onSelectRequest: (id: string) => void
  onSelectCollection: (id: string) => void
  /** With a parent id from a collection's menu; without one from the header and the empty tree. */
  onAddCollection: (parentId?: string) => void
  onAddRequest: (collectionId: string) => void
  onDeleteRequest: (id: string) => void
  /** After an inline rename; the name is trimmed and never empty. */
  onRenameRequest: (id: string, name: string) => void
  onDuplicateRequest: (id: string) => void
  /** After an inline rename; the name is trimmed and never empty. */
  onRenameCollection: (id: string, name: string) => void
  /** After a drop: the dragged collection, its new parent (null for the top level) and its new sort order. */
  onMoveCollection: (id: string, parentId: string | null, sortOrder: number) => void
  /** Only this collection's id; the frame takes its sub-collections with it. */
  onDeleteCollection: (id: string) => void
  onImportCollection: () => void
  /** Without it the "Export as MCP Server" entry is absent. */
  onExportMcp?: (collectionId: string) => void
  onSaveSession?: (name: string) => void
  onRestoreSession?: (id: string) => void
  onDeleteSession?: (id: string) => void
  onRenameSession?: (id: string, name: string) => void
  onDuplicateSession?: (id: string, name: string) => void
  /**
   * A rename asked for from outside (the command palette): each new `seq`
   * opens the inline rename of that collection, unfolding its parents.
   * Default none.
   */
  renameTarget?: { collectionId: string; seq: number } | null
}

function HeaderButton({ label, onClick, children }: { label: string; onClick: () => void; children: ReactNode }) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <button
          type="button"
          aria-label={label}
          className="rounded-sm p-1 text-muted-foreground hover:bg-sidebar-accent hover:text-foreground"
          onClick={onClick}
        >
          {children}
        </button>
      </TooltipTrigger>
      <TooltipContent side="right">{label}</TooltipContent>
    </Tooltip>
  )
}

// The header reads its callbacks through the latest props, so it has nothing
// to redraw when the sidebar does (a tab switch moves only the active row).
const SidebarHeader = memo(function SidebarHeader({ latest }: { latest: { readonly current: SidebarProps } }) {
  return (
    <div className="flex h-10 shrink-0 items-center justify-between px-3">
      <span className="text-xs font-semibold tracking-wide text-muted-foreground uppercase">Collections</span>
      <span className="flex items-center gap-0.5">
        <HeaderButton label="Import Collection" onClick={() => latest.current.onImportCollection()}>
          <Upload className="size-4" />
        </HeaderButton>
        <HeaderButton label="New Collection" onClick={() => latest.current.onAddCollection()}>
          <FolderPlus className="size-4" />
        </HeaderButton>
      </span>
    </div>
  )
})

/** The sidebar; fills the column the frame gives it. */
export function Sidebar(props: SidebarProps) {
  const latest = useLatest(props)
  // The roots of the first load start expanded; later collections, and the
  // roots of a workspace switched to later, start collapsed.
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set(props.collections.map((c) => c.id)))
  const rename = useInlineRename(
    useCallback(
      (id: string, name: string, isCollection: boolean) =>
        isCollection ? latest.current.onRenameCollection(id, name) : latest.current.onRenameRequest(id, name),
      [latest],
    ),
  )
  const hasExportMcp = props.onExportMcp !== undefined
  const firstPress = useRef<{ id: string; name: string; at: number } | null>(null)

  const actions = useMemo<TreeActions>(
    () => ({
      toggle: (id) =>
        setExpanded((set) => {
          const next = new Set(set)
          if (next.has(id)) next.delete(id)
          else next.add(id)
          return next
        }),
      selectCollection: (id) => latest.current.onSelectCollection(id),
      selectRequest: (id) => latest.current.onSelectRequest(id),
      addRequest: (collectionId) => latest.current.onAddRequest(collectionId),
      addCollection: (parentId) => latest.current.onAddCollection(parentId),
      startRename: rename.start,
      pressName: (id, name) => {
        firstPress.current = { id, name, at: performance.now() }
      },
      renameByDoubleClick: (id, name) => {
        const first = firstPress.current
        firstPress.current = null
        if (first && performance.now() - first.at < DOUBLE_CLICK_MS) rename.start(first.id, first.name)
        else rename.start(id, name)
      },
      setEditingName: rename.setName,
      commitRename: rename.commit,
      cancelRename: rename.cancel,
      duplicateRequest: (id) => latest.current.onDuplicateRequest(id),
      deleteRequest: (id) => latest.current.onDeleteRequest(id),
      deleteCollection: (id) => latest.current.onDeleteCollection(id),
      exportMcp: hasExportMcp ? (id) => latest.current.onExportMcp?.(id) : null,
      drop: (target, draggedId, position) => {
        const move = moveForDrop(latest.current.collections, draggedId, target, position)
        if (move) latest.current.onMoveCollection(...move)
      },
    }),
    [latest, rename.start, rename.setName, rename.commit, rename.cancel, hasExportMcp],
  )

  // Only a request made while mounted counts, so a remount opens no stale rename.
  const lastRenameSeq = useRef(props.renameTarget?.seq ?? null)
  const renameTarget = props.renameTarget
  useEffect(() => {
    if (!renameTarget || renameTarget.seq === lastRenameSeq.current) return
    lastRenameSeq.current = renameTarget.seq
    const path = treePath(latest.current.collections, renameTarget.collectionId)
    const node = path.at(-1)
    if (!node) return
    if (path.length > 1) setExpanded((set) => new Set([...set, ...path.slice(0, -1).map((n) => n.id)]))
    renameAfterMenu(actions, node.id, node.name)
  }, [renameTarget, latest, actions])

  return (
    <div className="flex h-full flex-col text-sidebar-foreground" data-testid="sidebar">
      <SidebarHeader latest={latest} />
      {/* The scroll box is contained: without it every change of the tree
          (a collection unfolded, rows added by an import) lays out and
          repaints the frame up to the editor beside it, which under load
          doubled the frame's time. Its size comes from the column, never
          from the rows. */}
      <ScrollArea className="min-h-0 flex-1 px-1 [&>[data-radix-scroll-area-viewport]]:[contain:strict]">
        {props.collections.length === 0 ? (
          <div className="flex flex-col items-center gap-3 px-4 py-8 text-center" data-testid="empty-tree">
            <p className="text-sm text-muted-foreground">No collections yet</p>
            <Button variant="outline" size="sm" onClick={() => latest.current.onAddCollection()}>
              <FolderPlus />
              Create Collection
            </Button>
          </div>
        ) : (
          <CollectionTree
            collections={props.collections}
            expandedCollections={expanded}
            activeRequestId={props.activeRequestId}
            activeCollectionId={props.activeCollectionId}
            editingId={rename.editingId}
            editingName={rename.editingName}
            actions={actions}
          />
        )}
      </ScrollArea>
      {props.sessions && (
        <SessionsSection
          sessions={props.sessions}
          onSaveSession={props.onSaveSession}
          onRestoreSession={props.onRestoreSession}
          onDeleteSession={props.onDeleteSession}
          onRenameSession={props.onRenameSession}
          onDuplicateSession={props.onDuplicateSession}
        />
      )}
    </div>
  )
}
