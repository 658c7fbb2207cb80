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
  /** A first press on a row's name, kept for the double-click it may begin. */
  pressName: (id: string, currentName: string) => void
  /**
   * Starts a rename from a double-click that ended on the row `id`: of the
   * row its first press landed on, when that press was a moment ago. The
   * first click can open the first tab, and the tab bar it brings moves the
   * tree down under the second.
   */
  renameByDoubleClick: (id: string, currentName: string) => void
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
