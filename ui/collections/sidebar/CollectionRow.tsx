// One collection row: chevron, folder, name (or its rename field) and the
// number of direct sub-collections and requests. The row is the drag source
// and the drop target of collection moves. Its context menu's entries are
// drawn by the tree's one menu (`CollectionMenuItems`).
import { memo, type DragEvent } from 'react'
import { ChevronRight, Folder } from 'lucide-react'
import { ContextMenuItem, ContextMenuSeparator } from '../../shell/components/ui'
import { cn } from '../../shell/lib/utils'
import type { CollectionTreeNode } from '../../shell/lib/collection-types'
import type { RowActions } from './actions'
import { carriesCollection, COLLECTION_DRAG_TYPE, dropPositionAt, type DropPosition } from './drop'
import { renameAfterMenu, RowName } from './RenameField'
import { collectionIndent, rowStyle } from './rows'

export interface CollectionRowProps {
  node: CollectionTreeNode
  depth: number
  expanded: boolean
  active: boolean
  /** The rename text while this row's field is open, else null. */
  editingName: string | null
  /** Drop position while a collection is dragged over this row. */
  drop: DropPosition | null
  actions: RowActions
  /** Offset of the row in the tree, in pixels. */
  top: number
  /** Place of the row in the tree's rows, for the tree's keys. */
  index: number
  /** Whether Tab reaches this row (one row of the tree at a time). */
  tabbable: boolean
}

function positionOf(e: DragEvent<HTMLElement>): DropPosition {
  const box = e.currentTarget.getBoundingClientRect()
  return dropPositionAt(e.clientY - box.top, box.height)
}

export const CollectionRow = memo(function CollectionRow({ node, depth, expanded, active, editingName, drop, actions, top, index, tabbable }: CollectionRowProps) {
  const editing = editingName !== null
  const onDragOver = (e: DragEvent<HTMLDivElement>) => {
    if (!carriesCollection(e.dataTransfer.types)) return
    e.preventDefault()
    e.dataTransfer.dropEffect = 'move'
    actions.dragOver(node.id, positionOf(e))
  }

  return (
    <div
      role="treeitem"
      tabIndex={tabbable ? 0 : -1}
      data-row-index={index}
      aria-level={depth + 1}
      aria-expanded={expanded}
      aria-selected={active}
      data-testid="collection-row"
      data-collection-id={node.id}
      data-parent-id={node.parentId ?? ''}
      data-sort-order={node.sortOrder}
      data-depth={depth}
      data-drop={drop ?? undefined}
      draggable={!editing}
      style={rowStyle(top, collectionIndent(depth))}
      className={cn(
        'group flex cursor-pointer items-center gap-1.5 rounded-sm pr-2 text-sm text-sidebar-foreground outline-none select-none hover:bg-sidebar-accent focus-visible:ring-1 focus-visible:ring-ring',
        active && 'bg-sidebar-accent text-sidebar-accent-foreground',
        drop === 'inside' && 'bg-primary/15 outline outline-1 -outline-offset-1 outline-primary',
      )}
      onClick={() => actions.selectCollection(node.id)}
      onDragStart={(e) => {
        e.dataTransfer.setData(COLLECTION_DRAG_TYPE, node.id)
        e.dataTransfer.effectAllowed = 'move'
      }}
      onDragEnd={actions.dragEnd}
      onDragEnter={onDragOver}
      onDragOver={onDragOver}
      onDragLeave={(e) => {
        if (e.relatedTarget instanceof Node && e.currentTarget.contains(e.relatedTarget)) return
        actions.dragLeave(node.id)
      }}
      onDrop={(e) => {
        if (!carriesCollection(e.dataTransfer.types)) return
        e.preventDefault()
        actions.drop(node, e.dataTransfer.getData(COLLECTION_DRAG_TYPE), positionOf(e))
      }}
    >
      <button
        type="button"
        aria-label={expanded ? 'Collapse' : 'Expand'}
        data-testid="collection-toggle"
        className="flex size-4 shrink-0 items-center justify-center rounded-sm text-muted-foreground hover:text-foreground"
        onClick={(e) => {
          e.stopPropagation()
          actions.toggle(node.id)
        }}
      >
        <ChevronRight className={cn('size-3.5 transition-transform', expanded && 'rotate-90')} />
      </button>
      <Folder className={cn('size-4 shrink-0', depth === 0 ? 'text-amber-500' : 'text-muted-foreground')} />
      <RowName id={node.id} name={node.name} isCollection={true} editingName={editingName} actions={actions} />
      <span className="ml-auto shrink-0 text-xs text-muted-foreground tabular-nums" data-testid="collection-count">
        {node.children.length + node.requests.length}
      </span>
    </div>
  )
})

/** The entries of a collection's context menu. */
export function CollectionMenuItems({ node, actions }: { node: CollectionTreeNode; actions: RowActions }) {
  return (
    <>
      <ContextMenuItem onSelect={() => actions.addRequest(node.id)}>New Request</ContextMenuItem>
      <ContextMenuItem onSelect={() => actions.addCollection(node.id)}>New Folder</ContextMenuItem>
      <ContextMenuSeparator />
      <ContextMenuItem onSelect={() => renameAfterMenu(actions, node.id, node.name)}>Rename</ContextMenuItem>
      {actions.exportMcp && <ContextMenuItem onSelect={() => actions.exportMcp?.(node.id)}>Export as MCP Server</ContextMenuItem>}
      <ContextMenuItem className="text-destructive focus:text-destructive" onSelect={() => actions.deleteCollection(node.id)}>
        Delete
      </ContextMenuItem>
    </>
  )
}
