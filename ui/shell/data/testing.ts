// Records as the store answers them, for tests: every field at the value a
// new row starts with, the id as the name, and times of 0. `over` replaces
// any of them.
import type { Collection, SavedRequest } from './types'

export function savedRequestRow(id: string, over: Partial<SavedRequest> = {}): SavedRequest {
  return {
    id,
    collectionId: null,
    workspaceId: 'ws',
    name: id,
    method: 'GET',
    url: '',
    headers: '[]',
    params: '[]',
    body: '',
    bodyType: 'none',
    auth: '{}',
    preScript: '',
    sortOrder: 0,
    createdAt: 0,
    updatedAt: 0,
    ...over,
  }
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
