import { vi } from 'vitest'
import { createFakeServer, createFakeSyncBackend, conflict, flush, operation, setSyncState, syncState } from './test-support'

const shell = vi.hoisted(() => ({
  present: true,
  handlers: [] as ((e: { event: string; id: number; payload: unknown }) => void)[],
  unlistened: 0,
  listenError: null as unknown,
  openError: null as unknown,
  opened: [] as string[],
}))

vi.mock('../shell/ipc', () => ({
  hasIpcBridge: () => shell.present,
  listen: async (_event: string, handler: (e: { event: string; id: number; payload: unknown }) => void) => {
    if (shell.listenError !== null) throw shell.listenError
    shell.handlers.push(handler)
    return () => {
      shell.unlistened += 1
      shell.handlers = shell.handlers.filter((h) => h !== handler)
    }
  },
  openUrl: async (url: string) => {
    if (shell.openError !== null) throw shell.openError
    shell.opened.push(url)
  },
}))

let backend = createFakeSyncBackend()
vi.mock('../shell/data/api', () => ({
  DataApi: {
    get sync() {
      return backend.sync
    },
  },
}))

const {
  resetSyncClient,
  DEFAULT_API_URL,
  FORMER_HOST_SUFFIX,
  FIRST_SYNC_DELAY_MS,
  PERIODIC_SYNC_MS,
  BROWSER_SIGN_IN_TIMEOUT_MS,
  PULL_PART_CHARS,
  PUSH_IN_FLIGHT,
} = await import('./sync-store')
const { useDataStore } = await import('../shell/stores/data-store')

const store = () => syncState()
const BASE = 'https://sync.example.test'
const TOKEN = 'tok-7f3a-secret'
const USER = { name: 'Ada', email: 'ada@example.test' }
let server = createFakeServer()

function signedInServer() {
  server.routes.set('/api/auth/me', (req) =>
    req.authorization === `Bearer ${TOKEN}` ? { status: 200, body: { user: USER } } : { status: 401, body: {} },
  )
  server.routes.set('/api/auth/signin', { status: 200, body: { token: TOKEN, user: USER } })
  server.routes.set('/api/sync/push', (req) => ({
    status: 200,
    body: { appliedCount: (req.body as { operations: unknown[] }).operations.length, errors: [] },
  }))
  server.routes.set('/api/sync/pull', { status: 200, body: { operations: [] } })
}

/** Signed in through the store's own path, with no cycle running. */
async function signedIn() {
  setSyncState({ apiUrl: BASE })
  await store().signIn('ada@example.test', 'correct horse')
  await flush()
  expect(store().syncStatus).toBe('idle')
  server.seen.length = 0
  setSyncState({ syncLog: [] })
}

const messages = () => store().syncLog.map((e) => `${e.type}: ${e.message}`).reverse()

