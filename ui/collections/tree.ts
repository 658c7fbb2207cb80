// The collection tree of the sidebar and the palette, built from the flat
// record lists in linear time.
//
// Stored data can hold a parent chain that loops (a synced row, a file
// written by an older version): every collection on such a loop is shown at
// the top level, with its own sub-tree under it, so nothing hangs and
// nothing vanishes. Every walk up or down a chain stops at an id it has
// already seen.
import type { AuthConfig, Collection, KeyValueRow, SavedRequest } from '../shell/data/types'
import type { CollectionTreeNode, TreeRequest } from '../shell/lib/collection-types'
import { EDITABLE_FIELDS } from '../shell/lib/request-fields'

interface Ordered {
  sortOrder: number
  createdAt: number
}

// The store lists by sort order, then creation time; sorting again (stably)
// changes nothing for such a list and gives the same order for a client that
// lists in insertion order.
const storeOrder = (a: Ordered, b: Ordered) => a.sortOrder - b.sortOrder || a.createdAt - b.createdAt

function inStoreOrder<T extends Ordered>(list: T[]): T[] {
  return [...list].sort(storeOrder)
}

// A save puts one new record object in the store's list and keeps the
// others, so the tree built after it reads and parses only the saved
// request, and the rows of the others are not drawn again. Records are never
// changed in place: a changed request is a new object.
const treeRequests = new WeakMap<SavedRequest, TreeRequest>()

function treeRequest(r: SavedRequest): TreeRequest {
  let built = treeRequests.get(r)
  if (!built) {
    built = new TreeEntry(r)
    treeRequests.set(r, built)
  }
  return built
}

/**
 * A request of the tree. The rows show its name and method, and the palette
 * its URL; its lists and authentication are read from their stored text when
 * first asked for, so that a start with thousands of requests parses none of
 * them.
 */
class TreeEntry implements TreeRequest {
  readonly id: string
  readonly name: string
  readonly method: string
  readonly url: string
  readonly body: string
  readonly bodyType: string
  readonly #record: SavedRequest
  #headers: KeyValueRow[] | undefined
  #params: KeyValueRow[] | undefined
  #auth: AuthConfig | undefined

  constructor(r: SavedRequest) {
    this.#record = r
    this.id = r.id
    this.name = r.name
    this.method = EDITABLE_FIELDS.method.read(r.method)
    this.url = EDITABLE_FIELDS.url.read(r.url)
    this.body = EDITABLE_FIELDS.body.read(r.body)
    this.bodyType = EDITABLE_FIELDS.bodyType.read(r.bodyType)
  }

