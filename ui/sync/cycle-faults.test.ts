// @vitest-environment node
// The sync cycle against a real loopback sync server that misbehaves on
// request (tests/sync/fault_server.py): stalled and failing answers, a
// server clock far from this device's, a long apply cut by a new sign-in.
// The back end is the fake of test-support, with a pull position kept as
// the back end keeps it (`nextSince`, else `pulledAt` less ten minutes).
import { spawn, type ChildProcess } from 'node:child_process'
import { fileURLToPath } from 'node:url'
import { vi } from 'vitest'
import { createFakeSyncBackend, conflict, flush, operation, setSyncState, syncState } from './test-support'
import type { SyncOperation } from '../shell/data/types'

vi.mock('../shell/ipc', () => ({
  hasIpcBridge: () => true,
  listen: async () => () => {},
  openUrl: async () => {},
}))

let backend = createFakeSyncBackend()
vi.mock('../shell/data/api', () => ({
  DataApi: {
    get sync() {
      return backend.sync
    },
  },
}))

const { resetSyncClient, pullReach, PULL_MARGIN_MS, PULL_LOOK_BACK_MS } = await import('./sync-store')
const { syncDeadlines } = await import('./server-request')
const { useDataStore } = await import('../shell/stores/data-store')

const SERVER = fileURLToPath(new URL('../../tests/sync/fault_server.py', import.meta.url))
const DEVICE = '6f1d3c2a-0000-4000-8000-00000000000a'
const OTHER = '6f1d3c2a-0000-4000-8000-00000000000b'
const USERS = ['ada@example.test:pw-ada:Ada', 'bob@example.test:pw-bob:Bob']

let proc: ChildProcess
let base = ''

async function startServer(): Promise<string> {
  proc = spawn('python3', [SERVER, ...USERS.flatMap((u) => ['--user', u])], { stdio: ['pipe', 'pipe', 'inherit'] })
  const port = await new Promise<string>((resolve, reject) => {
    let text = ''
    proc.stdout!.on('data', (chunk: Buffer) => {
      text += chunk.toString()
      if (text.includes('\n')) resolve(text.trim())
    })
    proc.on('exit', () => reject(new Error('the fault server ended')))
  })
  return `http://127.0.0.1:${port}`
}

async function post(path: string, body: unknown, token?: string): Promise<{ status: number; value: any }> {
  const res = await fetch(base + path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  })
  const text = await res.text()
  return { status: res.status, value: text ? JSON.parse(text) : null }
}

async function serverOps(email = 'ada@example.test'): Promise<(SyncOperation & { receivedAt: number })[]> {
  return (await (await fetch(`${base}/_ops?email=${encodeURIComponent(email)}`)).json()).operations
}

/** Bytes the server answered to pulls since the last clear. */
async function pullBytes(): Promise<number[]> {
  const { requests } = await (await fetch(`${base}/_stats`)).json()
  return requests.filter((r: { path: string }) => r.path === '/api/sync/pull').map((r: { bytes: number }) => r.bytes)
}

/** Another device of the same user, speaking to the server directly. */
async function otherDevicePushes(ops: SyncOperation[], email = 'ada@example.test', password = 'pw-ada') {
  const { value } = await post('/api/auth/signin', { email, password })
  const res = await post('/api/sync/push', { operations: ops }, value.token)
  expect(res.status).toBe(200)
}

/**
 * The back end's part as far as the cycle sees it: pending operations that
 * marking removes, pulled operations applied once each, and the position
 * the next pull starts from.
 */
