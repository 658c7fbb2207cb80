// The account: signing in and up (also through the system browser), the
// stored sign-in checked at start-up, signing out, and the server address.
//
// What the store promises beyond its actions:
// - The sign-in token lives in this store's memory and in the credential
//   store behind `set_auth_token`, nowhere else: no persisted state, no local
//   storage, no log line or console message carries it.
// - A password or token goes only to an https address, or to plain http on a
//   loopback host (see `carriesSecretsSafely`), in requests the web view
//   neither caches nor lets a redirect carry elsewhere (`serverRequest`).
// - A browser sign-in callback counts only while a browser sign-in started
//   here waits for it, and only once; the account it names must be confirmed
//   by the user (`confirmAccount`) before the first sync sends anything.
// - Every change of the signed-in account is a new `session`: the sync
//   cycle (cycle-store.ts) follows it, and work started for an earlier one
//   stops.
// Outside the desktop shell (no bridge) the store stays signed out.
import { create } from 'zustand'
import { hasIpcBridge, listen, openUrl, type ShellEvent, type UnlistenFn } from '../shell/ipc'
import { DataApi } from '../shell/data/api'
import { carriesSecretsSafely } from '../shell/lib/secure-address'
import { serverRequest } from './server-request'
import { thrownMessageOr } from '../shell/lib/error-text'

/** The sync server used when none is stored (a build setting). */
export const DEFAULT_API_URL = (import.meta.env.VITE_SYNC_API_URL ?? '').trim() || 'https://sync.tavelin.app'
/** Stored addresses containing this host suffix are on the server's former host and move to the default. */
export const FORMER_HOST_SUFFIX = (import.meta.env.VITE_SYNC_FORMER_HOST_SUFFIX ?? '').trim() || '.tavelin-sync.workers.dev'

/** How long a browser sign-in waits for its callback link. */
export const BROWSER_SIGN_IN_TIMEOUT_MS = 300 * 1000
export const AUTH_CALLBACK = 'tavelin://auth/callback'
export const DEEP_LINK_EVENT = 'deep-link://new-url'

export interface SyncUser {
  name?: string
  email?: string
  [key: string]: unknown
}

/**
 * How the current session came about: "restored" (a stored token the
 * server confirmed at start-up), "signed-in" (a sign-in here), "offline" (a
 * stored token that could not be checked), "ended" (signed out), or "none".
 */
export type SessionStart = 'none' | 'restored' | 'signed-in' | 'offline' | 'ended'

export interface Session {
  /** Raised at every change of the signed-in account. */
  id: number
  start: SessionStart
  /** Why an "offline" session could not be checked, for the sync log. */
  reason?: string
}

export interface AccountFields {
  user: SyncUser | null
  token: string | null
  isAuthenticated: boolean
  /** A sign-in, sign-up or browser sign-in is under way. */
  isLoading: boolean
  /** Message of the last failed sign-in attempt. */
  error: string | null
  apiUrl: string | null
  /** A browser sign-in started here waits for its callback link. */
  awaitingBrowserSignIn: boolean
  /** The account a browser sign-in returned, shown to the user before anything syncs to it. */
  accountToConfirm: SyncUser | null
  session: Session
}

export interface AccountActions {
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
  /** Ends every timer and listener and restores the state of a fresh page. */
  reset: () => void
}

export type AccountState = AccountFields & AccountActions

export function initialAccountFields(): AccountFields {
  return {
    user: null,
    token: null,
    isAuthenticated: false,
    isLoading: false,
    error: null,
    apiUrl: null,
    awaitingBrowserSignIn: false,
    accountToConfirm: null,
    session: { id: 0, start: 'none' },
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

function fetchMe(base: string, token: string): Promise<Response> {
  return serverRequest(`${base}/api/auth/me`, 'GET', token)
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

export const useAccountStore = create<AccountState>()((set, get) => {
  // Handles that live outside the drawn state: they are no data to draw.
  let attempt: BrowserAttempt | null = null
  // The attempt whose callback token is being checked with the server.
  let checking: BrowserAttempt | null = null
  // The token of `accountToConfirm`, held apart until the user says yes.
  let tokenToConfirm: string | null = null

  const nextSession = (start: SessionStart): Session => ({ id: get().session.id + 1, start })

  const endAttempt = (a: BrowserAttempt | null) => {
    if (!a) return
    a.done = true
    if (a.timer !== null) clearTimeout(a.timer)
    a.timer = null
    if (a.unlisten) a.unlisten()
    a.unlisten = null
    if (attempt === a) attempt = null
  }

  /** Makes `user` and `token` the signed-in account; the cycle starts syncing. */
  const beginSession = (user: SyncUser | null, token: string) => {
    set({ user, token, isAuthenticated: true, isLoading: false, error: null, session: nextSession('signed-in') })
  }

  const credentialSignIn = async (path: string, body: Record<string, string>, fallback: string) => {
    const base = get().apiUrl ?? DEFAULT_API_URL
    set({ isLoading: true, error: null })
    try {
      if (!carriesSecretsSafely(base)) throw new Error(plainHttpRefusal(base))
      const res = await serverRequest(base + path, 'POST', null, JSON.stringify(body))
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
    ...initialAccountFields(),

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
      const started = get().session.id
      // A token that cannot be checked is kept: only the server's refusal
      // (401 or 403) ends a sign-in; anything else is being offline.
      const offline = (reason?: string) => {
        if (started !== get().session.id) return
        set({ token, isAuthenticated: false, session: { ...nextSession('offline'), reason } })
      }
      if (!carriesSecretsSafely(address)) {
        offline(plainHttpRefusal(address))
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
      if (started !== get().session.id) return
      if (res.ok) {
        set({ user, token, isAuthenticated: true, session: nextSession('restored') })
        return
      }
      if (res.status === 401 || res.status === 403) {
        try {
          await DataApi.sync.clearAuthToken()
        } catch {
          offline()
          return
        }
        if (started === get().session.id) set({ token: null, isAuthenticated: false })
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
      // The cycle stops at once (its timers first, a running cycle after its
      // current request), also when the token cannot be removed below.
      set({ session: nextSession('ended') })
      if (hasIpcBridge()) await DataApi.sync.clearAuthToken()
      set({ user: null, token: null, isAuthenticated: false, error: null })
    },

    setApiUrl: async (address) => {
      const url = stripTrailingSlashes(address)
      if (hasIpcBridge()) await DataApi.sync.setApiUrl(url)
      set({ apiUrl: url })
    },

    reset: () => {
      endAttempt(attempt)
      checking = null
      tokenToConfirm = null
      set({ ...initialAccountFields(), session: { id: get().session.id + 1, start: 'none' } })
    },
  }
})
