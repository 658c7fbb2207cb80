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
    // Every tab switch loads the shown request's list; most requests have
    // none, and a new empty list would redraw the response panel for nothing.
    loadResponseSchemas: async (requestId) => {
      const listed = hasIpcBridge() ? await DataApi.responseSchemas.list(requestId) : []
      if (!sameSchemas(get().responseSchemas, listed)) set({ responseSchemas: listed })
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

/** Whether two listings hold the same schemas, field for field, in the same order (every field is a plain value). */
export function sameSchemas(a: readonly ResponseSchema[], b: readonly ResponseSchema[]): boolean {
  return a.length === b.length && a.every((x, i) => sameFields(x, b[i]))
}

function sameFields(x: ResponseSchema, y: ResponseSchema): boolean {
  const keys = Object.keys(x) as (keyof ResponseSchema)[]
  return keys.length === Object.keys(y).length && keys.every((k) => x[k] === y[k])
}
