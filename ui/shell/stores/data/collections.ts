// The collections slice: the active workspace's collections, which of them
// are expanded in the tree, and the selected one.
import { dataApi } from '../../data/api'
import type { Collection, UpdateCollectionData } from '../../data/types'
import { scheduleSync } from '../schedule-sync'
import type { DataSlice } from './slice'

export interface CollectionFields {
  collections: Collection[]
  selectedCollectionId: string | null
  expandedCollections: Set<string>
}

export interface CollectionActions {
  createCollection: (name: string, parentId?: string | null) => Promise<string | undefined>
  updateCollection: (id: string, data: UpdateCollectionData) => Promise<void>
  moveCollection: (id: string, parentId: string | null, sortOrder: number) => Promise<void>
  /** Also lists the requests again: the collection's requests go with it. */
  deleteCollection: (id: string) => Promise<void>
  toggleCollection: (id: string) => void
  selectCollection: (id: string | null) => void
  refreshCollections: () => Promise<void>
}

export function initialCollectionFields(): CollectionFields {
  return { collections: [], selectedCollectionId: null, expandedCollections: new Set() }
}

export function collectionActions({ set, get, active, stillActive }: DataSlice): CollectionActions {
  return {
    createCollection: async (name, parentId) => {
      const ws = active()
      if (!ws) return undefined
      const api = dataApi()
      const created = await api.collections.create(ws, name, parentId ?? null)
      const collections = await api.collections.list(ws)
      if (stillActive(ws)) {
        set({ collections, expandedCollections: new Set([...get().expandedCollections, created.id]) })
      }
      scheduleSync()
      return created.id
    },
    updateCollection: async (id, data) => {
      const ws = active()
      if (!ws) return
      const api = dataApi()
      await api.collections.update(id, data)
      const collections = await api.collections.list(ws)
      if (stillActive(ws)) set({ collections })
      scheduleSync()
    },
    moveCollection: async (id, parentId, sortOrder) => {
      const ws = active()
      if (!ws) return
      const api = dataApi()
      await api.collections.move(id, parentId, sortOrder)
      const collections = await api.collections.list(ws)
      if (stillActive(ws)) set({ collections })
      scheduleSync()
    },
    deleteCollection: async (id) => {
      const ws = active()
      if (!ws) return
      const selectedBefore = get().selectedRequestId
      const api = dataApi()
      await api.collections.delete(id)
      const [collections, requests] = await Promise.all([api.collections.list(ws), api.requests.list(ws)])
      if (stillActive(ws)) {
        const keep = selectedBefore !== null && requests.some((r) => r.id === selectedBefore)
        set({ collections, requests, selectedRequestId: keep ? selectedBefore : (requests[0]?.id ?? null) })
      }
      scheduleSync()
    },
    toggleCollection: (id) => {
      const next = new Set(get().expandedCollections)
      if (next.has(id)) next.delete(id)
      else next.add(id)
      set({ expandedCollections: next })
    },
    selectCollection: (id) => {
      if (id) set({ selectedCollectionId: id, selectedRequestId: null })
      else set({ selectedCollectionId: null })
    },
    refreshCollections: async () => {
      const ws = active()
      if (!ws) return
      const collections = await dataApi().collections.list(ws)
      if (stillActive(ws)) set({ collections })
    },
  }
}
