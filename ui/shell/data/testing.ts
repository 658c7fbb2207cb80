// Records as the store answers them, for tests: every field at the value a
// new row starts with, the id as the name, and times of 0. `over` replaces
// any of them.
import { emptyRequestRecord } from './records'
import type { Collection, SavedRequest } from './types'

export function savedRequestRow(id: string, over: Partial<SavedRequest> = {}): SavedRequest {
  return emptyRequestRecord({ id, workspaceId: 'ws', name: id, ...over })
}

export function collectionRow(id: string, over: Partial<Collection> = {}): Collection {
  return {
    id,
    workspaceId: 'ws',
    name: id,
    parentId: null,
    headers: '[]',
    auth: '{}',
    variables: '[]',
    sortOrder: 0,
    createdAt: 0,
    updatedAt: 0,
    ...over,
  }
}
