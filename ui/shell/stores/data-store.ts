// The interface's store of records and selection. Every change goes through
// the data client and then lists the affected records again, so the state
// mirrors the back end. Lists are always replaced, never edited in place.
//
// A listing that completes after the active workspace changed is dropped:
// it would show records of the workspace the user just left.
import { create } from 'zustand'
import { DataApi, dataApi, hasIpcBridge } from '../data/api'
import type { CoreDataApi } from '../data/memory'
import type {
  AddHistoryData,
  Collection,
  CreateErrorTemplateData,
  CreateResponseSchemaData,
  Environment,
  ErrorTemplate,
  HistoryBody,
  HistoryEntry,
  ResponseSchema,
  SavedRequest,
  UpdateCollectionData,
  UpdateErrorTemplateData,
  UpdateRequestData,
  UpdateResponseSchemaData,
  Workspace,
} from '../data/types'
import { readStorage, STORAGE_KEYS } from '../lib/storage'
import { scheduleSync } from './schedule-sync'

export const HISTORY_LIMIT = 50
export const DEFAULT_WORKSPACE_NAME = 'My Workspace'
const INIT_ATTEMPTS = 3
const INIT_RETRY_STEP_MS = 500

export interface DataFields {
  workspaces: Workspace[]
  activeWorkspaceId: string | null
  collections: Collection[]
  requests: SavedRequest[]
  environments: Environment[]
  activeEnvironmentId: string | null
  history: HistoryEntry[]
  responseSchemas: ResponseSchema[]
  errorTemplates: ErrorTemplate[]
  selectedRequestId: string | null
  selectedCollectionId: string | null
  expandedCollections: Set<string>
  initialized: boolean
}

export interface DataActions {
  init: () => Promise<void>
  /** Returns the new workspace's id. */
  createWorkspace: (name: string) => Promise<string | undefined>
  renameWorkspace: (id: string, name: string) => Promise<void>
  deleteWorkspace: (id: string) => Promise<void>
  setActiveWorkspace: (id: string) => Promise<void>

  createCollection: (name: string, parentId?: string | null) => Promise<string | undefined>
  updateCollection: (id: string, data: UpdateCollectionData) => Promise<void>
  moveCollection: (id: string, parentId: string | null, sortOrder: number) => Promise<void>
  deleteCollection: (id: string) => Promise<void>
  toggleCollection: (id: string) => void
  selectCollection: (id: string | null) => void

  createRequest: (collectionId: string | null, name: string, method: string) => Promise<string | undefined>
  selectRequest: (id: string | null) => void
  updateRequest: (id: string, data: UpdateRequestData) => Promise<void>
  deleteRequest: (id: string) => Promise<void>
  duplicateRequest: (id: string) => Promise<string | undefined>

  /** Returns the new environment's id. */
  createEnvironment: (name: string) => Promise<string | undefined>
  updateEnvironment: (id: string, name: string, variables: string) => Promise<void>
  deleteEnvironment: (id: string) => Promise<void>
  setActiveEnvironment: (id: string | null) => Promise<void>

  /** `bodyHandle` names a response body the back end holds, stored in place of `data.responseBody`. */
  addHistoryEntry: (data: AddHistoryData, bodyHandle?: string) => Promise<void>
  /** The history list holds entries without response bodies; this fetches one. */
  loadHistoryBody: (id: string) => Promise<HistoryBody>
  clearHistory: () => Promise<void>
  refreshHistory: () => Promise<void>

  loadResponseSchemas: (requestId: string) => Promise<void>
  createResponseSchema: (data: CreateResponseSchemaData) => Promise<void>
  updateResponseSchema: (id: string, data: UpdateResponseSchemaData) => Promise<void>
  deleteResponseSchema: (id: string) => Promise<void>
  loadErrorTemplates: () => Promise<void>
  createErrorTemplate: (data: CreateErrorTemplateData) => Promise<void>
  updateErrorTemplate: (id: string, data: UpdateErrorTemplateData) => Promise<void>
  deleteErrorTemplate: (id: string) => Promise<void>

  refreshWorkspaces: () => Promise<void>
  refreshCollections: () => Promise<void>
  refreshRequests: () => Promise<void>
  refreshEnvironments: () => Promise<void>
}

