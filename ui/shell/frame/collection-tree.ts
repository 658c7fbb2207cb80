// The collection tree handed to the sidebar and the palette, built in two
// passes over the flat list so that it stays linear in the number of records.
import type { CollectionTreeNode, TreeRequest } from '../../collections/types'
import type { Collection, SavedRequest } from '../data/types'
import { readAuth, readRows } from '../lib/json'

function treeRequest(r: SavedRequest): TreeRequest {
  return {
    id: r.id,
    name: r.name,
    method: r.method,
    url: r.url,
    headers: readRows(r.headers),
    params: readRows(r.params),
    body: r.body,
    bodyType: r.bodyType,
    auth: readAuth(r.auth),
  }
}

export function buildCollectionTree(collections: Collection[], requests: SavedRequest[]): CollectionTreeNode[] {
  const byCollection = new Map<string, TreeRequest[]>()
  for (const r of requests) {
    if (r.collectionId === null) continue
    let list = byCollection.get(r.collectionId)
    if (!list) byCollection.set(r.collectionId, (list = []))
    list.push(treeRequest(r))
  }
  const nodes = new Map<string, CollectionTreeNode>()
  for (const c of collections) {
    nodes.set(c.id, {
      id: c.id,
      name: c.name,
      parentId: c.parentId,
      sortOrder: c.sortOrder,
      requests: byCollection.get(c.id) ?? [],
      children: [],
    })
  }
  const roots: CollectionTreeNode[] = []
  for (const c of collections) {
    const node = nodes.get(c.id)!
    const parent = c.parentId !== null ? nodes.get(c.parentId) : undefined
    // A collection that names itself as parent would vanish from the tree; keep it a root.
    if (parent && parent !== node) parent.children.push(node)
    else roots.push(node)
  }
  return roots
}
