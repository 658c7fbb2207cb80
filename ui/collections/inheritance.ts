// What a request inherits from the chain of collections above it.
import { readAuth, readRows } from '../shell/lib/json'
import type { AuthConfig, KeyValueRow } from '../shell/data/types'
import type { ChainCollection } from './types'

/** The chain from the root down to the collection itself; stops at a cycle. */
function chainOf(collectionId: string | null | undefined, collections: ChainCollection[]): ChainCollection[] {
  if (!collectionId) return []
  const byId = new Map(collections.map((c) => [c.id, c]))
  const chain: ChainCollection[] = []
  const seen = new Set<string>()
  let current = byId.get(collectionId)
  while (current && !seen.has(current.id)) {
    seen.add(current.id)
    chain.unshift(current)
    current = current.parentId ? byId.get(current.parentId) : undefined
  }
  return chain
}

/** Later rows replace the value of an earlier one of the same key, which keeps its first place. */
function mergeByKey(rows: KeyValueRow[], keyOf: (r: KeyValueRow) => string): KeyValueRow[] {
  const out = new Map<string, KeyValueRow>()
  for (const row of rows) out.set(keyOf(row), row)
  return [...out.values()]
}

export function mergeInheritedVariables(
  collectionId: string | null | undefined,
  collections: ChainCollection[],
  environmentVariables: KeyValueRow[],
): KeyValueRow[] {
  const rows = environmentVariables.filter((v) => v.enabled === true)
  for (const c of chainOf(collectionId, collections)) rows.push(...readRows(c.variables).filter((v) => v.enabled === true))
  return mergeByKey(rows, (r) => r.key)
}

export function mergeInheritedHeaders(collectionId: string | null | undefined, collections: ChainCollection[]): KeyValueRow[] {
  const rows: KeyValueRow[] = []
  for (const c of chainOf(collectionId, collections)) {
    rows.push(...readRows(c.headers).filter((h) => h.enabled !== false && h.key !== ''))
  }
  return mergeByKey(rows, (r) => r.key.toLowerCase())
}

export function findInheritedAuth(collectionId: string | null | undefined, collections: ChainCollection[]): AuthConfig {
  const chain = chainOf(collectionId, collections)
  for (let i = chain.length - 1; i >= 0; i--) {
    const auth = readAuth(chain[i].auth)
    if (auth.type !== 'none') return auth
  }
  return { type: 'none' }
}
