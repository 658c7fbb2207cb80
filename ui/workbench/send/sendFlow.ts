// The request being edited in the workbench and its send, as a small store
// that works without React: the editor session owns it, tests drive it.
import type { AuthConfig, KeyValueRow } from '../../shell/data/types'
import { blankFields, pickFields, type EditableFields } from '../../shell/lib/request-fields'
import { buildWireRequest } from '../lib/wire'
import type { ScriptContext, ScriptResult } from '../sandbox/types'
import type { RequestResponse, RequestTransport } from '../transport/types'
import { chooseAuth, mergeHeaderRows, recordRows, scriptVariables, sendVariables } from './compose'
import { historyEntry, recordHistory, type HistorySink } from './history'
import { errorTextOr } from '../../shell/lib/error-text'

/** A saved request as the frame hands it over, lists and objects parsed. */
export type EditableRequest = EditableFields & { id: string }
export type { EditableFields }

export interface SendFlowState extends EditableFields {
  /**
   * The last answer in the shown slot, or the failure of its last send; null
   * before a send there ends. The flow is the one keeper of answers.
   */
  response: RequestResponse | null
  isLoading: boolean
}

/** What the frame computes for the shown request; read when a send starts. */
export interface SendInputs {
  variables: KeyValueRow[]
  inheritedHeaders: KeyValueRow[]
  inheritedAuth: AuthConfig | null
  history: HistorySink | null
}

export interface SendServices {
  loadTransport: () => Promise<RequestTransport>
  runScript: (script: string, context: ScriptContext) => Promise<ScriptResult>
}

export interface SendFlow {
  getState(): SendFlowState
  subscribe(listener: () => void): () => void
  setInputs(inputs: Partial<SendInputs>): void
  /**
   * Fills the fields from `request` unless it is the request loaded last;
   * drops the answer of a send still in flight. Tells no listener, so that a
   * component may call it while rendering, before it reads the state.
   */
  load(request: EditableRequest | null | undefined): void
  /**
   * Shows the answers kept for `slot` (an open tab): the response becomes the
   * last one answered while that slot was shown. Null names no slot, which
   * keeps nothing past a load. Tells no listener, like `load`.
   */
  show(slot: string | null): void
  /** Drops what `slot` keeps (its tab was closed). */
  forget(slot: string): void
  setField<K extends keyof EditableFields>(key: K, value: EditableFields[K]): void
  /** Sends the request; does nothing while the URL is blank or a send is under way. */
  execute(): Promise<void>
  /**
   * Gives up the send under way: its answer is dropped, as when another
   * request is loaded, and the response becomes status 0 with the error
   * "Request cancelled". Does nothing when no send is under way.
   */
  cancel(): void
}

const UNKNOWN_ERROR = 'An unknown error occurred'
export const CANCELLED_ERROR = 'Request cancelled'

export const emptyFields = blankFields

/**
 * The failure shown for a send that threw or was refused. The back end
 * refuses with its message as a plain text, which is shown as it is.
 */
export function failureResponse(thrown: unknown): RequestResponse {
  return { status: 0, statusText: '', headers: {}, body: '', size: 0, duration: 0, error: errorTextOr(thrown, UNKNOWN_ERROR) }
}

function cancelledResponse(): RequestResponse {
  return { status: 0, statusText: '', headers: {}, body: '', size: 0, duration: 0, error: CANCELLED_ERROR }
}

export function createSendFlow(services: SendServices): SendFlow {
  let state: SendFlowState = { ...emptyFields(), response: null, isLoading: false }
  let inputs: SendInputs = { variables: [], inheritedHeaders: [], inheritedAuth: null, history: null }
  let loadedId: string | null = null
  let slot: string | null = null
  const answers = new Map<string, RequestResponse>()
  const kept = () => (slot === null ? null : (answers.get(slot) ?? null))
  // Every send and every switch of request takes a new number; an answer
  // that comes back under an older number is dropped.
  let counter = 0
  const listeners = new Set<() => void>()

  const set = (patch: Partial<SendFlowState>) => {
    state = { ...state, ...patch }
    if (patch.response && slot !== null) answers.set(slot, patch.response)
    for (const listener of listeners) listener()
  }

  async function runPreRequestScript(fields: EditableFields): Promise<ScriptResult | null> {
    if (fields.preScript.trim() === '') return null
    try {
      const result = await services.runScript(fields.preScript, {
        request: { url: fields.url, method: fields.method },
        variables: scriptVariables(inputs.variables),
      })
      for (const line of result.logs) console.log('[pre-request]', line)
      if (result.error !== undefined) console.warn('Pre-request script error:', result.error)
      return result
    } catch (err) {
      console.warn('Pre-request script error:', err)
      return null
    }
  }

  return {
    getState: () => state,
    subscribe(listener) {
      listeners.add(listener)
      return () => listeners.delete(listener)
    },
    setInputs(next) {
      inputs = { ...inputs, ...next }
    },
    load(request) {
      if (!request || request.id === loadedId) return
      counter++
      loadedId = request.id
      state = { ...pickFields(request), response: kept(), isLoading: false }
    },
    show(next) {
      if (next === slot) return
      slot = next
      state = { ...state, response: kept() }
    },
    forget(gone) {
      answers.delete(gone)
    },
    setField(key, value) {
      set({ [key]: value } as Partial<SendFlowState>)
    },
    async execute() {
      // The guard is the state itself, set before the first await: a second
      // call in the same moment (one key press, two handlers) sees it.
      if (state.url.trim() === '' || state.isLoading) return
      const mine = ++counter
      const fields: EditableFields = state
      const requestId = loadedId
      const scope = inputs
      set({ isLoading: true, response: kept() })

      const script = await runPreRequestScript(fields)
      try {
        const headers = mergeHeaderRows(fields.headers, recordRows(script?.headers), scope.inheritedHeaders)
        const auth = chooseAuth(fields.auth, scope.inheritedAuth)
        const wire = buildWireRequest({ ...fields, headers, auth }, sendVariables(scope.variables, script?.variables))
        const transport = await services.loadTransport()
        const response = await transport.execute(wire)
        if (counter !== mine) return
        set({ response })
        recordHistory(
          inputs.history,
          (workspaceId) => historyEntry(workspaceId, requestId, fields.method, wire, response),
          response.bodyHandle,
        )
      } catch (err) {
        if (counter === mine) set({ response: failureResponse(err) })
      } finally {
        if (counter === mine) set({ isLoading: false })
      }
    },
    cancel() {
      if (!state.isLoading) return
      // The transfer itself goes on (the back end's command cannot be
      // stopped); only its answer is no longer awaited.
      counter++
      set({ isLoading: false, response: cancelledResponse() })
    },
  }
}
