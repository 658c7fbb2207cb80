// The saved-requests slice: the active workspace's requests and the selected one.
import { dataApi } from '../../data/api'
import type { SavedRequest, UpdateRequestData } from '../../data/types'
import { scheduleSync } from '../schedule-sync'
import type { DataSlice } from './slice'

export interface RequestFields {
  requests: SavedRequest[]
  selectedRequestId: string | null
}

export interface RequestActions {
  createRequest: (collectionId: string | null, name: string, method: string) => Promise<string | undefined>
  selectRequest: (id: string | null) => void
  updateRequest: (id: string, data: UpdateRequestData) => Promise<void>
  deleteRequest: (id: string) => Promise<void>
  duplicateRequest: (id: string) => Promise<string | undefined>
  refreshRequests: () => Promise<void>
}

export function initialRequestFields(): RequestFields {
  return { requests: [], selectedRequestId: null }
}

/**
 * `list` with `saved` in place of the listed record of the same id, or null
 * when only listing again gives the store's list: the record is not listed,
 * belongs to another workspace, or its place in the store's order (sort
 * order, then creation time) changed. Every other record keeps its object,
 * so what is built from the list per record can be kept.
 */
export function withSaved(list: SavedRequest[], saved: SavedRequest, ws: string): SavedRequest[] | null {
  if (typeof saved !== 'object' || saved === null) return null
  const i = list.findIndex((r) => r.id === saved.id)
  if (i < 0 || saved.workspaceId !== ws) return null
  const old = list[i]
  if (old.sortOrder !== saved.sortOrder || old.createdAt !== saved.createdAt) return null
  const next = list.slice()
  next[i] = saved
  return next
}

export function requestActions({ set, get, active, stillActive }: DataSlice): RequestActions {
  return {
    createRequest: async (collectionId, name, method) => {
      const ws = active()
      if (!ws) return undefined
      const api = dataApi()
      const created = await api.requests.create(ws, collectionId, name, method)
      const requests = await api.requests.list(ws)
      if (stillActive(ws)) set({ requests, selectedRequestId: created.id })
      scheduleSync()
      return created.id
    },
    selectRequest: (id) => set({ selectedRequestId: id, selectedCollectionId: null }),
    updateRequest: async (id, data) => {
      const ws = active()
      if (!ws) return
      const api = dataApi()
      const saved = await api.requests.update(id, data)
      // Every auto-save comes through here: the answered record, put in
      // place of the listed one, gives the list that listing again would
      // answer, without sending thousands of records across for one edit.
      if (stillActive(ws)) {
        const patched = withSaved(get().requests, saved, ws)
        if (patched) set({ requests: patched })
        else {
          const requests = await api.requests.list(ws)
          if (stillActive(ws)) set({ requests })
        }
      }
      scheduleSync()
    },
    deleteRequest: async (id) => {
      const ws = active()
      if (!ws) return
      const selectedBefore = get().selectedRequestId
      const api = dataApi()
      await api.requests.delete(id)
      const requests = await api.requests.list(ws)
      if (stillActive(ws)) {
        set({ requests, selectedRequestId: selectedBefore === id ? (requests[0]?.id ?? null) : selectedBefore })
      }
      scheduleSync()
    },
    duplicateRequest: async (id) => {
      const ws = active()
      if (!ws) return undefined
      const api = dataApi()
      const copy = await api.requests.duplicate(id)
      const requests = await api.requests.list(ws)
      if (stillActive(ws)) set({ requests })
      scheduleSync()
      return copy?.id
    },
    refreshRequests: async () => {
      const ws = active()
      if (!ws) return
      const requests = await dataApi().requests.list(ws)
      if (stillActive(ws)) set({ requests })
    },
  }
}
