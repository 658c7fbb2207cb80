// The request being edited in the workbench and its send, as a small store
// that works without React: the editor session owns it, tests drive it.
import type { AuthConfig, KeyValueRow } from '../../shell/data/types'
import { blankFields, pickFields, type EditableFields } from '../../shell/lib/request-fields'
import { buildWireRequest, unsentBody } from '../lib/wire'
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
  /**
   * What the user should know about the send of `response` (or the one under
   * way) that the answer does not say: its script failed, part of its body
   * could not be sent, its history entry was not saved. One sentence each,
   * kept with the answer.
   */
  notes: readonly string[]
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
  /** The slot of the send under way (null: one outside every slot), or undefined when none is. */
  sendingSlot(): string | null | undefined
  /** The slot the latest answer went to, and how many answers have come so far. */
  lastAnswer(): { slot: string | null; count: number }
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

/** The note of a pre-request script that failed or timed out; the send goes on. */
export function scriptFailureNote(error: string): string {
  return `Pre-request script failed: ${error}`
}

/** The note of a send whose history entry the store refused. */
export function historyFailureNote(error: unknown): string {
  return `The history entry was not saved: ${errorTextOr(error, UNKNOWN_ERROR)}`
}

interface Kept {
  response: RequestResponse | null
  notes: readonly string[]
}

const NOTHING_KEPT: Kept = { response: null, notes: [] }

function cancelledResponse(): RequestResponse {
  return { status: 0, statusText: '', headers: {}, body: '', size: 0, duration: 0, error: CANCELLED_ERROR }
}

export function createSendFlow(services: SendServices): SendFlow {
  let state: SendFlowState = { ...emptyFields(), response: null, notes: [], isLoading: false }
  let inputs: SendInputs = { variables: [], inheritedHeaders: [], inheritedAuth: null, history: null }
  let loadedId: string | null = null
  let slot: string | null = null
  const answers = new Map<string, Kept>()
  const kept = (): Kept => (slot === null ? NOTHING_KEPT : (answers.get(slot) ?? NOTHING_KEPT))
  // Every send and every switch of request takes a new number; an answer
  // that comes back under an older number is dropped.
  let counter = 0
  // The send under way, by the slot it started in; none once it ends or is dropped.
  let sending: { slot: string | null } | null = null
  let answered: { slot: string | null; count: number } = { slot: null, count: 0 }
  const listeners = new Set<() => void>()
  const notify = () => {
    for (const listener of listeners) listener()
  }

  const set = (patch: Partial<SendFlowState>) => {
    state = { ...state, ...patch }
    if (slot !== null && (patch.response || patch.notes)) answers.set(slot, { response: state.response, notes: state.notes })
    notify()
  }

  // A note that arrives after its answer (the history write) joins that
  // answer wherever it is kept, and shows when that answer is shown.
  function noteLater(response: RequestResponse, answerSlot: string | null, note: string) {
    const keptThere = answerSlot === null ? undefined : answers.get(answerSlot)
    if (keptThere !== undefined && keptThere.response === response) {
      answers.set(answerSlot as string, { response, notes: [...keptThere.notes, note] })
    }
    if (slot === answerSlot && state.response === response) {
      state = { ...state, notes: [...state.notes, note] }
      notify()
    }
  }

  async function runPreRequestScript(fields: EditableFields): Promise<{ result: ScriptResult | null; failure?: string }> {
    if (fields.preScript.trim() === '') return { result: null }
    try {
      const result = await services.runScript(fields.preScript, {
        request: { url: fields.url, method: fields.method },
        variables: scriptVariables(inputs.variables),
      })
      for (const line of result.logs) console.log('[pre-request]', line)
      if (result.error === undefined) return { result }
      console.warn('Pre-request script error:', result.error)
      return { result, failure: result.error }
    } catch (err) {
      console.warn('Pre-request script error:', err)
      return { result: null, failure: errorTextOr(err, UNKNOWN_ERROR) }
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
      sending = null
      loadedId = request.id
      const { response, notes } = kept()
      state = { ...pickFields(request), response, notes, isLoading: false }
    },
    show(next) {
      if (next === slot) return
      slot = next
      const { response, notes } = kept()
      state = { ...state, response, notes }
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
      sending = { slot }
      set({ isLoading: true, response: kept().response, notes: [] })

      const { result: script, failure } = await runPreRequestScript(fields)
      if (failure !== undefined && counter === mine) set({ notes: [...state.notes, scriptFailureNote(failure)] })
      try {
        const headers = mergeHeaderRows(fields.headers, recordRows(script?.headers), scope.inheritedHeaders)
        const auth = chooseAuth(fields.auth, scope.inheritedAuth)
        const variables = sendVariables(scope.variables, script?.variables)
        const wire = buildWireRequest({ ...fields, headers, auth }, variables)
        // Said before the answer comes, so that a slow send already shows it.
        const unsent = unsentBody(fields, variables)
        if (unsent.length > 0 && counter === mine) set({ notes: [...state.notes, ...unsent] })
        const transport = await services.loadTransport()
        const response = await transport.execute(wire)
        if (counter !== mine) return
        answered = { slot, count: answered.count + 1 }
        set({ response })
        const answerSlot = slot
        recordHistory(
          inputs.history,
          (workspaceId) => historyEntry(workspaceId, requestId, fields.method, wire, response),
          response.bodyHandle,
          (err) => noteLater(response, answerSlot, historyFailureNote(err)),
        )
      } catch (err) {
        if (counter === mine) {
          answered = { slot, count: answered.count + 1 }
          set({ response: failureResponse(err) })
        }
      } finally {
        if (counter === mine) {
          sending = null
          set({ isLoading: false })
        }
      }
    },
    sendingSlot: () => (sending === null ? undefined : sending.slot),
    lastAnswer: () => answered,
    cancel() {
      if (!state.isLoading) return
      // The transfer itself goes on (the back end's command cannot be
      // stopped); only its answer is no longer awaited.
      counter++
      sending = null
      set({ isLoading: false, response: cancelledResponse() })
    },
  }
}
