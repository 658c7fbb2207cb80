// The tree of collections and requests, drawn as a flat list of rows of one
// height of which only those inside the scroll area are mounted. The drop
// position of a drag in progress lives here, so that the line "below" a
// collection can be drawn after its whole block. The rows share one context
// menu, whose entries follow the row it was opened on: a menu of its own in
// every row made drawing a screenful of new rows (an import, a collection
// unfolded) take about half as long again.
import { useCallback, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react'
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
  const keys = useTreeKeys(rows, activeRequestId, activeCollectionId, actions, list)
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
          onKeyDown={keys.onKeyDown}
          onFocus={keys.onFocus}
        >
          {rows.slice(first, last).map((row, i) => renderRow(row, first + i, list.rowTop(first + i)))}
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

  function renderRow(row: TreeRow, index: number, top: number) {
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
            index={index}
            tabbable={index === keys.tabbable}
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
            index={index}
            tabbable={index === keys.tabbable}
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


const isItem = (row: TreeRow | undefined) => row !== undefined && row.kind !== 'add'
const idOf = (row: TreeRow) => (row.kind === 'collection' ? row.node.id : row.kind === 'request' ? row.request.id : null)

/**
 * The keys of the tree, as its roles promise: Up and Down move between
 * rows, Home and End to the ends, Right unfolds a collection or enters it,
 * Left folds it or goes to the row's collection, Enter opens the row. One
 * row at a time takes the focus from Tab (the last one focused, else the
 * open one); the others are reached by the arrows. Rows out of view are not
 * mounted, so a move first scrolls its row into the window and focuses it
 * once drawn.
 */
function useTreeKeys(
  rows: TreeRow[],
  activeRequestId: string,
  activeCollectionId: string | null,
  actions: TreeActions,
  list: { first: number; last: number; ref: { current: HTMLElement | null }; scrollToRow: (row: number, align: 'start' | 'center') => void },
) {
  const [focusKey, setFocusKey] = useState<string | null>(null)
  const pending = useRef<string | null>(null)
  let tabbable = focusKey === null ? -1 : rows.findIndex((r) => r.key === focusKey)
  if (tabbable < 0) tabbable = rows.findIndex((r) => isItem(r) && (idOf(r) === activeRequestId || idOf(r) === activeCollectionId))
  if (tabbable < 0) tabbable = rows.findIndex(isItem)

  const { first, last } = list
  useLayoutEffect(() => {
    const key = pending.current
    if (key === null) return
    const index = rows.findIndex((r) => r.key === key)
    if (index < first || index >= last) return
    pending.current = null
    list.ref.current?.querySelector<HTMLElement>(`[data-row-index="${index}"]`)?.focus()
  })

  const moveTo = (index: number) => {
    const row = rows[index]
    if (!isItem(row)) return
    setFocusKey(row.key)
    pending.current = row.key
    if (index < first || index >= last) list.scrollToRow(index, 'center')
  }
  const step = (from: number, by: 1 | -1) => {
    for (let i = from + by; i >= 0 && i < rows.length; i += by) if (isItem(rows[i])) return i
    return -1
  }
  const collectionOf = (index: number) => {
    const row = rows[index]
    const parentId = row.kind === 'collection' ? row.node.parentId : row.kind === 'request' ? row.collectionId : null
    return parentId ? rows.findIndex((r) => r.kind === 'collection' && r.node.id === parentId) : -1
  }

  const onKeyDown = (e: KeyboardEvent) => {
    if (!(e.target instanceof HTMLElement) || e.target.closest('input, textarea')) return
    const index = Number(e.target.closest('[role="treeitem"]')?.getAttribute('data-row-index') ?? -1)
    const row = rows[index]
    if (!isItem(row) || e.altKey || e.ctrlKey || e.metaKey) return
    switch (e.key) {
      case 'ArrowDown':
        moveTo(step(index, 1))
        break
      case 'ArrowUp':
        moveTo(step(index, -1))
        break
      case 'Home':
        moveTo(step(-1, 1))
        break
      case 'End':
        moveTo(step(rows.length, -1))
        break
      case 'ArrowRight':
        if (row.kind !== 'collection') break
        if (!row.expanded) actions.toggle(row.node.id)
        else if (isItem(rows[index + 1]) && index + 1 <= row.blockEnd) moveTo(index + 1)
        break
      case 'ArrowLeft':
        if (row.kind === 'collection' && row.expanded) actions.toggle(row.node.id)
        else moveTo(collectionOf(index))
        break
      case 'Enter':
        if (row.kind === 'collection') actions.selectCollection(row.node.id)
        else if (row.kind === 'request') actions.selectRequest(row.request.id)
        break
      default:
        return
    }
    e.preventDefault()
  }
  // A row focused by the pointer is where the arrows go on from.
  const onFocus = (e: { target: EventTarget }) => {
    const index = e.target instanceof HTMLElement && e.target.getAttribute('role') === 'treeitem' ? Number(e.target.getAttribute('data-row-index')) : -1
    const row = rows[index]
    if (isItem(row) && row.key !== focusKey) setFocusKey(row.key)
  }
  return { tabbable, onKeyDown, onFocus }
}
