// A request record as a new row starts in the store: every column at its
// default, the columns without one empty (times 0). `over` replaces any of
// them. The interface mirror test holds these defaults to the store's.
import type { SavedRequest } from './types'

export function emptyRequestRecord(over: Partial<SavedRequest> = {}): SavedRequest {
  return {
    id: '',
    collectionId: null,
    workspaceId: '',
    name: '',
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
