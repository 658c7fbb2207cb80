// The workspaces slice: the list, the active workspace, and start-up, which
// opens the stored (or first) workspace and loads every record kind of it.
import { dataApi } from '../../data/api'
import type { CoreDataApi } from '../../data/memory'
import type { Workspace } from '../../data/types'
import { readStorage, STORAGE_KEYS } from '../../lib/storage'
import { scheduleSync } from '../schedule-sync'
import { HISTORY_LIMIT } from './history'
import type { DataSlice } from './slice'

export const DEFAULT_WORKSPACE_NAME = 'My Workspace'
const INIT_ATTEMPTS = 3
const INIT_RETRY_STEP_MS = 500

export interface WorkspaceFields {
  workspaces: Workspace[]
  activeWorkspaceId: string | null
  initialized: boolean
}

export interface WorkspaceActions {
  init: () => Promise<void>
  /** Returns the new workspace's id. */
  createWorkspace: (name: string) => Promise<string | undefined>
  renameWorkspace: (id: string, name: string) => Promise<void>
  deleteWorkspace: (id: string) => Promise<void>
  setActiveWorkspace: (id: string) => Promise<void>
  refreshWorkspaces: () => Promise<void>
}

export function initialWorkspaceFields(): WorkspaceFields {
  return { workspaces: [], activeWorkspaceId: null, initialized: false }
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

export function workspaceActions({ set }: DataSlice): WorkspaceActions {
  // Start-up and switches bump this; a load whose token is no longer current
  // was overtaken and is dropped.
  let loadToken = 0
  // Shared by overlapping calls, so a double mount never creates two default workspaces.
  let initInFlight: Promise<void> | null = null

  return {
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
    refreshWorkspaces: async () => {
      set({ workspaces: await dataApi().workspaces.list() })
    },
  }
}
