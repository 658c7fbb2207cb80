// What the frame's callbacks do, shared by the sidebar, the palette, the tab
// bar and the shortcuts. Each reads the stores at the moment it runs and
// starts its store action without waiting; a failure reaches the status line
// through `track`.
import { useDataStore } from '../shell/stores/data-store'
import { useTabStore } from '../shell/stores/tab-store'
import { deleteCollectionWithSubtree } from './collection-actions'
import { track, type FrameStore } from './frame-store'
import { saveAsNewRequest } from './importers'
import type { CollectionTreeNode } from '../shell/lib/collection-types'

const data = () => useDataStore.getState()
const tabs = () => useTabStore.getState()

/** Selects the request and opens (or activates) its tab. */
export function openRequest(id: string): void {
  data().selectRequest(id)
  tabs().openTab(id, data().requests.find((r) => r.id === id)?.name ?? 'Request')
}

/** Closes the request's tabs, then deletes it. */
export function deleteRequest(frame: FrameStore, id: string): void {
  for (const t of tabs().tabs.filter((x) => x.requestId === id)) tabs().closeTab(t.id)
  track(frame, 'Delete', data().deleteRequest(id))
}

/** Renames the request and its tab. */
export function renameRequest(frame: FrameStore, id: string, name: string): void {
  track(frame, 'Rename', data().updateRequest(id, { name }))
  const tab = tabs().tabs.find((t) => t.requestId === id)
  if (tab) tabs().renameTab(tab.id, name)
}

export function duplicateRequest(frame: FrameStore, id: string): void {
  track(frame, 'Duplicate', data().duplicateRequest(id))
}

export function saveAsNew(frame: FrameStore, id: string, name: string): void {
  track(frame, 'Save as', saveAsNewRequest(id, name))
}

export function createRequestIn(frame: FrameStore, collectionId: string, name = 'New Request', method = 'GET'): void {
  track(frame, 'Create', data().createRequest(collectionId, name, method))
}

export function createFolder(frame: FrameStore, parentId?: string): void {
  track(frame, 'Create', data().createCollection('New Folder', parentId))
}

export function renameCollection(frame: FrameStore, id: string, name: string): void {
  track(frame, 'Rename', data().updateCollection(id, { name }))
}

export function moveCollection(frame: FrameStore, id: string, parentId: string | null, sortOrder: number): void {
  track(frame, 'Move', data().moveCollection(id, parentId, sortOrder))
}

export function deleteCollection(frame: FrameStore, tree: CollectionTreeNode[], id: string): void {
  track(frame, 'Delete', deleteCollectionWithSubtree(tree, id))
}

export function selectEnvironment(frame: FrameStore, id: string | null): void {
  track(frame, 'Switch environment', data().setActiveEnvironment(id))
}
