// Which response the panel shows: a chosen history entry, else the current one.
import type { HistoryEntry } from '../../shell/data/types'
import { parseJsonOr } from '../../shell/lib/json'
import type { RequestResponse } from '../transport/types'
import { httpStatusText } from '../history/status-text'

export interface DisplayedResponse extends RequestResponse {
  /** When the request ran (epoch ms), known for history entries only. */
  ranAt?: number
}

export function displayedResponse(
  response: RequestResponse | null | undefined,
  history: HistoryEntry[] | undefined,
  selectedId: string | null,
): DisplayedResponse | null {
  const entry = selectedId ? history?.find((h) => h.id === selectedId) : undefined
  if (entry) {
    const headers = parseJsonOr<unknown>(entry.responseHeaders, {})
    return {
      status: entry.responseStatus,
      statusText: httpStatusText(entry.responseStatus),
      headers: headers && typeof headers === 'object' && !Array.isArray(headers) ? (headers as Record<string, string>) : {},
      body: entry.responseBody ?? '',
      size: entry.responseSize,
      duration: entry.duration,
      ranAt: entry.createdAt,
    }
  }
  return response ?? null
}