function positionedBackend() {
  const b = createFakeSyncBackend()
  const seen = new Set<string>()
  const applied: SyncOperation[] = []
  const applyCalls: { generation?: number; count: number }[] = []
  let applyGate: Promise<void> | null = null
  const apply = async (answer: string, pulledAt: number, how: { generation?: number; nextSince?: number } = {}) => {
    const operations = (JSON.parse(answer) as { operations: SyncOperation[] }).operations
    applyCalls.push({ generation: how.generation, count: operations.length })
    if (applyGate) await applyGate
    let fresh = 0
    const errors: string[] = []
    for (const op of operations) {
      if (!['workspace', 'collection', 'request', 'environment', 'response_schema', 'error_template'].includes(op.entityType)) {
        errors.push(`Unknown entity type: ${op.entityType}`)
        continue
      }
      const key = `${op.entityId}|${op.timestamp}|${op.clientId}`
      if (seen.has(key)) continue
      seen.add(key)
      if (op.clientId !== DEVICE) {
        applied.push(op)
        fresh++
      }
    }
    // As the back end stores it: `nextSince`, else ten minutes before `pulledAt`.
    if (errors.length === 0) b.state.since = new Date(how.nextSince ?? pulledAt - 10 * 60_000).toISOString()
    return { appliedCount: errors.length === 0 ? operations.length : 0, changedCount: fresh, errors, conflicts: [] }
  }
  b.sync.applyPulledAnswer.mockImplementation(apply as never)
  b.sync.applyStagedAnswer.mockImplementation((async (pullId: string, pulledAt: number, how: never) => {
    const text = b.state.staged.get(pullId) ?? ''
    b.state.staged.delete(pullId)
    return apply(text, pulledAt, how)
  }) as never)
  const markBodies = (bodies: string[]) => {
    const gone = new Set(bodies.flatMap((body) => (JSON.parse(body).operations as SyncOperation[]).map((o) => o.entityId)))
    b.state.pending = b.state.pending.filter((o) => !gone.has(o.entityId))
  }
  b.sync.markPushedBatch.mockImplementation((async (body: string) => markBodies([body])) as never)
  b.sync.markPushedBatches.mockImplementation((async (bodies: string[]) => markBodies(bodies)) as never)
  b.sync.getDeviceId.mockImplementation(async () => DEVICE)
  return {
    ...b,
    applied,
    applyCalls,
    /** Holds every apply until `release` is called. */
    holdApplies: () => {
      let release = () => {}
      applyGate = new Promise((resolve) => (release = resolve))
      return () => {
        applyGate = null
        release()
      }
    },
  }
}

let device = positionedBackend()

const store = () => syncState()
const messages = () => store().syncLog.map((e) => `${e.type}: ${e.message}`).reverse()
const mine = (n: number, overrides: Partial<SyncOperation> = {}) =>
  operation(n, { clientId: DEVICE, entityId: `mine-${n}`, timestamp: new Date().toISOString(), ...overrides })
const theirs = (n: number, overrides: Partial<SyncOperation> = {}) =>
  operation(n, { clientId: OTHER, entityId: `theirs-${n}`, timestamp: new Date().toISOString(), ...overrides })

async function until(what: string, test: () => boolean, ms = 15_000) {
  const end = Date.now() + ms
  while (!test()) {
    if (Date.now() > end) throw new Error(`gave up waiting: ${what}; log: ${messages().join(' | ')}`)
    await new Promise((r) => setTimeout(r, 20))
  }
}

async function signIn(email = 'ada@example.test', password = 'pw-ada') {
  setSyncState({ apiUrl: base })
  await store().signIn(email, password)
  await until('the first cycle ends', () => store().syncStatus !== 'syncing' && messages().some((m) => /Sync (complete|failed|incomplete)/.test(m)))
}

