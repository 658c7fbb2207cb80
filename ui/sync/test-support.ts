// Fakes for the sync client's tests: the back end's sync bookkeeping as the
// commands answer it, and a sync server reached through `fetch`.
import { vi } from 'vitest'
import type { ApplyRemoteResult, SyncConflict, SyncOperation } from '../shell/data/types'
import { useAccountStore, type AccountState } from './account-store'
import { useCycleStore, type CycleState } from './cycle-store'

export type SyncState = AccountState & CycleState

/** Both stores of the sync client read as one object. */
export function syncState(): SyncState {
  return { ...useAccountStore.getState(), ...useCycleStore.getState() }
}

/** Sets fields and actions on whichever of the two stores holds each. */
export function setSyncState(patch: Partial<SyncState>): void {
  const account: Record<string, unknown> = {}
  const cycle: Record<string, unknown> = {}
  const accountKeys = useAccountStore.getState()
  for (const [key, value] of Object.entries(patch)) (key in accountKeys ? account : cycle)[key] = value
  if (Object.keys(account).length > 0) useAccountStore.setState(account as Partial<AccountState>)
  if (Object.keys(cycle).length > 0) useCycleStore.setState(cycle as Partial<CycleState>)
}

export function operation(n: number, overrides: Partial<SyncOperation> = {}): SyncOperation {
  return {
    entityType: 'request',
    entityId: `req-${n}`,
    action: 'update',
    data: { id: `req-${n}`, name: `Request ${n}` },
    timestamp: '2024-06-10T06:13:20.123+00:00',
    clientId: 'device-1',
    ...overrides,
  }
}

export function conflict(id: string, overrides: Partial<SyncConflict> = {}): SyncConflict {
  return {
    id,
    entityType: 'request',
    entityId: `req-${id}`,
    entityName: `Request ${id}`,
    localData: { name: 'Local' },
    remoteData: { name: 'Remote' },
    localTimestamp: 0,
    remoteTimestamp: '2024-06-10T06:13:20.123+00:00',
    createdAt: 0,
    ...overrides,
  }
}

/** The back end's sync commands, over state a test sets and reads. */
export function createFakeSyncBackend() {
  const state = {
    token: null as string | null,
    apiUrl: null as string | null,
    pending: [] as SyncOperation[],
    marked: [] as SyncOperation[][],
    applied: [] as SyncOperation[][],
    applyResult: { appliedCount: 0, errors: [], conflicts: [] } as ApplyRemoteResult,
    pendingCount: 0,
    lastSyncedAt: null as string | null,
    storedConflicts: [] as SyncConflict[],
    /** What get_pull_since answers. */
    since: null as string | null,
    /** The texts apply_pulled_answer received, and the times they were sent. */
    answers: [] as { answer: string; pulledAt: number }[],
    /** Pull answers staged in parts, by id. */
    staged: new Map<string, string>(),
  }
  const sync = {
    getAuthToken: vi.fn(async () => state.token),
    getApiUrl: vi.fn(async () => state.apiUrl),
    setApiUrl: vi.fn(async (url: string) => {
      state.apiUrl = url
      return null
    }),
    setAuthToken: vi.fn(async (token: string) => {
      state.token = token
      return null
    }),
    clearAuthToken: vi.fn(async () => {
      state.token = null
      return null
    }),
    getPendingOperations: vi.fn(async () => state.pending),
    markSynced: vi.fn(async (operations: SyncOperation[]) => {
      if (operations.length > 0) state.marked.push(operations)
      state.lastSyncedAt = String(Date.now())
      return null
    }),
    applyRemote: vi.fn(async (operations: SyncOperation[]) => {
      state.applied.push(operations)
      return state.applyResult
    }),
    getPushBatches: vi.fn(async () => {
      const batches: string[] = []
      for (let i = 0; i < state.pending.length; i += 25) batches.push(JSON.stringify({ operations: state.pending.slice(i, i + 25) }))
      return { count: state.pending.length, batches }
    }),
    markPushedBatch: vi.fn(async (body: string) => {
      state.marked.push((JSON.parse(body) as { operations: SyncOperation[] }).operations)
      return null
    }),
    markPushedBatches: vi.fn(async (bodies: string[]) => {
      for (const body of bodies) state.marked.push((JSON.parse(body) as { operations: SyncOperation[] }).operations)
      return null
    }),
    stagePulledPart: vi.fn(async (pullId: string, part: string) => {
      state.staged.set(pullId, (state.staged.get(pullId) ?? '') + part)
      return null
    }),
    applyStagedAnswer: vi.fn(async (pullId: string, pulledAt: number) => {
      const answer = state.staged.get(pullId)
      if (answer === undefined) throw `No pull answer is staged under ${pullId}`
      state.staged.delete(pullId)
      return sync.applyPulledAnswer(answer, pulledAt)
    }),
    discardPulledAnswer: vi.fn(async (pullId: string) => {
      state.staged.delete(pullId)
      return null
    }),
    releasePushBatches: vi.fn(async (_handle: string) => null),
    applyPulledAnswer: vi.fn(async (answer: string, pulledAt: number) => {
      state.answers.push({ answer, pulledAt })
      let operations: unknown
      try {
        operations = (JSON.parse(answer) as { operations?: unknown } | null)?.operations
      } catch {
        throw 'The pull answer is not JSON'
      }
      if (!Array.isArray(operations)) throw 'The pull answer holds no list of operations'
      if (operations.length > 0) state.applied.push(operations as SyncOperation[])
      return state.applyResult
    }),
    getPullSince: vi.fn(async () => state.since),
    beginAccountSync: vi.fn(async (_accountId: string) => ({ switched: false, pending: state.pendingCount })),
    getStatus: vi.fn(async () => ({ pendingCount: state.pendingCount, lastSyncedAt: state.lastSyncedAt, isSyncing: false })),
    getConflicts: vi.fn(async () => state.storedConflicts),
    resolveConflict: vi.fn(async () => null),
    getDeviceId: vi.fn(async () => 'device-1'),
  }
  return { state, sync }
}

