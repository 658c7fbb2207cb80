// The error-templates slice: the active workspace's templates. They exist only
// in the back end; the in-memory client has none, so these act only inside the shell.
import { DataApi, hasIpcBridge } from '../../data/api'
import type { CreateErrorTemplateData, ErrorTemplate, UpdateErrorTemplateData } from '../../data/types'
import type { DataSlice } from './slice'

export interface ErrorTemplateFields {
  errorTemplates: ErrorTemplate[]
}

export interface ErrorTemplateActions {
  loadErrorTemplates: () => Promise<void>
  createErrorTemplate: (data: CreateErrorTemplateData) => Promise<void>
  updateErrorTemplate: (id: string, data: UpdateErrorTemplateData) => Promise<void>
  deleteErrorTemplate: (id: string) => Promise<void>
}

export function initialErrorTemplateFields(): ErrorTemplateFields {
  return { errorTemplates: [] }
}

export function errorTemplateActions({ set, get, active, stillActive }: DataSlice): ErrorTemplateActions {
  return {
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
  }
}