export type DataState = DataFields & DataActions

export function initialDataFields(): DataFields {
  return {
    workspaces: [],
    activeWorkspaceId: null,
    collections: [],
    requests: [],
    environments: [],
    activeEnvironmentId: null,
    history: [],
    responseSchemas: [],
    errorTemplates: [],
    selectedRequestId: null,
    selectedCollectionId: null,
    expandedCollections: new Set(),
    initialized: false,
  }
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

async function loadWorkspace(api: CoreDataApi, id: string) {
  const [collections, requests, environments, history] = await Promise.all([
    api.collections.list(id),
    api.requests.list(id),
    api.environments.list(id),
    api.history.listHeads(id, HISTORY_LIMIT),
  ])
  return {
    collections,
    requests,
    environments,
    history,
    activeEnvironmentId: environments.find((e) => e.isActive)?.id ?? null,
    expandedCollections: new Set(collections.map((c) => c.id)),
    selectedRequestId: requests[0]?.id ?? null,
  }
}

// Start-up and switches bump this; a load whose token is no longer current
// was overtaken and is dropped.
let loadToken = 0
// Shared by overlapping calls, so a double mount never creates two default workspaces.
let initInFlight: Promise<void> | null = null

export const useDataStore = create<DataState>()((set, get) => {
  const active = () => get().activeWorkspaceId
  const stillActive = (ws: string) => get().activeWorkspaceId === ws

  return {
    ...initialDataFields(),

    init: () => {
      if (initInFlight) return initInFlight
      initInFlight = (async () => {
        const api = dataApi()
        for (let attempt = 1; attempt <= INIT_ATTEMPTS; attempt++) {
          const token = ++loadToken
          try {
            let workspaces = await api.workspaces.list()
            if (workspaces.length === 0) workspaces = [await api.workspaces.create(DEFAULT_WORKSPACE_NAME)]
            const stored = readStorage(STORAGE_KEYS.activeWorkspace)
            const activeId = stored && workspaces.some((w) => w.id === stored) ? stored : workspaces[0].id
            const loaded = await loadWorkspace(api, activeId)
            if (token !== loadToken) {
              set({ workspaces, initialized: true })
              return
            }
            set({ workspaces, activeWorkspaceId: activeId, ...loaded, initialized: true })
            return
          } catch (err) {
            console.error(`Init attempt ${attempt} failed:`, err)
            if (attempt < INIT_ATTEMPTS) await sleep(INIT_RETRY_STEP_MS * attempt)
          }
        }
        console.error('All init attempts failed, starting with empty state')
        set({ initialized: true })
      })().finally(() => {
        initInFlight = null
      })
      return initInFlight
    },

    createWorkspace: async (name) => {
      const api = dataApi()
      const created = await api.workspaces.create(name)
      set({ workspaces: await api.workspaces.list() })
      scheduleSync()
      return created?.id
    },
    renameWorkspace: async (id, name) => {
      const api = dataApi()
      await api.workspaces.update(id, name)
      set({ workspaces: await api.workspaces.list() })
      scheduleSync()
    },
    deleteWorkspace: async (id) => {
      const api = dataApi()
      await api.workspaces.delete(id)
      set({ workspaces: await api.workspaces.list() })
    },
    setActiveWorkspace: async (id) => {
      const token = ++loadToken
      const loaded = await loadWorkspace(dataApi(), id)
      if (token !== loadToken) return
      set({ activeWorkspaceId: id, ...loaded })
    },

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
      await api.requests.update(id, data)
      const requests = await api.requests.list(ws)
      if (stillActive(ws)) set({ requests })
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

    createEnvironment: async (name) => {
      const ws = active()
      if (!ws) return undefined
      const api = dataApi()
      const created = await api.environments.create(ws, name)
      const environments = await api.environments.list(ws)
      if (stillActive(ws)) set({ environments })
      return created?.id
    },
    updateEnvironment: async (id, name, variables) => {
      const ws = active()
      if (!ws) return
      const api = dataApi()
      await api.environments.update(id, name, variables)
      const environments = await api.environments.list(ws)
      if (stillActive(ws)) set({ environments })
    },
    deleteEnvironment: async (id) => {
      const ws = active()
      if (!ws) return
      const activeBefore = get().activeEnvironmentId
      const api = dataApi()
      await api.environments.delete(id)
      const environments = await api.environments.list(ws)
      if (stillActive(ws)) set({ environments, activeEnvironmentId: activeBefore === id ? null : activeBefore })
    },
    setActiveEnvironment: async (id) => {
      const ws = active()
      if (!ws) return
      await dataApi().environments.setActive(ws, id)
      if (stillActive(ws)) set({ activeEnvironmentId: id })
    },

    addHistoryEntry: async (data, bodyHandle) => {
      const ws = active()
      if (!ws) return
      // The write answers the list it changed, so a send costs one call here.
      const history = await dataApi().history.recordListingHeads(data, HISTORY_LIMIT, bodyHandle)
      if (stillActive(ws)) set({ history })
    },
    clearHistory: async () => {
      const ws = active()
      if (!ws) return
      await dataApi().history.clear(ws)
      if (stillActive(ws)) set({ history: [] })
    },
    refreshHistory: async () => {
      const ws = active()
      if (!ws) return
      const history = await dataApi().history.listHeads(ws, HISTORY_LIMIT)
      if (stillActive(ws)) set({ history })
    },
    loadHistoryBody: (id) => dataApi().history.body(id),

    // Response schemas and error templates exist only in the back end; the
    // in-memory client has none, so these act only inside the shell.
    loadResponseSchemas: async (requestId) => {
      if (!hasIpcBridge()) {
        set({ responseSchemas: [] })
        return
      }
      set({ responseSchemas: await DataApi.responseSchemas.list(requestId) })
    },
    createResponseSchema: async (data) => {
      if (!hasIpcBridge()) return
      await DataApi.responseSchemas.create(data)
      set({ responseSchemas: await DataApi.responseSchemas.list(data.requestId) })
    },
    updateResponseSchema: async (id, data) => {
      if (!hasIpcBridge()) return
      await DataApi.responseSchemas.update(id, data)
      const first = get().responseSchemas[0]
      if (first) set({ responseSchemas: await DataApi.responseSchemas.list(first.requestId) })
    },
    deleteResponseSchema: async (id) => {
      if (!hasIpcBridge()) return
      await DataApi.responseSchemas.delete(id)
      set({ responseSchemas: get().responseSchemas.filter((s) => s.id !== id) })
    },
    loadErrorTemplates: async () => {
      const ws = active()
      if (!ws || !hasIpcBridge()) {
        set({ errorTemplates: [] })
        return
      }
      const errorTemplates = await DataApi.errorTemplates.list(ws)
      if (stillActive(ws)) set({ errorTemplates })
    },
    createErrorTemplate: async (data) => {
      if (!hasIpcBridge()) return
      await DataApi.errorTemplates.create(data)
      const errorTemplates = await DataApi.errorTemplates.list(data.workspaceId)
      if (stillActive(data.workspaceId)) set({ errorTemplates })
    },
    updateErrorTemplate: async (id, data) => {
      if (!hasIpcBridge()) return
      await DataApi.errorTemplates.update(id, data)
      const ws = active()
      if (!ws) return
      const errorTemplates = await DataApi.errorTemplates.list(ws)
      if (stillActive(ws)) set({ errorTemplates })
    },
    deleteErrorTemplate: async (id) => {
      if (!hasIpcBridge()) return
      await DataApi.errorTemplates.delete(id)
      set({ errorTemplates: get().errorTemplates.filter((t) => t.id !== id) })
    },

    refreshWorkspaces: async () => {
      set({ workspaces: await dataApi().workspaces.list() })
    },
    refreshCollections: async () => {
      const ws = active()
      if (!ws) return
      const collections = await dataApi().collections.list(ws)
      if (stillActive(ws)) set({ collections })
    },
    refreshRequests: async () => {
      const ws = active()
      if (!ws) return
      const requests = await dataApi().requests.list(ws)
      if (stillActive(ws)) set({ requests })
    },
    refreshEnvironments: async () => {
      const ws = active()
      if (!ws) return
      const environments = await dataApi().environments.list(ws)
      if (stillActive(ws)) set({ environments })
    },
  }
})
