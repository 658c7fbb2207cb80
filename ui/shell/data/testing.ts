// Records as the store answers them, for tests: every field at the value a
// new row starts with, the id as the name, and times of 0. `over` replaces
// any of them.
import { emptyCollectionRecord, emptyRequestRecord } from './records'
import type { Collection, SavedRequest } from './types'

export function savedRequestRow(id: string, over: Partial<SavedRequest> = {}): SavedRequest {
  return emptyRequestRecord({ id, workspaceId: 'ws', name: id, ...over })
}

export function collectionRow(id: string, over: Partial<Collection> = {}): Collection {
  return emptyCollectionRecord({ id, workspaceId: 'ws', name: id, ...over })
}
