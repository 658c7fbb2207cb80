// The workbench's editor state and its send, for the frame to render.
import type { AuthConfig, KeyValueRow } from '../shell/data/types'
import { useCallback, useState, useSyncExternalStore } from 'react'
import { pageSandbox } from './sandbox/sandbox'
import { loadTransport } from './transport/RequestTransport'
import type { RequestResponse } from './transport/types'
import type { HistorySink } from './send/history'
import { createSendFlow, type EditableFields, type EditableRequest, type SendFlow, type SendFlowState, type SendServices } from './send/sendFlow'
export { createSendFlow, type SendFlow, type SendFlowState } from './send/sendFlow'

/** The eight editable fields, as the editor shows them. */
export type EditorFields = EditableFields
/** A saved request as the frame hands it over (its name is not used here). */
export type EditorRequest = EditableRequest & { name?: string }
export type { HistorySink } from './send/history'

export interface UseSendRequestInput {
  /** The shown saved request; a new `id` replaces every field. Default: none, fields stay. */
  initialRequest?: EditorRequest | null
  /** Variables in scope (`mergeInheritedVariables`). Default: none. */
  variables?: KeyValueRow[]
  /** Headers from the collection chain (`mergeInheritedHeaders`). Default: none. */
  inheritedHeaders?: KeyValueRow[]
  /** Used when the request's own authentication is "none" (`findInheritedAuth`). Default: none. */
  inheritedAuth?: AuthConfig | null
  /** Where sends are recorded; without one nothing is. */
  history?: HistorySink | null
  /** The transport and the sandbox; fixed at the first render. Default: the page's own. */
  services?: SendServices
}

export interface UseSendRequestResult extends EditableFields {
  setMethod(value: string): void
  setUrl(value: string): void
  setHeaders(value: KeyValueRow[]): void
  setParams(value: KeyValueRow[]): void
  setBody(value: string): void
  setBodyType(value: string): void
  setAuth(value: AuthConfig): void
  setPreScript(value: string): void
  response: RequestResponse | null
  isLoading: boolean
  /** Sends; a no-op while the URL is blank or a send is under way. Stable across renders. */
  execute(): Promise<void>
  /** Drops the send under way and shows it as cancelled; a no-op otherwise. Stable across renders. */
  cancel(): void
}

/** The page's own transport and script sandbox. */
export const PAGE_SERVICES: SendServices = {
  loadTransport,
  runScript: (script, context) => pageSandbox.run(script, context),
}

/**
 * One value of a send flow's state; the caller re-renders only when that
 * value changes (by identity), so a part that shows the response does not
 * re-render on every keystroke.
 */
export function useSendFlowValue<T>(flow: SendFlow, select: (state: SendFlowState) => T): T {
  return useSyncExternalStore(flow.subscribe, () => select(flow.getState()))
}

const NO_ROWS: KeyValueRow[] = []

function useFlowSetters(flow: SendFlow) {
  const [setters] = useState(() => ({
    setMethod: (v: string) => flow.setField('method', v),
    setUrl: (v: string) => flow.setField('url', v),
    setHeaders: (v: KeyValueRow[]) => flow.setField('headers', v),
    setParams: (v: KeyValueRow[]) => flow.setField('params', v),
    setBody: (v: string) => flow.setField('body', v),
    setBodyType: (v: string) => flow.setField('bodyType', v),
    setAuth: (v: AuthConfig) => flow.setField('auth', v),
    setPreScript: (v: string) => flow.setField('preScript', v),
  }))
  return setters
}

export function useSendRequest(input: UseSendRequestInput): UseSendRequestResult {
  const [flow] = useState(() => createSendFlow(input.services ?? PAGE_SERVICES))
  flow.setInputs({
    variables: input.variables ?? NO_ROWS,
    inheritedHeaders: input.inheritedHeaders ?? NO_ROWS,
    inheritedAuth: input.inheritedAuth ?? null,
    history: input.history ?? null,
  })
  // Before the state is read, so that a new request never renders with the
  // previous one's fields.
  flow.load(input.initialRequest)
  const state = useSyncExternalStore(flow.subscribe, flow.getState)
  const setters = useFlowSetters(flow)
  const execute = useCallback(() => flow.execute(), [flow])
  const cancel = useCallback(() => flow.cancel(), [flow])
  return { ...state, ...setters, execute, cancel }
}
