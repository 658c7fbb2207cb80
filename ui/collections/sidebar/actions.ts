import type { CollectionTreeNode } from '../../shell/lib/collection-types'
import type { DropPosition } from './drop'

/** What the tree reports to the sidebar; one object of stable identity for the sidebar's life. */
export interface TreeActions {
  toggle: (id: string) => void
  selectCollection: (id: string) => void
  selectRequest: (id: string) => void
  addRequest: (collectionId: string) => void
  addCollection: (parentId: string) => void
  startRename: (id: string, currentName: string) => void
  setEditingName: (text: string) => void
  commitRename: (id: string, isCollection: boolean) => void
  cancelRename: () => void
  duplicateRequest: (id: string) => void
  deleteRequest: (id: string) => void
  deleteCollection: (id: string) => void
  /** Absent when the frame gives no MCP export. */
  exportMcp: ((id: string) => void) | null
  drop: (target: CollectionTreeNode, draggedId: string, position: DropPosition) => void
}

/** What a row reports: the tree's actions and the drag moves the tree tracks itself. */
export interface RowActions extends TreeActions {
  dragOver: (targetId: string, position: DropPosition) => void
  dragLeave: (targetId: string) => void
  dragEnd: () => void
}