  get headers(): KeyValueRow[] {
    return (this.#headers ??= EDITABLE_FIELDS.headers.read(this.#record.headers))
  }

  get params(): KeyValueRow[] {
    return (this.#params ??= EDITABLE_FIELDS.params.read(this.#record.params))
  }

  get auth(): AuthConfig {
    return (this.#auth ??= EDITABLE_FIELDS.auth.read(this.#record.auth))
  }
}

/** Ids of the collections whose parent chain comes back to themselves. */
export function collectionsOnLoops(collections: Pick<Collection, 'id' | 'parentId'>[]): Set<string> {
  const parentOf = new Map<string, string | null>()
  for (const c of collections) parentOf.set(c.id, c.parentId)
  const done = new Set<string>()
  const onLoop = new Set<string>()
  for (const c of collections) {
    if (done.has(c.id)) continue
    // Walk up until a known end; a repeat inside this walk closes a loop.
    const path: string[] = []
    const inPath = new Map<string, number>()
    let id: string | null = c.id
    while (id !== null && parentOf.has(id) && !done.has(id)) {
      const at = inPath.get(id)
      if (at !== undefined) {
        for (let i = at; i < path.length; i++) onLoop.add(path[i])
        break
      }
      inPath.set(id, path.length)
      path.push(id)
      id = parentOf.get(id) ?? null
    }
    for (const p of path) done.add(p)
  }
  return onLoop
}

/**
 * One node per collection: a collection hangs under its parent when the
 * parent is listed and the collection is on no loop; every other one is a
 * root. Requests keep the store's order inside their collection; requests
 * without a collection appear nowhere.
 */
export function buildCollectionTree(collections: Collection[], requests: SavedRequest[]): CollectionTreeNode[] {
  return buildTree(collections, requests).roots
}

// What a build keeps so that the next one can add rows to it: each placed
// node by id, the id of the node it hangs under (null for a root), and the
// ids that rows name but no listed collection has.
interface Built {
  collections: Collection[]
  requests: SavedRequest[]
  roots: CollectionTreeNode[]
  nodes: Map<string, CollectionTreeNode>
  parentOf: Map<string, string | null>
  /** Parents and collections of requests that are not listed: a collection joining with such an id changes where older rows go. */
  unlisted: Set<string>
  /** The collection and the request listed last in store order, if any. */
  lastCollection: Collection | undefined
  last: SavedRequest | undefined
  /** Every collection's and every request's order and time are numbers, so that their order is well defined. */
  collectionsNumbered: boolean
  numbered: boolean
}

const numbered = (r: Ordered) => Number.isFinite(r.sortOrder) && Number.isFinite(r.createdAt)

const treeNode = (c: Collection, requests: TreeRequest[]): CollectionTreeNode => ({
  id: c.id,
  name: c.name,
  parentId: c.parentId,
  sortOrder: c.sortOrder,
  requests,
  children: [],
})

function buildTree(collections: Collection[], requests: SavedRequest[]): Built {
  const ordered = inStoreOrder(collections)
  const sorted = inStoreOrder(requests)
  const byCollection = new Map<string, TreeRequest[]>()
  for (const r of sorted) {
    if (r.collectionId === null) continue
    let list = byCollection.get(r.collectionId)
    if (!list) {
      list = []
      byCollection.set(r.collectionId, list)
    }
    list.push(treeRequest(r))
  }
  const nodes = new Map<string, CollectionTreeNode>()
  for (const c of ordered) {
    // A duplicate id (which the store never answers) keeps its first record.
    if (nodes.has(c.id)) continue
    nodes.set(c.id, treeNode(c, byCollection.get(c.id) ?? []))
  }
  const unlisted = new Set<string>()
  for (const id of byCollection.keys()) if (!nodes.has(id)) unlisted.add(id)
  const loops = collectionsOnLoops(ordered)
  const roots: CollectionTreeNode[] = []
  const placed = new Set<string>()
  const parentOf = new Map<string, string | null>()
  for (const c of ordered) {
    if (placed.has(c.id)) continue
    placed.add(c.id)
    const node = nodes.get(c.id)!
    if (c.parentId !== null && !nodes.has(c.parentId)) unlisted.add(c.parentId)
    const parent = c.parentId !== null && !loops.has(c.id) ? nodes.get(c.parentId) : undefined
    if (parent) parent.children.push(node)
    else roots.push(node)
    parentOf.set(c.id, parent ? parent.id : null)
  }
  return {
    collections,
    requests,
    roots,
    nodes,
    parentOf,
    unlisted,
    lastCollection: ordered.at(-1),
    last: sorted.at(-1),
    collectionsNumbered: collections.every(numbered),
    numbered: requests.every(numbered),
  }
}

/** Whether `list` is `before` with rows appended that all sort after `last`, in any order among themselves. */
function appendedAfter<T extends Ordered>(before: T[], list: T[], last: T | undefined): T[] | null {
  if (list.length <= before.length) return null
  for (let i = 0; i < before.length; i++) if (list[i] !== before[i]) return null
  const added = list.slice(before.length)
  for (const r of added) {
    // A value that is not a number would make the order depend on where a row sits.
    if (!numbered(r)) return null
    if (last !== undefined && storeOrder(last, r) > 0) return null
  }
  return added
}

/**
 * The tree of the lists when each is the built one, or the built one with
 * rows appended that all sort after its last one: only the nodes that gain
 * children or requests, and the nodes above them, are new objects; every
 * other node is reused. Null when the lists changed in any other way. Stable
 * sorting puts such rows after every earlier one, in their own store order,
 * so the result equals a whole build.
 */
function extendTree(built: Built, collections: Collection[], requests: SavedRequest[]): Built | null {
  const next = collections === built.collections ? built : extendCollections(built, collections)
  if (next === null || requests === built.requests) return next
  return extendRequests(next, requests)
}

/**
 * Collections appended: each hangs under a parent listed before it, or is a
 * root when it has none. A collection that an older row names (as its parent
 * or its collection), or one whose parent comes later, changes more than the
 * end of the tree, and so does one that is listed already: null.
 */
function extendCollections(built: Built, collections: Collection[]): Built | null {
  if (!built.collectionsNumbered) return null
  const added = appendedAfter(built.collections, collections, built.lastCollection)
  if (added === null) return null
  const sorted = inStoreOrder(added)
  // Checked before anything changes, so that a refusal leaves the build as it was.
  const joining = new Set<string>()
  const named = new Set<string>()
  for (const c of sorted) {
    if (built.nodes.has(c.id) || built.unlisted.has(c.id) || joining.has(c.id) || named.has(c.id)) return null
    joining.add(c.id)
    if (c.parentId !== null && c.parentId !== c.id && !built.nodes.has(c.parentId) && !joining.has(c.parentId)) named.add(c.parentId)
  }
  // New nodes take their children here; the listed parents that gain a child
  // are drawn anew, with every node above them.
  const gained = new Map<string, CollectionTreeNode[]>()
  const newRoots: CollectionTreeNode[] = []
  for (const c of sorted) {
    const node = treeNode(c, [])
    // A collection that names itself is on a loop, and a root.
    const parent = c.parentId !== null && c.parentId !== c.id ? built.nodes.get(c.parentId) : undefined
    built.nodes.set(c.id, node)
    built.parentOf.set(c.id, parent ? parent.id : null)
    if (!parent) newRoots.push(node)
    else if (joining.has(parent.id)) parent.children.push(node)
    else {
      let list = gained.get(parent.id)
      if (!list) {
        list = []
        gained.set(parent.id, list)
      }
      list.push(node)
    }
  }
  for (const id of named) built.unlisted.add(id)
  const changed = above(built, gained.keys())
  const renew = (node: CollectionTreeNode): CollectionTreeNode => {
    if (!changed.has(node.id)) return node
    const more = gained.get(node.id)
    const children = node.children.map(renew)
    const next: CollectionTreeNode = { ...node, children: more ? [...children, ...more] : children }
    built.nodes.set(node.id, next)
    return next
  }
  const roots = changed.size > 0 ? built.roots.map(renew) : built.roots
  return { ...built, collections, roots: newRoots.length > 0 ? [...roots, ...newRoots] : roots, lastCollection: sorted.at(-1) }
}

/** `ids` and every node on the way up from them. */
function above(built: Built, ids: Iterable<string>): Set<string> {
  const changed = new Set<string>()
  for (const id of ids) {
    let at: string | null | undefined = id
    while (at != null && !changed.has(at)) {
      changed.add(at)
      at = built.parentOf.get(at)
    }
  }
  return changed
}

/** Requests appended: each joins its collection's requests at their end. */
function extendRequests(built: Built, requests: SavedRequest[]): Built | null {
  if (!built.numbered) return null
  const added = appendedAfter(built.requests, requests, built.last)
  if (added === null) return null
  const sorted = inStoreOrder(added)
  const gained = new Map<string, TreeRequest[]>()
  for (const r of sorted) {
    if (r.collectionId === null) continue
    if (!built.nodes.has(r.collectionId)) {
      built.unlisted.add(r.collectionId)
      continue
    }
    let list = gained.get(r.collectionId)
    if (!list) {
      list = []
      gained.set(r.collectionId, list)
    }
    list.push(treeRequest(r))
  }
  // Every node on the way up from a collection that gains requests is drawn anew.
  const changed = above(built, gained.keys())
  const renew = (node: CollectionTreeNode): CollectionTreeNode => {
    if (!changed.has(node.id)) return node
    const more = gained.get(node.id)
    const next: CollectionTreeNode = {
      ...node,
      requests: more ? [...node.requests, ...more] : node.requests,
      children: node.children.map(renew),
    }
    built.nodes.set(node.id, next)
    return next
  }
  const roots = changed.size > 0 ? built.roots.map(renew) : built.roots
  return { ...built, requests, roots, last: sorted.at(-1) ?? built.last }
}

/**
 * A `buildCollectionTree` that remembers its last build. Called again with
 * the same lists it answers the same tree; with collections or requests
 * appended after the last ones (an import joining its rows a slice at a
 * time) it adds them to that tree rather than sorting and grouping every
 * row again.
 */
export function collectionTreeBuilder(): (collections: Collection[], requests: SavedRequest[]) => CollectionTreeNode[] {
  let built: Built | null = null
  return (collections, requests) => {
    if (built === null || built.collections !== collections || built.requests !== requests) {
      built = (built && extendTree(built, collections, requests)) ?? buildTree(collections, requests)
    }
    return built.roots
  }
}

/** Depth-first search over the tree; stops at ids already seen. */
export function findTreeNode(roots: CollectionTreeNode[], id: string): CollectionTreeNode | undefined {
  const seen = new Set<string>()
  const stack = [...roots].reverse()
  while (stack.length > 0) {
    const node = stack.pop()!
    if (seen.has(node.id)) continue
    seen.add(node.id)
    if (node.id === id) return node
    for (let i = node.children.length - 1; i >= 0; i--) stack.push(node.children[i])
  }
  return undefined
}

/** The nodes from a root down to the collection with `id`; empty when it is not in the tree. */
export function treePath(roots: CollectionTreeNode[], id: string): CollectionTreeNode[] {
  const seen = new Set<string>()
  const walk = (nodes: CollectionTreeNode[], path: CollectionTreeNode[]): CollectionTreeNode[] | null => {
    for (const node of nodes) {
      if (seen.has(node.id)) continue
      seen.add(node.id)
      if (node.id === id) return [...path, node]
      const found = walk(node.children, [...path, node])
      if (found) return found
    }
    return null
  }
  return walk(roots, []) ?? []
}

/**
 * The collection and every collection below it, deepest first (ties in tree
 * order), so that deleting them in this order never leaves a sub-collection
 * without its parent, even when a deletion fails half way. An id that is not
 * in the tree gives just that id.
 */
export function collectSubtreeDeepestFirst(roots: CollectionTreeNode[], id: string): string[] {
  const top = findTreeNode(roots, id)
  if (!top) return [id]
  const found: { id: string; depth: number }[] = []
  const seen = new Set<string>()
  const walk = (node: CollectionTreeNode, depth: number) => {
    if (seen.has(node.id)) return
    seen.add(node.id)
    found.push({ id: node.id, depth })
    for (const child of node.children) walk(child, depth + 1)
  }
  walk(top, 0)
  // Array sort is stable: equal depths keep tree order.
  return found.sort((a, b) => b.depth - a.depth).map((f) => f.id)
}
