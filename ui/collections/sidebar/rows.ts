// The tree as the list of rows it shows, so that the sidebar draws only the
// rows inside the viewport: a workspace with thousands of requests stays as
// quick to draw and to drag over as a small one.
import type { CollectionTreeNode, TreeRequest } from '../../shell/lib/collection-types'

/** Every row of the tree has this height, in pixels. */
export const ROW_HEIGHT = 28

export type TreeRow =
  | {
      kind: 'collection'
      key: string
      node: CollectionTreeNode
      depth: number
      expanded: boolean
      /** Index of the last row of this collection's block (itself when collapsed). */
      blockEnd: number
    }
  | { kind: 'request'; key: string; request: TreeRequest; collectionId: string; depth: number }
  | { kind: 'add'; key: string; collectionId: string; depth: number }

/**
 * Rows in drawing order: a collection, then (when expanded) its children's
 * blocks, its requests and an "Add request" row. `depth` is the depth of the
 * collection a row belongs to.
 */
export function visibleRows(roots: CollectionTreeNode[], expanded: ReadonlySet<string>): TreeRow[] {
  const rows: TreeRow[] = []
  const seen = new Set<string>()
  const visit = (node: CollectionTreeNode, depth: number) => {
    if (seen.has(node.id)) return
    seen.add(node.id)
    const isOpen = expanded.has(node.id)
    const row: TreeRow = { kind: 'collection', key: `c:${node.id}`, node, depth, expanded: isOpen, blockEnd: rows.length }
    rows.push(row)
    if (isOpen) {
      for (const child of node.children) visit(child, depth + 1)
      for (const request of node.requests) {
        rows.push({ kind: 'request', key: `r:${request.id}`, request, collectionId: node.id, depth })
      }
      rows.push({ kind: 'add', key: `a:${node.id}`, collectionId: node.id, depth })
    }
    row.blockEnd = rows.length - 1
  }
  for (const root of roots) visit(root, 0)
  return rows
}

/** Placement of the row drawn at `top` pixels; rows are absolutely placed in the tree's full height. */
export function rowStyle(top: number, paddingLeft: number) {
  return { position: 'absolute', top, left: 0, right: 0, height: ROW_HEIGHT, paddingLeft } as const
}

/** Indentation of a collection row at `depth`, in pixels. */
export const collectionIndent = (depth: number) => 8 + 12 * depth

/** Indentation of the request and "Add request" rows of a collection at `depth`. */
export const requestIndent = (depth: number) => 20 + 12 * (depth + 1)
