// The response-schemas slice: the schemas of one request. They exist only in
// the back end; the in-memory client has none, so these act only inside the shell.
import { DataApi, hasIpcBridge } from '../../data/api'
import type { CreateResponseSchemaData, ResponseSchema, UpdateResponseSchemaData } from '../../data/types'
import type { DataSlice } from './slice'

export interface ResponseSchemaFields {
  responseSchemas: ResponseSchema[]
}

export interface ResponseSchemaActions {
  loadResponseSchemas: (requestId: string) => Promise<void>
  createResponseSchema: (data: CreateResponseSchemaData) => Promise<void>
  updateResponseSchema: (id: string, data: UpdateResponseSchemaData) => Promise<void>
  deleteResponseSchema: (id: string) => Promise<void>
}

export function initialResponseSchemaFields(): ResponseSchemaFields {
  return { responseSchemas: [] }
}

export function responseSchemaActions({ set, get }: DataSlice): ResponseSchemaActions {
  return {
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
  }
}
