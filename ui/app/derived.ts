// Values the frame derives from the data store for more than one of its
// parts. Each is rebuilt only when its source lists change, and parts that
// show the same value share one build.
import { useDataStore } from '../shell/stores/data-store'
import { useTabStore } from '../shell/stores/tab-store'
import { parseRows } from '../shell/lib/rows'
import type { Environment, SavedRequest } from '../shell/data/types'
import { collectionTreeBuilder } from '../collections/tree'
import type { CollectionTreeNode } from '../shell/lib/collection-types'
import type { KeyValueRow } from '../shell/data/types'

/** Remembers the last result for the last arguments (by identity). */
function lastOf<A extends unknown[], R>(build: (...args: A) => R): (...args: A) => R {
  let args: A | null = null
  let result: R
  return (...next: A) => {
    if (args === null || args.length !== next.length || args.some((a, i) => a !== next[i])) {
      result = build(...next)
      args = next
    }
    return result
  }
}

// An import joins its requests a slice at a time: each slice adds to the
// last tree instead of building it again from every request.
const treeOf = collectionTreeBuilder()

/** The collection tree of the sidebar and the palette. */
export function useCollectionTree(): CollectionTreeNode[] {
  const collections = useDataStore((s) => s.collections)
  const requests = useDataStore((s) => s.requests)
  return treeOf(collections, requests)
}

export interface ListedEnvironment {
  id: string
  name: string
  variables: KeyValueRow[]
}

const environmentsOf = lastOf((environments: Environment[]): ListedEnvironment[] =>
  environments.map((e) => ({ id: e.id, name: e.name, variables: parseRows(e.variables) })),
)

/** Every environment with its variables read, in store order. */
export function useEnvironmentList(): ListedEnvironment[] {
  return environmentsOf(useDataStore((s) => s.environments))
}

// Only the tabs' requests: the bar looks up nothing else, and maps over
// every listed request cost a key per request at start-up and after every
// save.
const requestMapsOf = lastOf((requests: SavedRequest[], tabRequestIds: string) => {
  const methods: Record<string, string> = {}
  const names: Record<string, string> = {}
  if (tabRequestIds === '') return { methods, names }
  const open = new Set(tabRequestIds.split('\n'))
  for (const r of requests) {
    if (!open.has(r.id)) continue
    methods[r.id] = r.method
    names[r.id] = r.name
  }
  return { methods, names }
})

/** Request id → method and request id → name, for the requests open in tabs. */
export function useRequestMaps(): { methods: Record<string, string>; names: Record<string, string> } {
  const requests = useDataStore((s) => s.requests)
  // One text, so that the hook draws again only when the tabs' requests change.
  const tabRequestIds = useTabStore((s) => s.tabs.map((t) => t.requestId).join('\n'))
  return requestMapsOf(requests, tabRequestIds)
}
