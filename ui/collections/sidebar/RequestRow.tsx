// A request row (method badge and name) and the "Add request" row that ends
// an expanded collection. Request rows are not draggable. A request's context
// menu entries are drawn by the tree's one menu (`RequestMenuItems`).
import { memo } from 'react'
import { Plus } from 'lucide-react'
import { ContextMenuItem, ContextMenuSeparator, MethodBadge } from '../../shell/components/ui'
import { cn } from '../../shell/lib/utils'
import type { TreeRequest } from '../../shell/lib/collection-types'
import type { RowActions } from './actions'
import { renameAfterMenu, RowName } from './RenameField'
import { requestIndent, rowStyle } from './rows'

export interface RequestRowProps {
  request: TreeRequest
  depth: number
  active: boolean
  editingName: string | null
  actions: RowActions
  /** Offset of the row in the tree, in pixels. */
  top: number
  /** Place of the row in the tree's rows, for the tree's keys. */
  index: number
  /** Whether Tab reaches this row (one row of the tree at a time). */
  tabbable: boolean
}

export const RequestRow = memo(function RequestRow({ request, depth, active, editingName, actions, top, index, tabbable }: RequestRowProps) {
  return (
    <div
      role="treeitem"
      tabIndex={tabbable ? 0 : -1}
      data-row-index={index}
      aria-level={depth + 2}
      aria-selected={active}
      data-testid="request-row"
      data-request-id={request.id}
      style={rowStyle(top, requestIndent(depth))}
      className={cn(
        'flex cursor-pointer items-center gap-2 rounded-sm pr-2 text-sm text-sidebar-foreground outline-none select-none hover:bg-sidebar-accent focus-visible:ring-1 focus-visible:ring-ring',
        active && 'bg-sidebar-accent text-sidebar-accent-foreground',
      )}
      onClick={() => actions.selectRequest(request.id)}
    >
      <MethodBadge method={request.method} className="w-11 shrink-0 justify-start border-0 bg-transparent px-0 py-0 text-[10px]" />
      <RowName id={request.id} name={request.name} isCollection={false} editingName={editingName} actions={actions} />
    </div>
  )
})

/** The entries of a request's context menu. */
export function RequestMenuItems({ request, actions }: { request: TreeRequest; actions: RowActions }) {
  return (
    <>
      <ContextMenuItem onSelect={() => actions.duplicateRequest(request.id)}>Duplicate</ContextMenuItem>
      <ContextMenuItem onSelect={() => renameAfterMenu(actions, request.id, request.name)}>Rename</ContextMenuItem>
      <ContextMenuSeparator />
      <ContextMenuItem className="text-destructive focus:text-destructive" onSelect={() => actions.deleteRequest(request.id)}>
        Delete
      </ContextMenuItem>
    </>
  )
}

export const AddRequestRow = memo(function AddRequestRow({
  collectionId,
  depth,
  actions,
  top,
}: {
  collectionId: string
  depth: number
  actions: RowActions
  /** Offset of the row in the tree, in pixels. */
  top: number
}) {
  return (
    <button
      type="button"
      data-testid="add-request-row"
      data-collection-id={collectionId}
      style={rowStyle(top, requestIndent(depth))}
      className="flex items-center gap-2 rounded-sm pr-2 text-left text-xs text-muted-foreground hover:bg-sidebar-accent hover:text-foreground"
      onClick={() => actions.addRequest(collectionId)}
      // The row has no menu of its own: the tree's must not open here.
      onContextMenu={(e) => e.stopPropagation()}
    >
      <Plus className="size-3.5" />
      Add request
    </button>
  )
})
