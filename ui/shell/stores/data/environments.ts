// The environments slice: the active workspace's environments and the active one.
import { dataApi } from '../../data/api'
import type { Environment } from '../../data/types'
import type { DataSlice } from './slice'

export interface EnvironmentFields {
  environments: Environment[]
  activeEnvironmentId: string | null
}

export interface EnvironmentActions {
  /** Returns the new environment's id. */
  createEnvironment: (name: string) => Promise<string | undefined>
  updateEnvironment: (id: string, name: string, variables: string) => Promise<void>
  deleteEnvironment: (id: string) => Promise<void>
  setActiveEnvironment: (id: string | null) => Promise<void>
  refreshEnvironments: () => Promise<void>
}

export function initialEnvironmentFields(): EnvironmentFields {
  return { environments: [], activeEnvironmentId: null }
}

export function environmentActions({ set, get, active, stillActive }: DataSlice): EnvironmentActions {
  return {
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
    refreshEnvironments: async () => {
      const ws = active()
      if (!ws) return
      const environments = await dataApi().environments.list(ws)
      if (stillActive(ws)) set({ environments })
    },
  }
}
