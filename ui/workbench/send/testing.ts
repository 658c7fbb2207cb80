// Fakes for driving the send flow in tests.
import type { AddHistoryData } from '../../shell/data/types'
import type { ScriptContext, ScriptResult } from '../sandbox/types'
import type { RequestResponse, RequestTransport, WireRequest } from '../transport/types'
import type { HistorySink } from './history'
import { emptyFields, type EditableRequest, type SendServices } from './sendFlow'

export function okResponse(over: Partial<RequestResponse> = {}): RequestResponse {
  return { status: 200, statusText: 'OK', headers: { 'content-type': 'text/plain' }, body: 'hello', size: 5, duration: 12.5, ...over }
}

/** A transport whose answers the test hands out one by one. */
export class FakeTransport implements RequestTransport {
  readonly sent: WireRequest[] = []
  private readonly pending: Array<{ resolve: (r: RequestResponse) => void; reject: (e: unknown) => void }> = []

  execute(request: WireRequest): Promise<RequestResponse> {
    this.sent.push(request)
    return new Promise((resolve, reject) => this.pending.push({ resolve, reject }))
  }

  answer(response: RequestResponse = okResponse()): void {
    this.next().resolve(response)
  }

  refuse(reason: unknown): void {
    this.next().reject(reason)
  }

  private next() {
    const p = this.pending.shift()
    if (!p) throw new Error('no send is waiting for an answer')
    return p
  }
}

export class FakeHistory implements HistorySink {
  readonly entries: AddHistoryData[] = []
  /** The body handle each entry named, undefined when it named none. */
  readonly handles: Array<string | undefined> = []
  constructor(public workspaceId: string | null = 'ws-1') {}
  activeWorkspaceId() {
    return this.workspaceId
  }
  addHistoryEntry(data: AddHistoryData, bodyHandle?: string) {
    this.entries.push(data)
    this.handles.push(bodyHandle)
    return Promise.resolve()
  }
}

export function fakeServices(transport: FakeTransport, script?: (s: string, c: ScriptContext) => Promise<ScriptResult>) {
  const runScript = vi.fn(script ?? (async () => ({ headers: {}, variables: {}, logs: [] })))
  const services: SendServices = { loadTransport: async () => transport, runScript }
  return { services, runScript }
}

export function savedRequest(over: Partial<EditableRequest> = {}): EditableRequest {
  return { id: 'req-1', ...emptyFields(), url: 'https://h.test/users', ...over }
}

/** Lets pending promise callbacks run. */
export const settle = () => new Promise((resolve) => setTimeout(resolve, 0))