beforeEach(() => {
  resetSyncClient()
  backend = createFakeSyncBackend()
  server = createFakeServer()
  vi.stubGlobal('fetch', server.fetch)
  Object.assign(shell, { present: true, handlers: [], unlistened: 0, listenError: null, openError: null, opened: [] })
  localStorage.clear()
  sessionStorage.clear()
})
afterEach(() => {
  resetSyncClient()
  vi.useRealTimers()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe('init', () => {
  it.each([
    ['no stored address', null, DEFAULT_API_URL, true],
    ['an empty stored address', '', DEFAULT_API_URL, true],
    ['an address on the former host', `https://old${FORMER_HOST_SUFFIX}`, DEFAULT_API_URL, true],
    ['any other address', 'https://self-hosted.example.test', 'https://self-hosted.example.test', false],
  ])('with %s uses %s', async (_label, stored, expected, written) => {
    backend.state.apiUrl = stored
    await store().init()
    expect(store().apiUrl).toBe(expected)
    expect(backend.sync.setApiUrl).toHaveBeenCalledTimes(written ? 1 : 0)
    expect(backend.state.apiUrl).toBe(expected)
    expect(server.seen).toHaveLength(0)
  })

  it('confirms a stored token, loads earlier conflicts and syncs one second later', async () => {
    vi.useFakeTimers()
    signedInServer()
    backend.state.apiUrl = BASE
    backend.state.token = TOKEN
    backend.state.storedConflicts = [conflict('c1')]
    backend.state.pendingCount = 3
    await store().init()
    await flush()
    expect(store()).toMatchObject({ isAuthenticated: true, token: TOKEN, user: USER, pendingChanges: 3 })
    expect(store().conflicts.map((c) => c.id)).toEqual(['c1'])
    vi.advanceTimersByTime(FIRST_SYNC_DELAY_MS - 1)
    await flush()
    expect(server.paths()).toEqual(['/api/auth/me'])
    vi.advanceTimersByTime(1)
    await flush()
    expect(server.paths()).toEqual(['/api/auth/me', '/api/sync/pull'])
  })

  it.each([
    ['401', { status: 401 }, 'signed out'],
    ['403', { status: 403 }, 'signed out'],
    ['500', { status: 500 }, 'offline'],
    ['502 from a proxy', { status: 502, raw: '<html>Bad Gateway</html>' }, 'offline'],
    ['404', { status: 404 }, 'offline'],
    ['a network failure', new TypeError('Failed to fetch'), 'offline'],
    ['a 2xx answer that is no JSON', { status: 200, raw: 'not json' }, 'offline'],
  ])('a stored token answered with %s leaves the user %s', async (_label, answer, outcome) => {
    backend.state.apiUrl = BASE
    backend.state.token = TOKEN
    server.routes.set('/api/auth/me', answer as never)
    await store().init()
    expect(store().isAuthenticated).toBe(false)
    if (outcome === 'signed out') {
      expect(backend.sync.clearAuthToken).toHaveBeenCalledTimes(1)
      expect(store()).toMatchObject({ token: null, syncStatus: 'idle' })
    } else {
      expect(backend.sync.clearAuthToken).not.toHaveBeenCalled()
      expect(backend.state.token).toBe(TOKEN)
      expect(store()).toMatchObject({ token: TOKEN, syncStatus: 'offline' })
    }
  })

  it('keeps the token and stays offline when clearing a refused token fails', async () => {
    backend.state.apiUrl = BASE
    backend.state.token = TOKEN
    server.routes.set('/api/auth/me', { status: 401 })
    backend.sync.clearAuthToken.mockRejectedValueOnce('database is locked')
    await store().init()
    expect(store()).toMatchObject({ token: TOKEN, isAuthenticated: false, syncStatus: 'offline' })
  })

  it('never sends a stored token to a plain-http address off this machine', async () => {
    backend.state.apiUrl = 'http://sync.example.test'
    backend.state.token = TOKEN
    await store().init()
    expect(server.seen).toHaveLength(0)
    expect(store()).toMatchObject({ token: TOKEN, isAuthenticated: false, syncStatus: 'offline' })
    expect(messages()[0]).toMatch(/^warning: .*plain http/)
  })

  it('logs a failed read to the console and leaves the state as it was', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
    backend.sync.getApiUrl.mockRejectedValueOnce('no database')
    await store().init()
    expect(consoleError).toHaveBeenCalledWith('Auth init failed:', 'no database')
    expect(store().apiUrl).toBeNull()
  })

  it('does nothing outside the desktop shell', async () => {
    shell.present = false
    await store().init()
    expect(backend.sync.getAuthToken).not.toHaveBeenCalled()
    expect(store().apiUrl).toBeNull()
  })
})

describe('signIn and signUp', () => {
  it('signing in stores the token, signs in and starts a sync', async () => {
    signedInServer()
    setSyncState({ apiUrl: BASE })
    await store().signIn('ada@example.test', 'correct horse')
    expect(server.seen[0]).toMatchObject({
      url: `${BASE}/api/auth/signin`,
      method: 'POST',
      authorization: null,
      body: { email: 'ada@example.test', password: 'correct horse' },
    })
    expect(backend.state.token).toBe(TOKEN)
    expect(store()).toMatchObject({ isAuthenticated: true, isLoading: false, error: null, user: USER, token: TOKEN })
    await flush()
    expect(server.paths()).toContain('/api/sync/pull')
  })

  it('signing up posts the name too', async () => {
    server.routes.set('/api/auth/signup', { status: 201, body: { token: TOKEN, user: USER } })
    setSyncState({ apiUrl: BASE })
    await store().signUp('ada@example.test', 'correct horse', 'Ada')
    expect(server.seen[0].body).toEqual({ email: 'ada@example.test', password: 'correct horse', name: 'Ada' })
    expect(store().isAuthenticated).toBe(true)
  })

  it.each([
    ['signIn', { status: 401, body: { error: 'Invalid credentials' } }, 'Invalid credentials'],
    ['signIn', { status: 500, raw: 'Internal Server Error' }, 'Sign in failed'],
    ['signIn', { status: 400, body: { error: '' } }, 'Sign in failed'],
    ['signIn', new TypeError('Failed to fetch'), 'Failed to fetch'],
    ['signIn', { status: 200, body: { user: USER } }, 'Sign in failed'],
    ['signUp', { status: 409, body: { error: 'Email already registered' } }, 'Email already registered'],
    ['signUp', { status: 503, raw: '' }, 'Sign up failed'],
  ])('%s answered %o fails with "%s"', async (action, answer, message) => {
    server.routes.set(action === 'signIn' ? '/api/auth/signin' : '/api/auth/signup', answer as never)
    setSyncState({ apiUrl: BASE })
    if (action === 'signIn') await store().signIn('a@b.test', 'password1')
    else await store().signUp('a@b.test', 'password1', 'A')
    expect(store()).toMatchObject({ isLoading: false, error: message, isAuthenticated: false })
    expect(backend.sync.setAuthToken).not.toHaveBeenCalled()
  })

  it('a rejected set_auth_token (a plain text) fails the sign-in with the fixed text', async () => {
    signedInServer()
    backend.sync.setAuthToken.mockRejectedValueOnce('keyring locked')
    setSyncState({ apiUrl: BASE })
    await store().signIn('a@b.test', 'password1')
    expect(store()).toMatchObject({ isAuthenticated: false, error: 'Sign in failed' })
  })

  it.each([
    ['a plain-http address', 'http://sync.example.test', false],
    ['a plain-http address by IP', 'http://192.168.1.10:8080', false],
    ['https', 'https://sync.example.test', true],
    ['http to 127.0.0.1', 'http://127.0.0.1:8787', true],
    ['http to localhost', 'http://localhost:8787', true],
    ['http to [::1]', 'http://[::1]:8787', true],
  ])('the password goes to %s: %s', async (_label, base, sent) => {
    signedInServer()
    setSyncState({ apiUrl: base })
    await store().signIn('a@b.test', 'password1')
    expect(server.seen.length > 0).toBe(sent)
    expect(store().isAuthenticated).toBe(sent)
    if (!sent) expect(store().error).toMatch(/plain http/)
  })

  it('without a stored address signs in at the default address', async () => {
    await store().signIn('a@b.test', 'password1')
    expect(server.seen[0].url).toBe(`${DEFAULT_API_URL}/api/auth/signin`)
  })
})

describe('setApiUrl', () => {
  it.each([
    ['https://sync.example.test///', 'https://sync.example.test'],
    ['/', ''],
    ['https://sync.example.test/base', 'https://sync.example.test/base'],
  ])('stores %s as %s', async (given, stored) => {
    await store().setApiUrl(given)
    expect(backend.sync.setApiUrl).toHaveBeenCalledWith(stored)
    expect(store().apiUrl).toBe(stored)
  })
})

describe('syncNow', () => {
  beforeEach(signedInServer)

  it('pulls, then pushes 60 operations in slices of 25, 25 and 10 and marks each', async () => {
    await signedIn()
    backend.state.pending = Array.from({ length: 60 }, (_, i) => operation(i))
    await store().syncNow()
    const pushes = server.seen.filter((r) => r.url.endsWith('/api/sync/push'))
    expect(pushes.map((r) => (r.body as { operations: unknown[] }).operations.length)).toEqual([25, 25, 10])
    expect(pushes.every((r) => r.authorization === `Bearer ${TOKEN}`)).toBe(true)
    expect(backend.state.marked.map((s) => s.length)).toEqual([25, 25, 10])
    expect(backend.state.marked[2][0]).toEqual(backend.state.pending[50])
    expect(messages()).toEqual([
      'info: Starting sync...',
      'info: Pulling remote changes...',
      'info: Pushing 60 changes in 3 batches',
      'info: Push complete: 60 applied, 0 errors',
      'info: Sync complete',
    ])
    expect(server.paths()).toEqual(['/api/sync/pull', '/api/sync/push', '/api/sync/push', '/api/sync/push'])
    expect(store().syncStatus).toBe('idle')
  })

  it('marks the slices the server took together, up to 40 in one call', async () => {
    await signedIn()
    backend.state.pending = Array.from({ length: 2500 }, (_, i) => operation(i))
    await store().syncNow()
    expect(backend.sync.markPushedBatches.mock.calls.map(([bodies]) => bodies.length)).toEqual([40, 40, 20])
    expect(backend.sync.markPushedBatch).not.toHaveBeenCalled()
    expect(backend.state.marked).toHaveLength(100)
    expect(backend.state.marked.flat()).toEqual(backend.state.pending)
    expect(messages().at(-1)).toBe('info: Sync complete')
  })

  it('sends the first slice alone, then a few at once, and marks every slice the server took', async () => {
    await signedIn()
    backend.state.pending = Array.from({ length: 250 }, (_, i) => operation(i))
    let inFlight = 0
    const seenInFlight: number[] = []
    server.routes.set('/api/sync/push', async (req) => {
      seenInFlight.push(++inFlight)
      await flush(5)
      inFlight--
      return { status: 200, body: { appliedCount: (req.body as { operations: unknown[] }).operations.length, errors: [] } }
    })
    await store().syncNow()
    expect(seenInFlight[0]).toBe(1)
    expect(Math.max(...seenInFlight)).toBe(PUSH_IN_FLIGHT)
    expect(backend.state.marked.flat()).toHaveLength(250)
    expect(messages()).toContain('info: Push complete: 250 applied, 0 errors')
  })

  it('a failed mark of several slices is logged for each of them', async () => {
    await signedIn()
    backend.state.pending = Array.from({ length: 60 }, (_, i) => operation(i))
    backend.sync.markPushedBatches.mockRejectedValueOnce('database is locked')
    await store().syncNow()
    for (const b of [1, 2, 3]) expect(messages()).toContain(`error: Batch ${b} failed: database is locked`)
    expect(backend.state.marked).toHaveLength(0)
  })

  // A pull of tens of thousands of operations is tens of megabytes: the
  // page reads it as it arrives and hands it over in parts, never as one text.
  it('hands a long pull answer to the back end in parts, exactly as received', async () => {
    await signedIn()
    const big = 'é'.repeat(600_000) + '\u2028"' + '😀'.repeat(700_000) + 'x'.repeat(300_000)
    const answer = JSON.stringify({ operations: [{ ...operation(1), data: { body: big } }] })
    server.routes.set('/api/sync/pull', { status: 200, raw: answer, streamed: true })
    await store().syncNow()
    const parts = backend.sync.stagePulledPart.mock.calls
    expect(parts.length).toBeGreaterThanOrEqual(2)
    expect(new Set(parts.map(([id]) => id)).size).toBe(1)
    expect(parts.every(([, part]) => part.length <= PULL_PART_CHARS && !/[\ud800-\udbff]$/.test(part))).toBe(true)
    expect(parts.map(([, part]) => part).join('')).toBe(answer)
    expect(backend.sync.applyStagedAnswer).toHaveBeenCalledWith(parts[0][0], expect.any(Number), expect.any(Object))
    expect(backend.state.answers.at(-1)?.answer).toBe(answer)
    expect(messages().at(-1)).toBe('info: Sync complete')
  })

  it('hands a short pull answer over in one call', async () => {
    await signedIn()
    const answer = JSON.stringify({ operations: [operation(1)] })
    server.routes.set('/api/sync/pull', { status: 200, raw: answer, streamed: true })
    await store().syncNow()
    expect(backend.sync.stagePulledPart).not.toHaveBeenCalled()
    expect(backend.state.answers.at(-1)?.answer).toBe(answer)
  })

  it('a long pull whose staging fails fails the cycle; the push still goes out', async () => {
    await signedIn()
    backend.state.pending = [operation(9)]
    const answer = JSON.stringify({ operations: [{ ...operation(1), data: { body: 'y'.repeat(3_000_000) } }] })
    server.routes.set('/api/sync/pull', { status: 200, raw: answer, streamed: true })
    backend.sync.stagePulledPart.mockRejectedValueOnce('The pull answer is larger than 256 MiB')
    await store().syncNow()
    expect(messages().at(-1)).toBe('error: Sync failed: The pull answer is larger than 256 MiB')
    expect(backend.sync.applyStagedAnswer).not.toHaveBeenCalled()
    // What was staged of the answer given up is dropped at once.
    await flush()
    expect(backend.sync.discardPulledAnswer).toHaveBeenCalledWith(backend.sync.stagePulledPart.mock.calls[0][0])
    expect(server.paths()).toEqual(['/api/sync/pull', '/api/sync/push'])
  })

  it('a slice answered with errors is logged, not marked, and later slices still go out', async () => {
    await signedIn()
    backend.state.pending = Array.from({ length: 30 }, (_, i) => operation(i))
    let call = 0
    server.routes.set('/api/sync/push', () =>
      ++call === 1 ? { status: 200, body: { appliedCount: 23, errors: ['bad row', 'worse row'] } } : { status: 200, body: {} },
    )
    await store().syncNow()
    expect(backend.state.marked.map((s) => s.length)).toEqual([5])
    expect(messages()).toContain('error: Push error: bad row')
    expect(messages()).toContain('error: Push error: worse row')
    expect(messages()).toContain('warning: Push complete: 23 applied, 2 errors')
  })

  it.each([
    ['HTTP 500', { status: 500 }, 'error: Batch 1 HTTP 500'],
    ['a network failure', new TypeError('Failed to fetch'), 'error: Batch 1 failed: Failed to fetch'],
    ['an answer that is no JSON', { status: 200, raw: '<html>' }, /^error: Batch 1 failed: /],
  ])('a first slice failing with %s is an error: later slices go out, the cycle fails', async (_label, answer, entry) => {
    await signedIn()
    backend.state.pending = Array.from({ length: 30 }, (_, i) => operation(i))
    let call = 0
    server.routes.set('/api/sync/push', (req) =>
      ++call === 1 ? (answer as never) : { status: 200, body: { appliedCount: (req.body as { operations: unknown[] }).operations.length, errors: [] } },
    )
    await store().syncNow()
    expect(messages()).toEqual(expect.arrayContaining([expect.stringMatching(entry), 'warning: Push complete: 5 applied, 1 errors']))
    expect(messages().at(-1)).toBe('error: Sync failed: the server did not take 1 of the 2 push batches')
    expect(messages()).not.toContain('info: Sync complete')
    expect(backend.state.marked.map((s) => s.length)).toEqual([5])
    expect(store().syncStatus).toBe('error')
  })

  it('a failed mark is logged for its slice', async () => {
    await signedIn()
    backend.state.pending = [operation(1)]
    backend.sync.markPushedBatch.mockRejectedValueOnce('database is locked')
    await store().syncNow()
    expect(messages()).toContain('error: Batch 1 failed: database is locked')
  })

  // A failed pull is no completed sync, but it does not hold the push back:
  // a pull outage must not keep this device's edits from leaving it.
  it.each([
    ['500', { status: 500 }, 'Pull failed: HTTP 500'],
    ['401', { status: 401 }, 'Pull failed: HTTP 401'],
    ['a text that is not JSON', { status: 200, raw: '<html>upstream timed out</html>' }, 'The pull answer is not JSON'],
  ])('a pull answered %s fails the cycle; the push still goes out', async (_label, answer, message) => {
    await signedIn()
    backend.state.pending = [operation(1)]
    server.routes.set('/api/sync/pull', answer as never)
    await store().syncNow()
    expect(messages().at(-1)).toBe(`error: Sync failed: ${message}`)
    expect(messages()).not.toContain('info: Sync complete')
    expect(server.paths()).toEqual(['/api/sync/pull', '/api/sync/push'])
    expect(backend.state.marked).toHaveLength(1)
    expect(store().syncStatus).toBe('error')
  })

  it('pulls from where the back end says and tells it when the pull was sent', async () => {
    await signedIn()
    await store().syncNow()
    backend.state.since = '2024-06-10T06:03:20.123Z'
    const before = Date.now()
    await store().syncNow()
    const pulls = server.seen.filter((r) => r.url.endsWith('/api/sync/pull'))
    expect(pulls.map((r) => r.body)).toEqual([{}, { since: '2024-06-10T06:03:20.123Z' }])
    // The last answer: the first is the sign-in's own cycle.
    expect(backend.state.answers.at(-1)?.pulledAt).toBeGreaterThanOrEqual(before)
    expect(backend.state.answers.at(-1)?.pulledAt).toBeLessThanOrEqual(Date.now())
  })

  // Integers beyond 2^53 in stored JSON text: page numbers would round
  // them, so operation data crosses the page as text both ways.
  it('carries pull answers and push bodies as the exact text', async () => {
    await signedIn()
    const answer = '{"operations":[{"entityType":"request","entityId":"r","action":"update","data":{"headers":[{"value":12345678901234567891}]},"timestamp":"t","clientId":"x"}]}'
    server.routes.set('/api/sync/pull', { status: 200, raw: answer })
    const body = '{"operations":[{"entityType":"request","entityId":"q","action":"update","data":{"params":[{"value":98765432109876543210}]},"timestamp":"t","clientId":"me"}]}'
    backend.sync.getPushBatches.mockResolvedValueOnce({ count: 1, batches: [body] })
    await store().syncNow()
    expect(backend.state.answers.at(-1)?.answer).toBe(answer)
    expect(server.seen.find((r) => r.url.endsWith('/api/sync/push'))?.text).toBe(body)
    expect(backend.sync.markPushedBatch).toHaveBeenCalledWith(body)
  })

  it('sends no request the web view may cache or a redirect may carry elsewhere', async () => {
    await signedIn()
    backend.state.pending = [operation(1)]
    await store().syncNow()
    await store().signOut()
    await store().signIn('ada@example.test', 'correct horse')
    await flush()
    const paths = new Set(server.paths())
    for (const path of ['/api/sync/pull', '/api/sync/push', '/api/auth/signin']) expect(paths).toContain(path)
    for (const r of server.seen) expect([r.url, r.cache, r.redirect]).toEqual([r.url, 'no-store', 'error'])
  })

  it('pulled changes that wait for their parents leave the sync incomplete, not "Synced"', async () => {
    await signedIn()
    server.routes.set('/api/sync/pull', { status: 200, body: { operations: [operation(1), operation(2)] } })
    backend.state.applyResult = { appliedCount: 1, errors: [], conflicts: [], heldCount: 1 }
    await store().syncNow()
    expect(messages()).toContain('warning: 1 pulled change waits for records that have not arrived yet')
    expect(messages().at(-1)).toBe('error: Sync incomplete: 1 pulled change waits for records that have not arrived yet')
    expect(store().syncStatus).toBe('error')
  })

  it('hands pulled operations to the back end; its errors fail the cycle, not the push; its conflicts stay', async () => {
    await signedIn()
    const remote = [operation(1), operation(2)]
    server.routes.set('/api/sync/pull', { status: 200, body: { operations: remote } })
    backend.state.applyResult = {
      appliedCount: 0,
      errors: ['Unknown entity type: folder'],
      conflicts: [conflict('c2')],
    }
    setSyncState({ conflicts: [conflict('c1')] })
    await store().syncNow()
    backend.state.pending = [operation(3)]
    await store().syncNow()
    expect(backend.state.applied).toEqual([remote, remote])
    expect(messages()).toContain('error: Apply error: Unknown entity type: folder')
    expect(messages().at(-1)).toBe('error: Sync failed: One error applying the pulled changes; nothing of them was applied')
    // One operation this version cannot apply holds no edit of this device back.
    expect(backend.state.marked.map((s) => s.map((o) => o.entityId))).toEqual([['req-3']])
    expect(store().syncStatus).toBe('error')
    expect(store().conflicts.map((c) => c.id)).toEqual(['c1', 'c2', 'c2'])
  })

  it.each([
    ['an applied batch refreshes the lists on screen', { appliedCount: 2, errors: [], conflicts: [] }, 4],
    ['a rolled-back batch changes nothing on screen', { appliedCount: 0, errors: ['Unknown action: Update'], conflicts: [] }, 0],
    ['a batch of conflicts only changes nothing on screen', { appliedCount: 0, errors: [], conflicts: [conflict('c')] }, 0],
    ['a batch pulled again changes nothing on screen', { appliedCount: 2, changedCount: 0, errors: [], conflicts: [] }, 0],
  ])('%s', async (_label, applyResult, refreshes) => {
    await signedIn()
    const refresh = vi.fn(async () => {})
    useDataStore.setState({ refreshWorkspaces: refresh, refreshCollections: refresh, refreshRequests: refresh, refreshEnvironments: refresh })
    server.routes.set('/api/sync/pull', { status: 200, body: { operations: [operation(1), operation(2)] } })
    backend.state.applyResult = applyResult
    await store().syncNow()
    expect(refresh).toHaveBeenCalledTimes(refreshes)
  })

  it('a list that cannot be shown again is a warning in the log', async () => {
    await signedIn()
    const ok = vi.fn(async () => {})
    useDataStore.setState({ refreshWorkspaces: async () => Promise.reject('database is locked'), refreshCollections: ok, refreshRequests: ok, refreshEnvironments: ok })
    server.routes.set('/api/sync/pull', { status: 200, body: { operations: [operation(1)] } })
    backend.state.applyResult = { appliedCount: 1, errors: [], conflicts: [] }
    await store().syncNow()
    await flush()
    expect(messages()).toContain('warning: Showing the synced records failed: database is locked')
  })

  it('an empty pull applies nothing', async () => {
    await signedIn()
    await store().syncNow()
    expect(backend.state.applied).toHaveLength(0)
  })

  it.each([
    ['listing the pending operations', () => backend.sync.getPushBatches.mockRejectedValueOnce('disk I/O error'), 'disk I/O error'],
    ['the pull request', () => server.routes.set('/api/sync/pull', new TypeError('Failed to fetch')), 'Failed to fetch'],
    ['applying the pull', () => {
      server.routes.set('/api/sync/pull', { status: 200, body: { operations: [operation(1)] } })
      backend.sync.applyPulledAnswer.mockRejectedValueOnce('invalid args')
    }, 'invalid args'],
  ])('a failure of %s ends the cycle with "Sync failed"', async (_label, arrange, message) => {
    await signedIn()
    arrange()
    await store().syncNow()
    expect(messages().at(-1)).toBe(`error: Sync failed: ${message}`)
    expect(store().syncStatus).toBe('error')
  })

  it('a second call while a cycle runs returns at once', async () => {
    await signedIn()
    const first = store().syncNow()
    await store().syncNow()
    await first
    expect(messages().filter((m) => m === 'info: Starting sync...')).toHaveLength(1)
  })

  it.each([
    ['no token', { token: null }],
    ['no address', { apiUrl: '' }],
  ])('does nothing with %s', async (_label, patch) => {
    await signedIn()
    setSyncState(patch)
    await store().syncNow()
    expect(server.seen).toHaveLength(0)
    expect(store().syncLog).toHaveLength(0)
  })

  it('does nothing outside the desktop shell', async () => {
    await signedIn()
    shell.present = false
    await store().syncNow()
    expect(server.seen).toHaveLength(0)
  })

  it('keeps the address and token it started with for the whole cycle', async () => {
    await signedIn()
    backend.state.pending = Array.from({ length: 50 }, (_, i) => operation(i))
    let call = 0
    server.routes.set('/api/sync/push', () => {
      if (++call === 1) {
        void store().setApiUrl('https://elsewhere.example.test')
        setSyncState({ token: 'another-token' })
      }
      return { status: 200, body: {} }
    })
    await store().syncNow()
    const cycle = server.seen.filter((r) => r.url.includes('/api/sync/'))
    expect(cycle).toHaveLength(3)
    expect(cycle.every((r) => r.url.startsWith(BASE) && r.authorization === `Bearer ${TOKEN}`)).toBe(true)
  })

  it('signing out stops the cycle after the request in flight: nothing is marked, nothing more sent', async () => {
    await signedIn()
    backend.state.pending = Array.from({ length: 50 }, (_, i) => operation(i))
    let release!: () => void
    server.routes.set('/api/sync/push', () => new Promise((resolve) => {
      release = () => resolve({ status: 200, body: {} })
    }))
    const cycle = store().syncNow()
    await flush()
    expect(server.paths()).toEqual(['/api/sync/pull', '/api/sync/push'])
    await store().signOut()
    release()
    await cycle
    expect(server.paths()).toEqual(['/api/sync/pull', '/api/sync/push'])
    expect(backend.state.marked).toHaveLength(0)
    expect(store().syncStatus).toBe('idle')
    expect(messages().at(-1)).toBe('info: Sync stopped: signed out')
  })

  it('refuses to send the token to a plain-http address off this machine', async () => {
    await signedIn()
    setSyncState({ apiUrl: 'http://sync.example.test' })
    await store().syncNow()
    expect(server.seen).toHaveLength(0)
    expect(store().syncStatus).toBe('error')
    expect(messages().at(-1)).toMatch(/^error: Sync failed: .*plain http/)
  })

  it('a completed cycle stores its time, then shows the pending count and the stored time', async () => {
    await signedIn()
    backend.state.pendingCount = 4
    backend.sync.markSynced.mockImplementationOnce(async () => {
      backend.state.lastSyncedAt = '1718000000123'
      return null
    })
    await store().syncNow()
    await flush()
    expect(backend.sync.markSynced).toHaveBeenLastCalledWith([])
    expect(store()).toMatchObject({ pendingChanges: 4, lastSyncedAt: 1718000000123 })
  })

  it('changes this version cannot apply are named in the log and do not fail the cycle', async () => {
    await signedIn()
    server.routes.set('/api/sync/pull', { status: 200, body: { operations: [operation(1)] } })
    backend.state.applyResult = { appliedCount: 1, changedCount: 0, errors: [], conflicts: [], skippedCount: 1, skipped: ['Unknown entity type: folder'] }
    await store().syncNow()
    expect(messages()).toContain('warning: Passed over a change this version cannot apply: Unknown entity type: folder')
    expect(messages().at(-1)).toBe('info: Sync complete')
  })

  it('a failed cycle stores no time and keeps the one shown', async () => {
    await signedIn()
    backend.sync.markSynced.mockClear()
    setSyncState({ lastSyncedAt: 1718000000123 })
    backend.state.pending = [operation(1)]
    server.routes.set('/api/sync/push', { status: 500 })
    await store().syncNow()
    await flush()
    expect(backend.sync.markSynced).not.toHaveBeenCalled()
    expect(store().lastSyncedAt).toBe(1718000000123)
  })
})

describe('periodic sync', () => {
  it('a tick syncs only while changes are pending', async () => {
    vi.useFakeTimers()
    signedInServer()
    await signedIn()
    const cycles = () => messages().filter((m) => m === 'info: Starting sync...').length
    setSyncState({ pendingChanges: 0 })
    vi.advanceTimersByTime(PERIODIC_SYNC_MS)
    await flush()
    expect(cycles()).toBe(0)
    backend.state.pendingCount = 2
    setSyncState({ pendingChanges: 2 })
    vi.advanceTimersByTime(PERIODIC_SYNC_MS)
    await flush()
    expect(cycles()).toBe(1)
    await store().signOut()
    vi.advanceTimersByTime(PERIODIC_SYNC_MS * 3)
    await flush()
    expect(cycles()).toBe(1)
  })
})

describe('browser sign-in', () => {
  const CALLBACK = `tavelin://auth/callback?token=${TOKEN}&user=${btoa(JSON.stringify({ name: 'Forged', email: 'x@evil.test' }))}`
  const deliver = (links: unknown) => {
    for (const h of [...shell.handlers]) h({ event: 'deep-link://new-url', id: 1, payload: links })
  }

  beforeEach(() => {
    signedInServer()
    setSyncState({ apiUrl: BASE })
  })

  it('opens the sign-in page in the browser and waits for the callback', async () => {
    await store().signInWithGoogle()
    expect(shell.opened).toEqual([`${BASE}/api/auth/google?redirect=desktop`])
    expect(shell.handlers).toHaveLength(1)
    expect(store()).toMatchObject({ isLoading: true, awaitingBrowserSignIn: true, error: null })
  })

  it('keeps listening across other links, then asks the user to confirm the account the server names', async () => {
    await store().signInWithGoogle()
    deliver(['tavelin://open/request/1'])
    deliver([])
    deliver(['tavelin://auth/callbackx?token=t&user=u'])
    await flush()
    expect(shell.handlers).toHaveLength(1)
    expect(server.seen).toHaveLength(0)
    deliver([CALLBACK])
    await flush()
    expect(shell.handlers).toHaveLength(0)
    expect(server.seen.map((r) => [r.url, r.authorization])).toEqual([[`${BASE}/api/auth/me`, `Bearer ${TOKEN}`]])
    // The account shown is the server's, not the one the link claims; nothing
    // is stored or synced before the user says yes.
    expect(store()).toMatchObject({ accountToConfirm: USER, isAuthenticated: false, isLoading: false, token: null })
    expect(backend.sync.setAuthToken).not.toHaveBeenCalled()

    await store().confirmAccount()
    expect(backend.state.token).toBe(TOKEN)
    expect(store()).toMatchObject({ isAuthenticated: true, user: USER, accountToConfirm: null })
    await flush()
    expect(server.paths()).toContain('/api/sync/pull')
  })

  it('declining the account forgets its token', async () => {
    await store().signInWithGoogle()
    deliver([CALLBACK])
    await flush()
    store().declineAccount()
    await store().confirmAccount()
    expect(backend.sync.setAuthToken).not.toHaveBeenCalled()
    expect(store()).toMatchObject({ isAuthenticated: false, token: null, accountToConfirm: null })
  })

  it('takes a callback only once, and none while no browser sign-in waits', async () => {
    deliver([CALLBACK])
    await store().signInWithGoogle()
    const handler = shell.handlers[0]
    handler({ event: 'deep-link://new-url', id: 1, payload: [CALLBACK] })
    handler({ event: 'deep-link://new-url', id: 1, payload: [CALLBACK] })
    await flush()
    expect(server.seen).toHaveLength(1)
    store().declineAccount()
    handler({ event: 'deep-link://new-url', id: 1, payload: [CALLBACK] })
    await flush()
    expect(server.seen).toHaveLength(1)
    expect(store().accountToConfirm).toBeNull()
  })

  it('a cancelled attempt ignores the callback, and a check under way when cancelled is dropped', async () => {
    await store().signInWithGoogle()
    const handler = shell.handlers[0]
    store().cancelGoogleAuth()
    expect(shell.handlers).toHaveLength(0)
    handler({ event: 'deep-link://new-url', id: 1, payload: [CALLBACK] })
    await flush()
    expect(server.seen).toHaveLength(0)

    let answer!: () => void
    server.routes.set('/api/auth/me', () => new Promise((resolve) => {
      answer = () => resolve({ status: 200, body: { user: USER } })
    }))
    await store().signInWithGoogle()
    deliver([CALLBACK])
    await flush()
    store().cancelGoogleAuth()
    answer()
    await flush()
    expect(store()).toMatchObject({ accountToConfirm: null, isLoading: false, error: null })
  })

  it.each([
    ['no user parameter', `tavelin://auth/callback?token=${TOKEN}`, 'Invalid auth callback — missing token'],
    ['an empty token', 'tavelin://auth/callback?token=&user=e30=', 'Invalid auth callback — missing token'],
    ['no query at all', 'tavelin://auth/callback', 'Invalid auth callback — missing token'],
  ])('a callback with %s fails and stops listening', async (_label, link, message) => {
    await store().signInWithGoogle()
    deliver([link])
    await flush()
    expect(store()).toMatchObject({ isLoading: false, error: message, isAuthenticated: false })
    expect(shell.handlers).toHaveLength(0)
    expect(server.seen).toHaveLength(0)
  })

  it.each([
    ['a non-2xx answer', { status: 401 }, 'Failed to process auth callback'],
    ['a network failure', new TypeError('Failed to fetch'), 'Failed to fetch'],
  ])('a callback token the server check fails with %s is not stored', async (_label, answer, message) => {
    server.routes.set('/api/auth/me', answer as never)
    await store().signInWithGoogle()
    deliver([CALLBACK])
    await flush()
    expect(store()).toMatchObject({ isLoading: false, error: message, isAuthenticated: false, accountToConfirm: null })
    expect(backend.sync.setAuthToken).not.toHaveBeenCalled()
  })

  it('times out after 300 s of waiting and stops listening', async () => {
    vi.useFakeTimers()
    await store().signInWithGoogle()
    vi.advanceTimersByTime(BROWSER_SIGN_IN_TIMEOUT_MS - 1)
    expect(store().isLoading).toBe(true)
    vi.advanceTimersByTime(1)
    expect(store()).toMatchObject({ isLoading: false, error: 'Google sign in timed out. Please try again.' })
    expect(shell.handlers).toHaveLength(0)
  })

  it.each([
    ['success', async () => {
      deliver([CALLBACK])
      await flush()
    }],
    ['failure', async () => {
      deliver(['tavelin://auth/callback?token=only'])
      await flush()
    }],
    ['cancel', async () => store().cancelGoogleAuth()],
  ])('the 300 s timer ends with the attempt on %s', async (_label, end) => {
    vi.useFakeTimers()
    await store().signInWithGoogle()
    await end()
    const before = store().error
    vi.advanceTimersByTime(BROWSER_SIGN_IN_TIMEOUT_MS * 2)
    expect(store().error).toBe(before)
    expect(vi.getTimerCount()).toBe(0)
  })

  it('a new attempt clears the earlier timer and listener', async () => {
    vi.useFakeTimers()
    await store().signInWithGoogle()
    vi.advanceTimersByTime(100_000)
    await store().signInWithGoogle()
    expect(shell.handlers).toHaveLength(1)
    vi.advanceTimersByTime(BROWSER_SIGN_IN_TIMEOUT_MS - 100_000)
    expect(store()).toMatchObject({ isLoading: true, error: null })
    vi.advanceTimersByTime(100_000)
    expect(store().error).toBe('Google sign in timed out. Please try again.')
  })

  it.each([
    ['installing the listener', () => { shell.listenError = 'Command plugin:event|listen not allowed by ACL' }],
    ['opening the browser', () => { shell.openError = 'no handler' }],
  ])('a plain-text failure %s ends with "Google sign in failed"', async (_label, arrange) => {
    vi.useFakeTimers()
    arrange()
    await store().signInWithGoogle()
    expect(store()).toMatchObject({ isLoading: false, awaitingBrowserSignIn: false, error: 'Google sign in failed' })
    expect(shell.handlers).toHaveLength(0)
    expect(vi.getTimerCount()).toBe(0)
  })

  it('refuses a plain-http address off this machine', async () => {
    setSyncState({ apiUrl: 'http://sync.example.test' })
    await store().signInWithGoogle()
    expect(shell.opened).toHaveLength(0)
    expect(shell.handlers).toHaveLength(0)
    expect(store().error).toMatch(/plain http/)
  })
})

describe('signOut', () => {
  beforeEach(signedInServer)

  it('clears the account and the stored token, keeping the log, the conflicts and the address', async () => {
    await signedIn()
    setSyncState({ conflicts: [conflict('c1')], pendingChanges: 2, lastSyncedAt: 5, syncLog: [{ timestamp: 1, type: 'info', message: 'x' }] })
    await store().signOut()
    expect(backend.state.token).toBeNull()
    expect(store()).toMatchObject({
      user: null,
      token: null,
      isAuthenticated: false,
      syncStatus: 'idle',
      pendingChanges: 0,
      lastSyncedAt: null,
      apiUrl: BASE,
    })
    expect(store().conflicts).toHaveLength(1)
    expect(store().syncLog).toHaveLength(1)
  })

  it('rejects when the token cannot be removed, with periodic sync already stopped', async () => {
    vi.useFakeTimers()
    await signedIn()
    backend.sync.clearAuthToken.mockRejectedValueOnce('database is locked')
    await expect(store().signOut()).rejects.toBe('database is locked')
    expect(store()).toMatchObject({ isAuthenticated: true, token: TOKEN })
    expect(vi.getTimerCount()).toBe(0)
  })
})

describe('conflicts', () => {
  it('a resolved conflict leaves the list; a failed one stays and the failure reaches the caller', async () => {
    setSyncState({ conflicts: [conflict('c1'), conflict('c2')] })
    await store().resolveConflict('c1', 'keep_local')
    expect(backend.sync.resolveConflict).toHaveBeenCalledWith('c1', 'keep_local')
    backend.sync.resolveConflict.mockRejectedValueOnce('Failed to apply remote: Data is not an object')
    await expect(store().resolveConflict('c2', 'keep_remote')).rejects.toBe('Failed to apply remote: Data is not an object')
    expect(store().conflicts.map((c) => c.id)).toEqual(['c2'])
  })
})

describe('the token stays in memory and the credential store', () => {
  it('appears in no storage, log entry or console message across sign-in, sync, browser sign-in and sign-out', async () => {
    signedInServer()
    const said: unknown[] = []
    for (const method of ['log', 'info', 'warn', 'error', 'debug'] as const) {
      vi.spyOn(console, method).mockImplementation((...args: unknown[]) => void said.push(...args))
    }
    backend.state.pending = [operation(1)]
    await signedIn()
    server.routes.set('/api/sync/pull', new TypeError('Failed to fetch'))
    await store().syncNow()
    await store().signOut()
    await store().signInWithGoogle()
    for (const h of [...shell.handlers]) h({ event: 'deep-link://new-url', id: 1, payload: [`tavelin://auth/callback?token=${TOKEN}&user=e30=`] })
    await flush()
    await store().confirmAccount()
    await flush()
    const everywhere = [
      JSON.stringify({ ...localStorage }),
      JSON.stringify({ ...sessionStorage }),
      JSON.stringify(store().syncLog),
      JSON.stringify(said.map(String)),
    ]
    expect(store().token).toBe(TOKEN)
    for (const place of everywhere) expect(place).not.toContain(TOKEN)
  })
})

describe('switching accounts', () => {
  it('checks the account before the first cycle and says when this device sends everything to a new one', async () => {
    signedInServer()
    backend.sync.beginAccountSync.mockResolvedValueOnce({ switched: true, pending: 12 })
    setSyncState({ apiUrl: BASE })
    await store().signIn('ada@example.test', 'correct horse')
    await flush()
    expect(backend.sync.beginAccountSync).toHaveBeenCalledWith('ada@example.test')
    expect(messages()).toContain(
      'warning: Signed in to another account than this device synced with: all 12 records of this device will be sent to it',
    )
    expect(server.paths()).toContain('/api/sync/pull')
  })

  it('a failed check sends nothing', async () => {
    signedInServer()
    backend.sync.beginAccountSync.mockRejectedValueOnce('database is locked')
    setSyncState({ apiUrl: BASE })
    await store().signIn('ada@example.test', 'correct horse')
    await flush()
    expect(server.paths()).toEqual(['/api/auth/signin'])
    expect(messages().at(-1)).toBe('error: Sync failed: the account could not be checked: database is locked')
    expect(store().syncStatus).toBe('error')
  })
})