export interface SeenRequest {
  url: string
  method: string
  authorization: string | null
  body: unknown
  /** The body text exactly as sent. */
  text: string | undefined
  cache: RequestCache | undefined
  redirect: RequestRedirect | undefined
}

type Answer = { status: number; body?: unknown; raw?: string; streamed?: boolean } | Error

/**
 * A sync server behind `fetch`: each path answers from `routes` (a function
 * of the request, or a fixed answer); every request is recorded in `seen`.
 * An unrouted path answers 404. An `Error` answer makes the fetch reject.
 */
export function createFakeServer() {
  const seen: SeenRequest[] = []
  const routes = new Map<string, Answer | ((req: SeenRequest) => Answer | Promise<Answer>)>()
  const fetchFake = vi.fn(async (input: string, init: RequestInit = {}) => {
    const headers = new Headers(init.headers)
    const req: SeenRequest = {
      url: input,
      method: init.method ?? 'GET',
      authorization: headers.get('Authorization'),
      body: typeof init.body === 'string' ? JSON.parse(init.body) : undefined,
      text: typeof init.body === 'string' ? init.body : undefined,
      cache: init.cache,
      redirect: init.redirect,
    }
    seen.push(req)
    const path = new URL(input).pathname
    const route = routes.get(path)
    const answer = typeof route === 'function' ? await route(req) : (route ?? { status: 404, body: { error: 'Not found' } })
    if (answer instanceof Error) throw answer
    const text = answer.raw ?? JSON.stringify(answer.body ?? {})
    // A plain object rather than a Response: its body settles in
    // microtasks only, so tests under fake timers need not run the clock.
    const status = answer.status
    // A real answer whose body arrives as a stream, as the web view's does.
    if (answer.streamed) return new Response(text, { status })
    return {
      ok: status >= 200 && status < 300,
      status,
      headers: new Headers(),
      json: async () => JSON.parse(text),
      text: async () => text,
    } as unknown as Response
  })
  return { seen, routes, fetch: fetchFake, paths: () => seen.map((r) => new URL(r.url).pathname) }
}

/** Lets every settled promise run its continuations. */
export async function flush(rounds = 50): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve()
}
