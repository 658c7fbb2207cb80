// What a request inherits from the collections above it and from the
// active environment. Pure: the functions read records and change nothing.
import type { AuthConfig, KeyValueRow } from '../shell/data/types'
import { inheritsAuth, noAuth, parseAuth } from '../shell/lib/auth'
import { isActiveRow, isEnabledVariable, parseRows } from '../shell/lib/rows'

/** The collection fields inheritance reads; `headers`, `auth` and `variables` as stored JSON text. */
export interface InheritingCollection {
  id: string
  parentId: string | null
  headers: string | null
  auth: string | null
  variables: string | null
}

/**
 * The chain of a collection, root first, ending at the collection itself.
 * Stored data may hold a parent loop (sync can bring one in); the walk stops
 * at the first collection it meets again.
 */
export function collectionChain(collectionId: string | null | undefined, collections: readonly InheritingCollection[]): InheritingCollection[] {
  if (collectionId == null) return []
  const byId = new Map<string, InheritingCollection>()
  for (const c of collections) if (!byId.has(c.id)) byId.set(c.id, c)
  const chain: InheritingCollection[] = []
  const seen = new Set<string>()
  let current = byId.get(collectionId)
  while (current && !seen.has(current.id)) {
    seen.add(current.id)
    chain.push(current)
    current = current.parentId == null ? undefined : byId.get(current.parentId)
  }
  return chain.reverse()
}

/**
 * The variables in scope: the environment's enabled rows, overridden by each
 * collection from the root down. A name keeps the position where it was
 * first entered and the row of the last one that set it.
 */
export function mergeInheritedVariables(
  collectionId: string | null | undefined,
  collections: readonly InheritingCollection[],
  environmentVariables: readonly KeyValueRow[],
): KeyValueRow[] {
  const merged = new Map<string, KeyValueRow>()
  const enter = (rows: readonly KeyValueRow[]) => {
    for (const row of rows) if (isEnabledVariable(row)) merged.set(row.key, row)
  }
  enter(Array.isArray(environmentVariables) ? environmentVariables : [])
  for (const c of collectionChain(collectionId, collections)) enter(parseRows(c.variables))
  return [...merged.values()]
}

/** The inherited headers; names compare ignoring case, the deepest collection's row wins. */
export function mergeInheritedHeaders(collectionId: string | null | undefined, collections: readonly InheritingCollection[]): KeyValueRow[] {
  const merged = new Map<string, KeyValueRow>()
  for (const c of collectionChain(collectionId, collections)) {
    for (const row of parseRows(c.headers)) if (isActiveRow(row)) merged.set(row.key.toLowerCase(), row)
  }
  return [...merged.values()]
}

/**
 * The nearest authentication a collection chose, walking up from the
 * request's collection. "none" and the stored default "{}" (no type) pass
 * the choice up: a folder whose authentication nobody set must not hide a
 * token set on the collection above it.
 */
export function findInheritedAuth(collectionId: string | null | undefined, collections: readonly InheritingCollection[]): AuthConfig {
  const chain = collectionChain(collectionId, collections)
  for (let i = chain.length - 1; i >= 0; i--) {
    const auth = parseAuth(chain[i].auth)
    if (!inheritsAuth(auth)) return auth
  }
  return noAuth()
}
