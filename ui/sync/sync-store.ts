// Account and sync state, and every conversation with the sync server.
//
// The back end keeps only the bookkeeping (token, address, pending rows,
// conflicts); this store signs in, pushes the pending operations in slices,
// pulls what other devices sent and hands it to the back end to apply.
//
// What the store promises beyond its actions:
// - The sign-in token lives in this store's memory and in the credential
//   store behind `set_auth_token`, nowhere else: no persisted state, no local
//   storage, no log line or console message carries it.
// - A password or token goes only to an https address, or to plain http on a
//   loopback host (see `carriesSecretsSafely`).
// - A sync cycle takes the token and address once, when it starts; signing
//   out ends it after the request in flight, before anything else is sent or
//   written.
// - A browser sign-in callback counts only while a browser sign-in started
//   here waits for it, and only once; the account it names must be confirmed
//   by the user (`confirmAccount`) before the first sync sends anything.
// Outside the desktop shell (no bridge) the store stays signed out and every
// sync action does nothing.
import { create } from 'zustand'
import { hasIpcBridge, listen, openUrl, type ShellEvent, type UnlistenFn } from '../shell/ipc'
import { DataApi } from '../shell/data/api'
import type { ConflictResolution, SyncConflict, SyncOperation } from '../shell/data/types'
import { carriesSecretsSafely } from '../shell/lib/secure-address'
import { useDataStore } from '../shell/stores/data-store'
import { registerSyncTrigger } from '../shell/stores/schedule-sync'
import { errorText, thrownMessageOr } from '../shell/lib/error-text'

/** The sync server used when none is stored (a build setting). */
export const DEFAULT_API_URL = (import.meta.env.VITE_SYNC_API_URL ?? '').trim() || 'https://sync.tavelin.app'
/** Stored addresses containing this host suffix are on the server's former host and move to the default. */
export const FORMER_HOST_SUFFIX = (import.meta.env.VITE_SYNC_FORMER_HOST_SUFFIX ?? '').trim() || '.tavelin-sync.workers.dev'

export const PUSH_BATCH_SIZE = 25
export const PERIODIC_SYNC_MS = 30_000
export const FIRST_SYNC_DELAY_MS = 1000
/** How long a browser sign-in waits for its callback link. */
export const BROWSER_SIGN_IN_TIMEOUT_MS = 300 * 1000
export const SYNC_LOG_LIMIT = 50
export const AUTH_CALLBACK = 'tavelin://auth/callback'
export const DEEP_LINK_EVENT = 'deep-link://new-url'

export interface SyncUser {
  name?: string
  email?: string
  [key: string]: unknown
}

export type SyncStatusName = 'idle' | 'syncing' | 'error' | 'offline'

export interface SyncLogEntry {
  /** Epoch milliseconds when the entry was added. */
  timestamp: number
  type: 'info' | 'warning' | 'error'
  message: string
}

export interface SyncFields {
  user: SyncUser | null
  token: string | null
  isAuthenticated: boolean
  /** A sign-in, sign-up or browser sign-in is under way. */
  isLoading: boolean
  /** Message of the last failed sign-in attempt. */
  error: string | null
  syncStatus: SyncStatusName
  pendingChanges: number
  lastSyncedAt: number | null
  apiUrl: string | null
  conflicts: SyncConflict[]
  /** Newest first, at most `SYNC_LOG_LIMIT`. */
  syncLog: SyncLogEntry[]
  /** A browser sign-in started here waits for its callback link. */
  awaitingBrowserSignIn: boolean
  /** The account a browser sign-in returned, shown to the user before anything syncs to it. */
  accountToConfirm: SyncUser | null
}

export interface SyncActions {
  init: () => Promise<void>
  signIn: (email: string, password: string) => Promise<void>
  signUp: (email: string, password: string, name: string) => Promise<void>
  signInWithGoogle: () => Promise<void>
  cancelGoogleAuth: () => void
  /** Takes the account of a browser sign-in: stores its token and starts syncing. */
  confirmAccount: () => Promise<void>
  /** Drops the account of a browser sign-in; its token is forgotten. */
  declineAccount: () => void
  signOut: () => Promise<void>
  setApiUrl: (address: string) => Promise<void>
  syncNow: () => Promise<void>
  refreshSyncStatus: () => Promise<void>
  startPeriodicSync: () => void
  stopPeriodicSync: () => void
  resolveConflict: (conflictId: string, resolution: ConflictResolution) => Promise<void>
  refreshConflicts: () => Promise<void>
}

