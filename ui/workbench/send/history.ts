// The history entry a send leaves, and the interface through which the
// frame's data store receives it.
import type { AddHistoryData } from '../../shell/data/types'
import type { RequestResponse, WireRequest } from '../transport/types'

/**
 * Where a send records itself; the frame hands its data store in. Both are
 * read when the answer arrives. A failure of `addHistoryEntry`, thrown or
 * rejected, does not touch the send, which has happened either way; it is
 * passed to the caller's `onFailure`, so that the user learns the entry is
 * missing.
 */
export interface HistorySink {
  /** The active workspace, or null (or undefined) when there is none: then nothing is recorded. */
  activeWorkspaceId(): string | null | undefined
  /**
   * `bodyHandle`, when given, names the response body the back end already
   * holds; it is stored in place of `data.responseBody` (then null), so the
   * body is not sent back.
   */
  addHistoryEntry(data: AddHistoryData, bodyHandle?: string): unknown
}

export function historyEntry(
  workspaceId: string,
  requestId: string | null,
  method: string,
  wire: WireRequest,
  response: RequestResponse,
): AddHistoryData {
  return {
    requestId,
    workspaceId,
    method,
    url: wire.url,
    requestHeaders: JSON.stringify(wire.headers),
    requestBody: typeof wire.body === 'string' ? wire.body : null,
    responseStatus: response.status,
    responseHeaders: JSON.stringify(response.headers ?? {}),
    responseBody: response.body && response.bodyHandle === undefined ? response.body : null,
    responseSize: response.size,
    // Math.round takes halves upward, as the entry wants.
    duration: Math.round(response.duration),
  }
}

/** Records the entry when a workspace is active; never throws. A failure goes to `onFailure`, thrown or later. */
export function recordHistory(
  sink: HistorySink | null | undefined,
  entry: (workspaceId: string) => AddHistoryData,
  bodyHandle?: string,
  onFailure: (error: unknown) => void = () => {},
): void {
  if (!sink) return
  const failed = (err: unknown) => {
    console.warn('Could not record the history entry:', err)
    onFailure(err)
  }
  try {
    const workspaceId = sink.activeWorkspaceId()
    if (!workspaceId) return
    const pending = bodyHandle === undefined ? sink.addHistoryEntry(entry(workspaceId)) : sink.addHistoryEntry(entry(workspaceId), bodyHandle)
    if (pending && typeof (pending as Promise<unknown>).catch === 'function') (pending as Promise<unknown>).catch(failed)
  } catch (err) {
    failed(err)
  }
}