async function cycle() {
  setSyncState({ syncLog: [] })
  await store().syncNow()
  return messages()
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

beforeAll(async () => {
  base = await startServer()
})
afterAll(() => {
  proc.stdin!.end()
})
beforeEach(async () => {
  resetSyncClient()
  await post('/_reset', {})
  await post('/_stats/clear', {})
  device = positionedBackend()
  backend = device
  const shown = async () => {}
  useDataStore.setState({ refreshWorkspaces: shown, refreshCollections: shown, refreshRequests: shown, refreshEnvironments: shown })
  Object.assign(syncDeadlines, { stallMs: 30_000, totalMs: 600_000 })
  if (pullReach) Object.assign(pullReach, { marginMs: PULL_MARGIN_MS, lookBackMs: PULL_LOOK_BACK_MS })
})
afterEach(async () => {
  resetSyncClient()
  await post('/_quiet', {})
})

describe('open conflicts after a sign-in', () => {
  it('are on screen after signing in here, not only after a restored session', async () => {
    device.state.storedConflicts = [conflict('earlier')]
    await signIn()
    await flush()
    expect(store().conflicts.map((c) => c.id)).toEqual(['earlier'])
  })
})

describe('a pull that fails does not hold the push back', () => {
  it.each([
    ['an operation of a kind this version does not know', async () => otherDevicePushes([theirs(1, { entityType: 'folder' as SyncOperation['entityType'] })])],
    ['a pull answered 500', async () => post('/_fault', { path: '/api/sync/pull', kind: 'status', status: 500, count: 5 })],
    ['a pull answered with an HTML page', async () => post('/_fault', { path: '/api/sync/pull', kind: 'html', count: 5 })],
    ['a pull answer cut mid-way', async () => post('/_fault', { path: '/api/sync/pull', kind: 'cut', count: 5 })],
  ])('%s: every cycle fails, and each sends the edits made here', async (_label, arrange) => {
    await signIn()
    await arrange()
    for (const n of [1, 2]) {
      device.state.pending = [mine(n)]
      const log = await cycle()
      expect(log.at(-1)).toMatch(/^error: Sync failed: /)
      expect(log).not.toContain('info: Sync complete')
      expect(device.state.pending).toEqual([])
    }
    expect((await serverOps()).filter((o) => o.clientId === DEVICE).map((o) => o.entityId)).toEqual(['mine-1', 'mine-2'])
  })
})

describe('signing into another account while a pull is applied', () => {
  it('stops the old cycle: it marks and sends nothing more, and the new account gets this device\'s edits', async () => {
    let generation = 40
    device.sync.beginAccountSync.mockImplementation(async () => ({ switched: generation > 40, pending: 1, generation: ++generation }))
    await signIn()
    await otherDevicePushes([theirs(1)])
    device.state.pending = [mine(1)]
    const release = device.holdApplies()
    const old = store().syncNow()
    await until('the pull reaches the back end', () => device.applyCalls.length === 2)
    setSyncState({ syncLog: [] })
    await store().signIn('bob@example.test', 'pw-bob')
    release()
    await old
    await until('the new account\'s cycle ends', () => messages().some((m) => /^(info: Sync complete|error: Sync)/.test(m)))
    // The apply of the old account's pull was told which session it was for,
    // so the back end can stop it; the new session's calls carry their own.
    expect(device.applyCalls.map((c) => c.generation)).toEqual([41, 41, 42])
    expect(device.sync.getPushBatches.mock.calls.map((call) => (call as unknown[])[0])).toEqual([41, 42])
    expect((await serverOps('ada@example.test')).filter((o) => o.clientId === DEVICE)).toEqual([])
    expect((await serverOps('bob@example.test')).map((o) => o.entityId)).toEqual(['mine-1'])
    expect(messages()).toContain('info: Sync stopped: signed out')
  })
})

describe('a clock far from the server\'s', () => {
  it.each([
    ['15 minutes ahead of', -15 * 60_000],
    ['30 minutes behind', 30 * 60_000],
  ])('%s the server: what another device sends still arrives, and the log says so once', async (way, skew) => {
    await post('/_behave', { clock_skew_ms: skew })
    await signIn()
    const warning = `warning: This device's clock is ${way.replace(/ of$/, ' of')} the sync server's: edits of one record made here and on another device are ordered by their clocks; set this computer's clock right`
    expect(messages()).toContain(warning.replace(`is ${way}`, `is ${way}`))
    for (const n of [1, 2, 3]) {
      device.state.pending = [mine(n)]
      await otherDevicePushes([theirs(n)])
      const log = await cycle()
      expect(log.at(-1)).toBe('info: Sync complete')
      expect(log).not.toContain(warning)
    }
    expect(device.applied.map((o) => o.entityId)).toEqual(['theirs-1', 'theirs-2', 'theirs-3'])
  })

  it('a server that does not show its clock: a pull that misses this device\'s own changes is sent again from further back', async () => {
    await post('/_behave', { clock_skew_ms: -25 * 60_000, hide_date: true })
    await signIn()
    device.state.pending = [mine(1)]
    await cycle()
    await otherDevicePushes([theirs(1)])
    const log = await cycle()
    expect(log).toEqual(expect.arrayContaining([expect.stringMatching(/^warning: Changes sent from here did not come back: this device's clock seems to be more than \d+ minutes ahead/)]))
    expect(log.at(-1)).toBe('info: Sync complete')
    expect(device.applied.map((o) => o.entityId)).toEqual(['theirs-1'])
  })
})

describe('deadlines', () => {
  it.each([
    ['a pull that sends 1 MiB and then nothing', '/api/sync/pull', 'The sync server sent nothing for 1 s'],
    ['a push whose answer never ends', '/api/sync/push', 'Batch 1 failed: The sync server sent nothing for 1 s'],
  ])('%s ends the cycle with "Sync failed", and the next cycle runs', async (_label, path, said) => {
    Object.assign(syncDeadlines, { stallMs: 800 })
    await signIn()
    await otherDevicePushes([theirs(1)])
    device.state.pending = [mine(1)]
    await post('/_fault', { path, kind: 'stall', bytes: 1 << 20 })
    const log = await cycle()
    expect(log.join('\n')).toContain(said)
    expect(log.at(-1)).toMatch(/^error: Sync failed: /)
    expect(store().syncStatus).toBe('error')
    const next = await cycle()
    expect(next.at(-1)).toBe('info: Sync complete')
    expect(device.applied.map((o) => o.entityId)).toEqual(['theirs-1'])
  })
})

describe('push batches the server does not take', () => {
  it('every batch answered 500: errors counted, "Sync failed", and "Last synced" stays', async () => {
    device.state.lastSyncedAt = '1700000000000'
    await signIn()
    const before = store().lastSyncedAt
    expect(before).not.toBeNull()
    device.state.pending = Array.from({ length: 30 }, (_, i) => mine(i))
    await post('/_fault', { path: '/api/sync/push', kind: 'status', status: 500, count: 2 })
    await sleep(5)
    const log = await cycle()
    await flush()
    expect(log).toEqual(expect.arrayContaining(['error: Batch 1 HTTP 500', 'error: Batch 2 HTTP 500', 'warning: Push complete: 0 applied, 2 errors']))
    expect(log.at(-1)).toBe('error: Sync failed: the server took none of the 2 push batches')
    expect(store().lastSyncedAt).toBe(before)
    expect(device.state.pending).toHaveLength(30)
  })
})

describe('where a pull starts', () => {
  it('a quiet cycle re-reads nothing of what the last one applied, however much other devices sent', async () => {
    if (pullReach) Object.assign(pullReach, { marginMs: 300 })
    await signIn()
    await otherDevicePushes(Array.from({ length: 400 }, (_, i) => theirs(i)))
    // The server's clock is read to the second from its Date header.
    await sleep(1500)
    await cycle()
    expect(device.applied).toHaveLength(400)
    await sleep(200)
    await post('/_stats/clear', {})
    const log = await cycle()
    expect(log.at(-1)).toBe('info: Sync complete')
    expect(await pullBytes()).toEqual([JSON.stringify({ operations: [] }).replace(':', ': ').length])
  })

  it('what other devices send while a slow pull answer travels arrives with the next pull', async () => {
    if (pullReach) Object.assign(pullReach, { marginMs: 300 })
    await signIn()
    await post('/_behave', { pull_delay_ms: 700 })
    const slow = cycle()
    await sleep(300)
    await otherDevicePushes([theirs(1)])
    await slow
    await post('/_behave', { pull_delay_ms: null })
    await cycle()
    expect(device.applied.map((o) => o.entityId)).toEqual(['theirs-1'])
  })

  it('pulls answered newest first or twice over bring everything once', async () => {
    if (pullReach) Object.assign(pullReach, { marginMs: 300 })
    await signIn()
    await post('/_behave', { reversed: true, duplicated: true })
    await otherDevicePushes([theirs(1), theirs(2), theirs(3)])
    await cycle()
    await otherDevicePushes([theirs(4)])
    await cycle()
    expect(device.applied.map((o) => o.entityId).sort()).toEqual(['theirs-1', 'theirs-2', 'theirs-3', 'theirs-4'])
  })
})
