// The tree of collections and requests, drawn as a flat list of rows of one
// height of which only those inside the scroll area are mounted. The drop
// position of a drag in progress lives here, so that the line "below" a
// collection can be drawn after its whole block. The rows share one context
// menu, whose entries follow the row it was opened on: a menu of its own in
// every row made drawing a screenful of new rows (an import, a collection
// unfolded) take about half as long again.
import { useCallback, useLayoutEffect, useMemo, useState, type MouseEvent } from 'react'
import { ContextMenu, ContextMenuContent, ContextMenuTrigger } from '../../shell/components/ui'
import type { CollectionTreeNode, TreeRequest } from '../../shell/lib/collection-types'
import type { RowActions, TreeActions } from './actions'
import { CollectionMenuItems, CollectionRow } from './CollectionRow'
import type { DropPosition } from './drop'
import { AddRequestRow, RequestMenuItems, RequestRow } from './RequestRow'
import { collectionIndent, ROW_HEIGHT, visibleRows, type TreeRow } from './rows'
import { useVirtualList } from '../../shell/lib/virtual-list'

// Before the first measurement, and where there is no layout (tests), draw
// as many rows as a window can show.
const fallbackHeight = () => (typeof window !== 'undefined' && window.innerHeight > 0 ? window.innerHeight : 800)

export interface CollectionTreeProps {
  /** The root nodes. */
  collections: CollectionTreeNode[]
  expandedCollections: ReadonlySet<string>
  activeRequestId: string
  activeCollectionId: string | null
  editingId: string | null
  editingName: string
  /** What the rows report; a drop is passed on once the tree has cleared its drop position. */
  actions: TreeActions
}

interface DropState {
  id: string
  position: DropPosition
}

type MenuTarget = { kind: 'collection'; node: CollectionTreeNode } | { kind: 'request'; request: TreeRequest }

/** The row a context-menu event was given on, or null. */
function menuTargetOf(rows: TreeRow[], target: EventTarget): MenuTarget | null {
  const el = target instanceof Element ? target.closest('[data-testid="collection-row"], [data-testid="request-row"]') : null
  const collectionId = el?.getAttribute('data-collection-id')
  const requestId = el?.getAttribute('data-request-id')
  for (const row of rows) {
    if (row.kind === 'collection' && row.node.id === collectionId) return { kind: 'collection', node: row.node }
    if (row.kind === 'request' && row.request.id === requestId) return { kind: 'request', request: row.request }
  }
  return null
}

export function CollectionTree({
  collections,
  expandedCollections,
  activeRequestId,
  activeCollectionId,
  editingId,
  editingName,
  actions,
}: CollectionTreeProps) {
  const rows = useMemo(() => visibleRows(collections, expandedCollections), [collections, expandedCollections])
  const [drop, setDrop] = useState<DropState | null>(null)
  const [menu, setMenu] = useState<MenuTarget | null>(null)
  const list = useVirtualList({ count: rows.length, rowHeight: ROW_HEIGHT, overscan: 8, fallbackHeight })

  const dragOver = useCallback((id: string, position: DropPosition) => {
    setDrop((d) => (d && d.id === id && d.position === position ? d : { id, position }))
  }, [])
  const dragLeave = useCallback((id: string) => setDrop((d) => (d && d.id === id ? null : d)), [])
  const clear = useCallback(() => setDrop(null), [])
  const rowActions = useMemo<RowActions>(
    () => ({
      ...actions,
      dragOver,
      dragLeave,
      dragEnd: clear,
      drop: (target, draggedId, position) => {
        setDrop(null)
        actions.drop(target, draggedId, position)
      },
    }),
    [actions, dragOver, dragLeave, clear],
  )

  const { first, last } = list
  // A rename opened from outside (the palette) may name a row that is not
  // mounted: bring it into the window, where its field takes the focus.
  useLayoutEffect(() => {
    if (editingId === null) return
    const index = rows.findIndex((r) => (r.kind === 'collection' ? r.node.id : r.kind === 'request' ? r.request.id : null) === editingId)
    if (index < 0 || (index >= first && index < last)) return
    list.scrollToRow(index, 'start')
    // Only a newly opened rename moves the view; scrolling away later is the user's.
  }, [editingId])
  const line = drop && drop.position !== 'inside' ? dropLine(rows, drop, list.rowTop) : null
  // Runs before the menu opens; a press on no row opens none.
  const onContextMenu = (e: MouseEvent) => {
    const target = menuTargetOf(rows, e.target)
    if (target) setMenu(target)
    else e.preventDefault()
  }

  return (
    <ContextMenu>
      <ContextMenuTrigger asChild>
        <div
          ref={list.ref}
          role="tree"
          aria-label="Collections"
          data-testid="collection-tree"
          data-row-count={rows.length}
          className="relative w-full"
          style={{ height: list.contentHeight }}
          onContextMenu={onContextMenu}
        >
          {rows.slice(first, last).map((row, i) => renderRow(row, list.rowTop(first + i)))}
          {line && (
            <div
              aria-hidden
              data-testid="drop-line"
              data-position={drop!.position}
              className="pointer-events-none absolute right-1 h-0.5 rounded-full bg-primary"
              style={{ top: line.top - 1, left: line.left }}
            />
          )}
        </div>
      </ContextMenuTrigger>
      <ContextMenuContent onCloseAutoFocus={(e) => e.preventDefault()}>
        {menu?.kind === 'collection' && <CollectionMenuItems node={menu.node} actions={rowActions} />}
        {menu?.kind === 'request' && <RequestMenuItems request={menu.request} actions={rowActions} />}
      </ContextMenuContent>
    </ContextMenu>
  )

  function renderRow(row: TreeRow, top: number) {
    switch (row.kind) {
      case 'collection':
        return (
          <CollectionRow
            key={row.key}
            node={row.node}
            depth={row.depth}
            expanded={row.expanded}
            active={row.node.id === activeCollectionId}
            editingName={editingId === row.node.id ? editingName : null}
            drop={drop && drop.id === row.node.id ? drop.position : null}
            actions={rowActions}
            top={top}
          />
        )
      case 'request':
        return (
          <RequestRow
            key={row.key}
            request={row.request}
            depth={row.depth}
            active={row.request.id === activeRequestId}
            editingName={editingId === row.request.id ? editingName : null}
            actions={rowActions}
            top={top}
          />
        )
      case 'add':
        return <AddRequestRow key={row.key} collectionId={row.collectionId} depth={row.depth} actions={rowActions} top={top} />
    }
  }
}

/** Where the drop line goes: over the target row, or after the target's whole block. */
function dropLine(rows: TreeRow[], drop: DropState, rowTop: (row: number) => number): { top: number; left: number } | null {
  const index = rows.findIndex((r) => r.kind === 'collection' && r.node.id === drop.id)
  if (index < 0) return null
  const row = rows[index]
  if (row.kind !== 'collection') return null
  const at = drop.position === 'above' ? index : row.blockEnd + 1
  return { top: rowTop(at), left: collectionIndent(row.depth) }
}