export type SyncState = SyncFields & SyncActions

export function initialSyncFields(): SyncFields {
  return {
    user: null,
    token: null,
    isAuthenticated: false,
    isLoading: false,
    error: null,
    syncStatus: 'idle',
    pendingChanges: 0,
    lastSyncedAt: null,
    apiUrl: null,
    conflicts: [],
    syncLog: [],
    awaitingBrowserSignIn: false,
    accountToConfirm: null,
  }
}

/** The refusal for an address that would carry a secret in the clear. */
export function plainHttpRefusal(address: string): string {
  return `Tavelin sends no password or sign-in token over plain http to ${address}; use an https address`
}

function stripTrailingSlashes(address: string): string {
  return address.replace(/\/+$/, '')
}

/** The stored address unless it is missing or on the former host. */
export function addressToUse(stored: string | null): string {
  if (!stored || stored.includes(FORMER_HOST_SUFFIX)) return DEFAULT_API_URL
  return stored
}

/** The query of a link that is the sign-in callback, else null. */
function callbackQuery(link: string): URLSearchParams | null {
  if (!link.startsWith(AUTH_CALLBACK)) return null
  const rest = link.slice(AUTH_CALLBACK.length)
  // "tavelin://auth/callbackx" is another address, not the callback.
  if (rest !== '' && rest[0] !== '?' && rest[0] !== '#') return null
  const query = rest.startsWith('?') ? rest.slice(1).split('#')[0] : ''
  return new URLSearchParams(query)
}

function authHeaders(token: string | null): Record<string, string> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' }
  if (token) headers.Authorization = `Bearer ${token}`
  return headers
}

function postJson(base: string, path: string, body: unknown, token: string | null): Promise<Response> {
  return fetch(base + path, { method: 'POST', headers: authHeaders(token), body: JSON.stringify(body) })
}

function fetchMe(base: string, token: string): Promise<Response> {
  return fetch(`${base}/api/auth/me`, { headers: { Authorization: `Bearer ${token}` } })
}

function userOf(body: unknown): SyncUser | null {
  const user = (body as { user?: unknown } | null)?.user
  return user && typeof user === 'object' ? (user as SyncUser) : null
}

/** One browser sign-in: its listener, its timer, and whether its callback came. */
interface BrowserAttempt {
  base: string
  done: boolean
  unlisten: UnlistenFn | null
  timer: ReturnType<typeof setTimeout> | null
}

// Handles that live outside the state: they are no data to draw.
let periodicTimer: ReturnType<typeof setInterval> | null = null
let firstSyncTimer: ReturnType<typeof setTimeout> | null = null
let attempt: BrowserAttempt | null = null
// The attempt whose callback token is being checked with the server.
let checking: BrowserAttempt | null = null
// The token of `accountToConfirm`, held apart until the user says yes.
let tokenToConfirm: string | null = null
// Raised whenever the signed-in account changes, so that work started for
// the previous one sees that it must stop.
let session = 0

function endAttempt(a: BrowserAttempt | null): void {
  if (!a) return
  a.done = true
  if (a.timer !== null) clearTimeout(a.timer)
  a.timer = null
  if (a.unlisten) a.unlisten()
  a.unlisten = null
  if (attempt === a) attempt = null
}

