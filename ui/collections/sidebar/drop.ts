// Drop zones of a collection row and the move a drop asks for. Siblings are
// not renumbered: the new place follows from the store's order (sort order,
// then creation time) once the frame lists the collections again.
import { findTreeNode } from '../tree'
import type { CollectionTreeNode } from '../../shell/lib/collection-types'

/** The drag data type that marks a dragged collection. */
export const COLLECTION_DRAG_TYPE = 'application/x-collection-id'

export type DropPosition = 'above' | 'inside' | 'below'

/** Upper quarter above, lower quarter below, the middle half inside. */
export function dropPositionAt(offsetY: number, rowHeight: number): DropPosition {
  if (!(rowHeight > 0)) return 'inside'
  if (offsetY < 0.25 * rowHeight) return 'above'
  if (offsetY > 0.75 * rowHeight) return 'below'
  return 'inside'
}

/** Whether a drag carries a collection; other drags are offered no drop. */
export function carriesCollection(types: readonly string[] | DOMStringList | null | undefined): boolean {
  if (!types) return false
  return Array.from(types as ArrayLike<string>).includes(COLLECTION_DRAG_TYPE)
}

/**
 * Whether `targetId` is the dragged collection or lies below it. A dragged id
 * that is not in the tree passes (nothing below it is known).
 */
export function isInSubtree(roots: CollectionTreeNode[], draggedId: string, targetId: string): boolean {
  const dragged = findTreeNode(roots, draggedId)
  if (!dragged) return false
  return findTreeNode([dragged], targetId) !== undefined
}

export type MoveArguments = [id: string, parentId: string | null, sortOrder: number]

export interface DropTarget {
  id: string
  parentId: string | null
  sortOrder: number
}

/** The `onMoveCollection` arguments of a drop, or null when the drop changes nothing. */
export function moveForDrop(
  roots: CollectionTreeNode[],
  draggedId: string,
  target: DropTarget,
  position: DropPosition,
): MoveArguments | null {
  if (draggedId === '' || draggedId === target.id) return null
  if (isInSubtree(roots, draggedId, target.id)) return null
  switch (position) {
    case 'inside':
      return [draggedId, target.id, 0]
    case 'above':
      return [draggedId, target.parentId, target.sortOrder - 1]
    case 'below':
      return [draggedId, target.parentId, target.sortOrder + 1]
  }
}
