// Deleting a collection from the sidebar takes its sub-collections along.
// The store command marks one collection and its own requests deleted; its
// sub-collections would otherwise come back at the top level.
import { collectSubtreeDeepestFirst, findTreeNode } from '../collections/tree'
import type { CollectionTreeNode } from '../shell/lib/collection-types'
import { useDataStore } from '../shell/stores/data-store'
import { useTabStore } from '../shell/stores/tab-store'

/**
 * Deletes the collection and every collection below it, deepest first, and
 * closes the tabs of each deleted collection's requests once it is gone.
 * The first failure ends it: what was deleted stays deleted, and no parent
 * is left without the children it still has.
 */
export async function deleteCollectionWithSubtree(tree: CollectionTreeNode[], id: string): Promise<void> {
  for (const cid of collectSubtreeDeepestFirst(tree, id)) {
    await useDataStore.getState().deleteCollection(cid)
    const gone = new Set(findTreeNode(tree, cid)?.requests.map((r) => r.id))
    const tabs = useTabStore.getState()
    for (const tab of tabs.tabs) if (gone.has(tab.requestId)) tabs.closeTab(tab.id)
  }
}