export const useSyncStore = create<SyncState>()((set, get) => {
  const log = (type: SyncLogEntry['type'], message: string) => {
    const entry: SyncLogEntry = { timestamp: Date.now(), type, message }
    set({ syncLog: [entry, ...get().syncLog].slice(0, SYNC_LOG_LIMIT) })
  }

  /** Makes `user` and `token` the signed-in account and starts syncing. */
  const beginSession = (user: SyncUser | null, token: string) => {
    session += 1
    set({ user, token, isAuthenticated: true, isLoading: false, error: null })
    get().startPeriodicSync()
    void get().syncNow()
  }

  const showArrivedRecords = () => {
    const data = useDataStore.getState()
    for (const refresh of [data.refreshWorkspaces, data.refreshCollections, data.refreshRequests, data.refreshEnvironments]) {
      refresh().catch((reason: unknown) => log('warning', `Showing the synced records failed: ${errorText(reason)}`))
    }
  }

  const credentialSignIn = async (path: string, body: Record<string, string>, fallback: string) => {
    const base = get().apiUrl ?? DEFAULT_API_URL
    set({ isLoading: true, error: null })
    try {
      if (!carriesSecretsSafely(base)) throw new Error(plainHttpRefusal(base))
      const res = await postJson(base, path, body, null)
      if (!res.ok) {
        let answer: unknown
        try {
          answer = await res.json()
        } catch {
          answer = { error: fallback }
        }
        const text = (answer as { error?: unknown } | null)?.error
        throw new Error(typeof text === 'string' && text !== '' ? text : fallback)
      }
      const answer = (await res.json()) as { token?: unknown }
      if (typeof answer?.token !== 'string' || answer.token === '') throw new Error(fallback)
      if (hasIpcBridge()) await DataApi.sync.setAuthToken(answer.token)
      beginSession(userOf(answer), answer.token)
    } catch (reason) {
      set({ isLoading: false, error: thrownMessageOr(reason, fallback) })
    }
  }

  const onDeepLink = async (a: BrowserAttempt, event: ShellEvent<unknown>) => {
    if (attempt !== a || a.done) return
    const links = event.payload
    const link = Array.isArray(links) ? links[0] : undefined
    const query = typeof link === 'string' ? callbackQuery(link) : null
    // Any other link is none of this attempt's business: keep waiting.
    if (!query) return
    endAttempt(a)
    const token = query.get('token')
    const userParam = query.get('user')
    if (!token || !userParam) {
      set({ isLoading: false, awaitingBrowserSignIn: false, error: 'Invalid auth callback — missing token' })
      return
    }
    checking = a
    try {
      const res = await fetchMe(a.base, token)
      if (!res.ok) throw 'rejected'
      const user = userOf(await res.json())
      if (checking !== a) return
      checking = null
      tokenToConfirm = token
      set({ isLoading: false, awaitingBrowserSignIn: false, error: null, accountToConfirm: user ?? {} })
    } catch (reason) {
      if (checking !== a) return
      checking = null
      set({ isLoading: false, awaitingBrowserSignIn: false, error: thrownMessageOr(reason, 'Failed to process auth callback') })
    }
  }

  return {
    ...initialSyncFields(),

    init: async () => {
      if (!hasIpcBridge()) return
      let token: string | null
      let address: string
      try {
        const [storedToken, storedUrl] = await Promise.all([DataApi.sync.getAuthToken(), DataApi.sync.getApiUrl()])
        token = storedToken
        address = addressToUse(storedUrl)
        set({ apiUrl: address })
        if (address !== storedUrl) await DataApi.sync.setApiUrl(address)
      } catch (reason) {
        console.error('Auth init failed:', reason)
        return
      }
      if (!token) return
      const started = session
      // A token that cannot be checked is kept: only the server's refusal
      // (401 or 403) ends a sign-in; anything else is being offline.
      const offline = () => {
        if (started === session) set({ token, isAuthenticated: false, syncStatus: 'offline' })
      }
      if (!carriesSecretsSafely(address)) {
        log('warning', plainHttpRefusal(address))
        offline()
        return
      }
      let res: Response
      let user: SyncUser | null = null
      try {
        res = await fetchMe(address, token)
        if (res.ok) user = userOf(await res.json())
      } catch {
        offline()
        return
      }
      if (started !== session) return
      if (res.ok) {
        session += 1
        set({ user, token, isAuthenticated: true })
        get().startPeriodicSync()
        void get().refreshSyncStatus()
        // Conflicts of earlier runs hold their rows back from every push
        // until they are resolved, so they must be on screen.
        void get().refreshConflicts()
        if (firstSyncTimer !== null) clearTimeout(firstSyncTimer)
        firstSyncTimer = setTimeout(() => {
          firstSyncTimer = null
          void get().syncNow()
        }, FIRST_SYNC_DELAY_MS)
        return
      }
      if (res.status === 401 || res.status === 403) {
        try {
          await DataApi.sync.clearAuthToken()
        } catch {
          offline()
          return
        }
        if (started === session) set({ token: null, isAuthenticated: false })
        return
      }
      offline()
    },

    signIn: (email, password) => credentialSignIn('/api/auth/signin', { email, password }, 'Sign in failed'),

    signUp: (email, password, name) =>
      credentialSignIn('/api/auth/signup', { email, password, name }, 'Sign up failed'),

    signInWithGoogle: async () => {
      const base = get().apiUrl ?? DEFAULT_API_URL
      endAttempt(attempt)
      checking = null
      tokenToConfirm = null
      const a: BrowserAttempt = { base, done: false, unlisten: null, timer: null }
      attempt = a
      set({ isLoading: true, error: null, awaitingBrowserSignIn: true, accountToConfirm: null })
      try {
        // The callback's token is checked against this address, so it must
        // not travel in the clear either.
        if (!carriesSecretsSafely(base)) throw new Error(plainHttpRefusal(base))
        const unlisten = await listen<unknown>(DEEP_LINK_EVENT, (event) => void onDeepLink(a, event))
        if (a.done) {
          // Cancelled or replaced while the listener was being installed.
          unlisten()
          return
        }
        a.unlisten = unlisten
        a.timer = setTimeout(() => {
          if (attempt !== a) return
          endAttempt(a)
          set({ isLoading: false, awaitingBrowserSignIn: false, error: 'Google sign in timed out. Please try again.' })
        }, BROWSER_SIGN_IN_TIMEOUT_MS)
        await openUrl(`${base}/api/auth/google?redirect=desktop`)
      } catch (reason) {
        if (attempt !== a && a.done) return
        endAttempt(a)
        set({ isLoading: false, awaitingBrowserSignIn: false, error: thrownMessageOr(reason, 'Google sign in failed') })
      }
    },

    cancelGoogleAuth: () => {
      endAttempt(attempt)
      checking = null
      set({ isLoading: false, error: null, awaitingBrowserSignIn: false })
    },

    confirmAccount: async () => {
      const token = tokenToConfirm
      const user = get().accountToConfirm
      if (!token || !user) return
      tokenToConfirm = null
      set({ accountToConfirm: null })
      try {
        if (hasIpcBridge()) await DataApi.sync.setAuthToken(token)
      } catch (reason) {
        set({ error: thrownMessageOr(reason, 'Failed to process auth callback') })
        return
      }
      beginSession(user, token)
    },

    declineAccount: () => {
      tokenToConfirm = null
      set({ accountToConfirm: null, error: null })
    },

    signOut: async () => {
      get().stopPeriodicSync()
      if (firstSyncTimer !== null) clearTimeout(firstSyncTimer)
      firstSyncTimer = null
      // A running cycle sees the change after its current request and stops.
      session += 1
      if (hasIpcBridge()) await DataApi.sync.clearAuthToken()
      set({
        user: null,
        token: null,
        isAuthenticated: false,
        syncStatus: 'idle',
        pendingChanges: 0,
        lastSyncedAt: null,
        error: null,
      })
    },

    setApiUrl: async (address) => {
      const url = stripTrailingSlashes(address)
      if (hasIpcBridge()) await DataApi.sync.setApiUrl(url)
      set({ apiUrl: url })
    },

    syncNow: async () => {
      const start = get()
      if (!start.token || !start.apiUrl || start.syncStatus === 'syncing' || !hasIpcBridge()) return
      const token = start.token
      const base = start.apiUrl
      const cycle = session
      set({ syncStatus: 'syncing' })
      log('info', 'Starting sync...')
      // After every request: was the account signed out meanwhile?
      const ended = () => {
        if (cycle === session) return false
        log('info', 'Sync stopped: signed out')
        return true
      }
      try {
        if (!carriesSecretsSafely(base)) throw new Error(plainHttpRefusal(base))
        const operations = await DataApi.sync.getPendingOperations()
        if (ended()) return
        if (operations.length === 0) {
          log('info', 'No pending changes to push')
        } else {
          const batches = Math.ceil(operations.length / PUSH_BATCH_SIZE)
          log('info', `Pushing ${operations.length} changes in ${batches} batches`)
          let applied = 0
          let errors = 0
          for (let b = 1; b <= batches; b++) {
            const slice = operations.slice((b - 1) * PUSH_BATCH_SIZE, b * PUSH_BATCH_SIZE)
            try {
              const res = await postJson(base, '/api/sync/push', { operations: slice }, token)
              if (ended()) return
              if (!res.ok) {
                log('error', `Batch ${b} HTTP ${res.status}`)
                continue
              }
              const answer = (await res.json()) as { appliedCount?: unknown; errors?: unknown } | null
              if (ended()) return
              const count = Number(answer?.appliedCount)
              applied += Number.isFinite(count) ? count : 0
              const pushErrors = Array.isArray(answer?.errors) ? answer.errors : []
              if (pushErrors.length === 0) {
                await DataApi.sync.markSynced(slice)
                if (ended()) return
              } else {
                errors += pushErrors.length
                for (const h of pushErrors) log('error', `Push error: ${typeof h === 'string' ? h : JSON.stringify(h)}`)
              }
            } catch (reason) {
              if (ended()) return
              log('error', `Batch ${b} failed: ${errorText(reason)}`)
            }
          }
          log(errors > 0 ? 'warning' : 'info', `Push complete: ${applied} applied, ${errors} errors`)
        }

        log('info', 'Pulling remote changes...')
        const since = get().lastSyncedAt
        const res = await postJson(base, '/api/sync/pull', since === null ? {} : { since: new Date(since).toISOString() }, token)
        if (ended()) return
        if (res.ok) {
          const answer = (await res.json()) as { operations?: unknown } | null
          if (ended()) return
          const remote = answer?.operations
          if (Array.isArray(remote) && remote.length > 0) {
            const result = await DataApi.sync.applyRemote(remote as SyncOperation[])
            if (ended()) return
            const applyErrors = result?.errors ?? []
            for (const e of applyErrors) log('warning', `Apply error: ${e}`)
            const conflicts = result?.conflicts ?? []
            if (conflicts.length > 0) set({ conflicts: [...get().conflicts, ...conflicts] })
            // What arrived is shown at once, not after the next start.
            if (applyErrors.length === 0 && (result?.appliedCount ?? 0) > 0) showArrivedRecords()
          }
        } else {
          log('warning', `Pull failed: HTTP ${res.status}`)
        }

        log('info', 'Sync complete')
        set({ syncStatus: 'idle', lastSyncedAt: Date.now() })
        void get().refreshSyncStatus()
      } catch (reason) {
        if (ended()) return
        log('error', `Sync failed: ${errorText(reason)}`)
        set({ syncStatus: 'error' })
      }
    },

    refreshSyncStatus: async () => {
      if (!hasIpcBridge()) return
      const started = session
      try {
        const status = await DataApi.sync.getStatus()
        if (started !== session) return
        const last = status.lastSyncedAt ? Number.parseInt(status.lastSyncedAt, 10) : NaN
        set({ pendingChanges: status.pendingCount, lastSyncedAt: Number.isFinite(last) ? last : null })
      } catch {
        // The figures stay as they were until the next refresh.
      }
    },

    startPeriodicSync: () => {
      if (periodicTimer !== null) return
      periodicTimer = setInterval(() => {
        const s = get()
        if (s.isAuthenticated && s.syncStatus !== 'syncing' && s.pendingChanges > 0) void s.syncNow()
      }, PERIODIC_SYNC_MS)
    },

    stopPeriodicSync: () => {
      if (periodicTimer !== null) clearInterval(periodicTimer)
      periodicTimer = null
    },

    resolveConflict: async (conflictId, resolution) => {
      if (!hasIpcBridge()) return
      await DataApi.sync.resolveConflict(conflictId, resolution)
      set({ conflicts: get().conflicts.filter((c) => c.id !== conflictId) })
    },

    refreshConflicts: async () => {
      if (!hasIpcBridge()) return
      try {
        set({ conflicts: await DataApi.sync.getConflicts() })
      } catch {
        // The list stays as it was.
      }
    },
  }
})

// A debounced data edit syncs only while signed in; the store is read when
// the debounce fires, not when the edit was made.
registerSyncTrigger(() => {
  const sync = useSyncStore.getState()
  if (sync.isAuthenticated) void sync.syncNow()
})

/** Ends every timer and listener and restores the state of a fresh page (tests). */
export function resetSyncClient(): void {
  useSyncStore.getState().stopPeriodicSync()
  if (firstSyncTimer !== null) clearTimeout(firstSyncTimer)
  firstSyncTimer = null
  endAttempt(attempt)
  checking = null
  tokenToConfirm = null
  session += 1
  useSyncStore.setState(initialSyncFields())
}
