// The request being edited in the workbench and its send, as a small store
// that works without React: `useSendRequest` renders it, tests drive it.
import type { AuthConfig, KeyValueRow } from '../../shell/data/types'
import type { RequestFields } from '../../shell/lib/collection-types'
import { buildWireRequest } from '../lib/wire'
import type { ScriptContext, ScriptResult } from '../sandbox/types'
import type { RequestResponse, RequestTransport } from '../transport/types'
import { chooseAuth, mergeHeaderRows, recordRows, scriptVariables, sendVariables } from './compose'
import { historyEntry, recordHistory, type HistorySink } from './history'
import { errorTextOr } from '../../shell/lib/error-text'

/** A saved request as the frame hands it over, lists and objects parsed. */
export interface EditableRequest extends RequestFields {
  id: string
  preScript: string
}

export type EditableFields = Omit<EditableRequest, 'id'>

export interface SendFlowState extends EditableFields {
  /** The last answer, or the failure of the last send; null before a send ends. */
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

export function emptyFields(): EditableFields {
  return { method: 'GET', url: '', headers: [], params: [], body: '', bodyType: 'none', auth: { type: 'none' }, preScript: '' }
}

function fieldsOf(request: EditableRequest): EditableFields {
  const { method, url, headers, params, body, bodyType, auth, preScript } = request
  return { method, url, headers, params, body, bodyType, auth, preScript }
}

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
  // Every send and every switch of request takes a new number; an answer
  // that comes back under an older number is dropped.
  let counter = 0
  const listeners = new Set<() => void>()

  const set = (patch: Partial<SendFlowState>) => {
    state = { ...state, ...patch }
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
      state = { ...fieldsOf(request), response: null, isLoading: false }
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
      set({ isLoading: true, response: null })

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
