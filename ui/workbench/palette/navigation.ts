import type { CollectionTreeNode } from '../../shell/lib/collection-types'

export interface NavigationEntry {
  id: string
  name: string
  method: string
  url: string
  collectionName: string
  /** What the command menu matches the typed text against. */
  searchText: string
}

/** The own requests of each top-level collection, in order; nested ones are not listed. */
export function navigationList(collections: CollectionTreeNode[]): NavigationEntry[] {
  return collections.flatMap((c) =>
    c.requests.map((r) => ({
      id: r.id,
      name: r.name,
      method: r.method,
      url: r.url,
      collectionName: c.name,
      searchText: [r.name, r.url, r.method, c.name].join(' '),
    })),
  )
}

/**
 * The command menu tells entries apart by their value; two equal texts get a
 * numbered suffix so both stay reachable.
 */
export function uniqueValues(texts: string[]): string[] {
  const seen = new Map<string, number>()
  return texts.map((t) => {
    const n = seen.get(t) ?? 0
    seen.set(t, n + 1)
    return n === 0 ? t : `${t} (${n + 1})`
  })
}
