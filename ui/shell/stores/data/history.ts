// The history slice: the newest entries of the active workspace, without
// their response bodies, which are fetched one at a time.
import { dataApi } from '../../data/api'
import type { AddHistoryData, HistoryBody, HistoryEntry } from '../../data/types'
import type { DataSlice } from './slice'

export const HISTORY_LIMIT = 50

export interface HistoryFields {
  history: HistoryEntry[]
}

export interface HistoryActions {
  /** `bodyHandle` names a response body the back end holds, stored in place of `data.responseBody`. */
  addHistoryEntry: (data: AddHistoryData, bodyHandle?: string) => Promise<void>
  /** The history list holds entries without response bodies; this fetches one. */
  loadHistoryBody: (id: string) => Promise<HistoryBody>
  clearHistory: () => Promise<void>
  refreshHistory: () => Promise<void>
}

export function initialHistoryFields(): HistoryFields {
  return { history: [] }
}

export function historyActions({ set, active, stillActive }: DataSlice): HistoryActions {
  return {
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
  }
}
