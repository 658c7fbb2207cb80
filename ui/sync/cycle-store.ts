// The sync cycle: pull what other devices sent and hand it to the back end,
// then push this device's pending operations; its timers, its log and the
// open conflicts.
//
// What the cycle promises:
// - It pulls before it pushes, so that a remote change of a row pending
//   here becomes a conflict instead of being overwritten by the push; a
//   cycle whose pull or apply fails pushes nothing and ends in "error",
//   never in "Sync complete".
// - Operation data never becomes page numbers: pull answers go to the back
//   end as the text received, push bodies come from it as text
//   (`get_push_batches`), so every digit of a stored JSON text survives,
//   and the page never parses a large pull answer on its thread.
// - Where the next pull starts is the back end's (`get_pull_since`), moved
//   only with an applied batch.
// - The cycle takes the token and address once, when it starts; a change of
//   the account's session ends it after the request in flight, before
//   anything else is sent or written.
// Outside the desktop shell (no bridge) every action does nothing.
import { create } from 'zustand'
import { hasIpcBridge } from '../shell/ipc'
import { DataApi } from '../shell/data/api'
import type { ConflictResolution, SyncConflict } from '../shell/data/types'
import { carriesSecretsSafely } from '../shell/lib/secure-address'
import { useDataStore } from '../shell/stores/data-store'
import { plainHttpRefusal, useAccountStore, type Session } from './account-store'
import { serverRequest } from './server-request'
import { errorText } from '../shell/lib/error-text'

export const PUSH_BATCH_SIZE = 25
export const PERIODIC_SYNC_MS = 30_000
export const FIRST_SYNC_DELAY_MS = 1000
export const SYNC_LOG_LIMIT = 50
/** Push requests in flight at once. */
export const PUSH_IN_FLIGHT = 3
/** Pushed slices marked synced in one call. */
export const MARK_EVERY = 40
/** Characters of a pull answer handed to the back end per call once it is long. */
export const PULL_PART_CHARS = 1 << 20

export type SyncStatusName = 'idle' | 'syncing' | 'error' | 'offline'

export interface SyncLogEntry {
  /** Epoch milliseconds when the entry was added. */
  timestamp: number
  type: 'info' | 'warning' | 'error'
  message: string
}

export interface CycleFields {
  syncStatus: SyncStatusName
  pendingChanges: number
  lastSyncedAt: number | null
  conflicts: SyncConflict[]
  /** Newest first, at most `SYNC_LOG_LIMIT`. */
  syncLog: SyncLogEntry[]
}

export interface CycleActions {
  syncNow: () => Promise<void>
  refreshSyncStatus: () => Promise<void>
  startPeriodicSync: () => void
  stopPeriodicSync: () => void
  resolveConflict: (conflictId: string, resolution: ConflictResolution) => Promise<void>
  refreshConflicts: () => Promise<void>
  /** Follows a new session of the account: starts, resumes or stops syncing. */
  followSession: (session: Session) => void
  /** Ends every timer and restores the state of a fresh page. */
  reset: () => void
}

export type CycleState = CycleFields & CycleActions

export function initialCycleFields(): CycleFields {
  return { syncStatus: 'idle', pendingChanges: 0, lastSyncedAt: null, conflicts: [], syncLog: [] }
}

class CycleFailure extends Error {}

const DECODE_SLICE_BYTES = 256 * 1024

/** Resolves in a later task of the page, after the window may have drawn. */
function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel()
    channel.port1.onmessage = () => {
      channel.port1.close()
      resolve()
    }
    channel.port2.postMessage(null)
  })
}

/**
 * Hands the pull answer to the back end as the text received. A short one
 * goes in one call; a long one (a pull of tens of thousands of operations
 * is tens of megabytes) is read as it arrives and staged in parts of
 * PULL_PART_CHARS, so that the page never holds it as one text nor copies
 * it whole on its thread, then applied where it was staged.
 */
async function handOverPullAnswer(res: Response, pulledAt: number) {
  const reader = res.body?.getReader()
  if (!reader) return DataApi.sync.applyPulledAnswer(await res.text(), pulledAt)
  const decoder = new TextDecoder()
  // The text of the part being gathered, in the pieces it arrived in: one
  // growing text would be copied whole again at every cut.
  const pieces: string[] = []
  let size = 0
  let pullId: string | null = null
  // Parts go one after another (their order is the answer's), while the
  // next part is read.
  let staged: Promise<unknown> = Promise.resolve()
  const stagePart = () => {
    if (size === 0) return
    const part = pieces.join('')
    pieces.length = 0
    size = 0
    pullId ??= crypto.randomUUID()
    const id = pullId
    staged = staged.then(() => DataApi.sync.stagePulledPart(id, part))
    // Seen by the await below; not reported twice meanwhile.
    staged.catch(() => {})
  }
  // The web view hands over what has arrived in one piece, megabytes when
  // the page was busy: decoded in slices, with the window's turn to draw
  // between them.
  let slice = 0
  let since = performance.now()
  const texts = async function* (): AsyncGenerator<string> {
    for (;;) {
      const { done, value } = await reader.read()
      if (done) {
        yield decoder.decode()
        return
      }
      for (let at = 0; at < value.length; at += DECODE_SLICE_BYTES) {
        yield decoder.decode(value.subarray(at, at + DECODE_SLICE_BYTES), { stream: true })
        if (++slice % 4 === 0 && performance.now() - since > 8) {
          await nextTask()
          since = performance.now()
        }
      }
    }
  }
  for await (const text of texts()) {
    let chunk = text
    while (chunk.length > 0) {
      const room = PULL_PART_CHARS - size
      if (chunk.length < room) {
        pieces.push(chunk)
        size += chunk.length
        break
      }
      // A part never ends inside a surrogate pair: each must be whole text.
      const high = chunk.charCodeAt(room - 1)
      const cut = high >= 0xd800 && high <= 0xdbff ? room - 1 : room
      if (cut > 0) {
        pieces.push(chunk.slice(0, cut))
        size += cut
        chunk = chunk.slice(cut)
      }
      stagePart()
    }
  }
  if (pullId === null) return DataApi.sync.applyPulledAnswer(pieces.join(''), pulledAt)
  stagePart()
  await staged
  return DataApi.sync.applyStagedAnswer(pullId, pulledAt)
}

export const useCycleStore = create<CycleState>()((set, get) => {
  // Timer handles: no data to draw.
  let periodicTimer: ReturnType<typeof setInterval> | null = null
  let firstSyncTimer: ReturnType<typeof setTimeout> | null = null

  const log = (type: SyncLogEntry['type'], message: string) => {
    const entry: SyncLogEntry = { timestamp: Date.now(), type, message }
    set({ syncLog: [entry, ...get().syncLog].slice(0, SYNC_LOG_LIMIT) })
  }

  const account = () => useAccountStore.getState()

  const clearFirstSync = () => {
    if (firstSyncTimer !== null) clearTimeout(firstSyncTimer)
    firstSyncTimer = null
  }

  // Before a session's first cycle: is this the account the database
  // synced with? Another account gets every record of this device (they
  // would otherwise look synced with it and never reach it); the log says
  // so. A check that fails stops the session's syncing until the next one.
  const checkAccount = async (session: Session): Promise<boolean> => {
    const user = account().user
    const id = typeof user?.id === 'string' && user.id !== '' ? user.id : typeof user?.email === 'string' ? user.email : ''
    if (!id || !hasIpcBridge()) return true
    try {
      const answer = await DataApi.sync.beginAccountSync(id)
      if (session.id !== account().session.id) return false
      if (answer.switched) {
        log('warning', `Signed in to another account than this device synced with: all ${answer.pending} records of this device will be sent to it`)
      }
      return true
    } catch (reason) {
      if (session.id !== account().session.id) return false
      log('error', `Sync failed: the account could not be checked: ${errorText(reason)}`)
      set({ syncStatus: 'error' })
      return false
    }
  }

  const showArrivedRecords = () => {
    const data = useDataStore.getState()
    for (const refresh of [data.refreshWorkspaces, data.refreshCollections, data.refreshRequests, data.refreshEnvironments]) {
      refresh().catch((reason: unknown) => log('warning', `Showing the synced records failed: ${errorText(reason)}`))
    }
  }

  return {
    ...initialCycleFields(),

    syncNow: async () => {
      const start = account()
      if (!start.token || !start.apiUrl || get().syncStatus === 'syncing' || !hasIpcBridge()) return
      const token = start.token
      const base = start.apiUrl
      const cycle = start.session.id
      set({ syncStatus: 'syncing' })
      log('info', 'Starting sync...')
      // After every request: was the account signed out meanwhile?
      const ended = () => {
        if (cycle === account().session.id) return false
        log('info', 'Sync stopped: signed out')
        return true
      }
      let incomplete: string | null = null
      try {
        if (!carriesSecretsSafely(base)) throw new Error(plainHttpRefusal(base))

        log('info', 'Pulling remote changes...')
        const since = await DataApi.sync.getPullSince()
        if (ended()) return
        const pulledAt = Date.now()
        const res = await serverRequest(`${base}/api/sync/pull`, 'POST', token, JSON.stringify(since === null ? {} : { since }))
        if (ended()) return
        if (!res.ok) throw new CycleFailure(`Pull failed: HTTP ${res.status}`)
        const result = await handOverPullAnswer(res, pulledAt)
        if (ended()) return
        const applyErrors = result?.errors ?? []
        for (const e of applyErrors) log('error', `Apply error: ${e}`)
        const conflicts = result?.conflicts ?? []
        if (conflicts.length > 0) set({ conflicts: [...get().conflicts, ...conflicts] })
        if (applyErrors.length > 0) {
          // A long pull is applied in chunks: those before the failure stay.
          const kept = result?.changedCount ?? 0
          const what = applyErrors.length === 1 ? 'One error' : `${applyErrors.length} errors`
          throw new CycleFailure(
            kept > 0
              ? `${what} applying the pulled changes; ${kept} changed records before it were kept, the rest is pulled again`
              : `${what} applying the pulled changes; nothing of them was applied`,
          )
        }
        // What arrived is shown at once, not after the next start. Only a
        // changed row reloads the lists: a pull that brings back what this
        // device pushed (the overlap of the pull position) changes nothing.
        if ((result?.changedCount ?? result?.appliedCount ?? 0) > 0) showArrivedRecords()
        const held = result?.heldCount ?? 0
        if (held > 0) {
          incomplete = `${held} pulled ${held === 1 ? 'change waits' : 'changes wait'} for records that have not arrived yet`
          log('warning', incomplete)
        }

        const { count, batches } = await DataApi.sync.getPushBatches()
        if (ended()) return
        if (count === 0) {
          log('info', 'No pending changes to push')
        } else {
          log('info', `Pushing ${count} changes in ${batches.length} batches`)
          let applied = 0
          let errors = 0
          // Slices the server took, marked together: one round trip and
          // one commit for up to MARK_EVERY slices instead of one each. A
          // slice taken but not yet marked when the program stops is
          // pushed again, which the other devices skip as seen.
          let taken: { b: number; body: string }[] = []
          // Marks go one after another while the next slices are pushed;
          // the cycle ends once the last of them is written.
          let marking: Promise<void> = Promise.resolve()
          const markTaken = () => {
            const slices = taken
            taken = []
            if (slices.length === 0) return
            marking = marking.then(async () => {
              try {
                if (slices.length === 1) await DataApi.sync.markPushedBatch(slices[0].body)
                else await DataApi.sync.markPushedBatches(slices.map((t) => t.body))
              } catch (reason) {
                if (cycle === account().session.id) {
                  for (const t of slices) log('error', `Batch ${t.b} failed: ${errorText(reason)}`)
                }
              }
            })
          }
          // One slice: false when the cycle must end (signed out meanwhile).
          const pushSlice = async (b: number): Promise<boolean> => {
            const body = batches[b - 1]
            try {
              const pushed = await serverRequest(`${base}/api/sync/push`, 'POST', token, body)
              if (ended()) return false
              if (!pushed.ok) {
                log('error', `Batch ${b} HTTP ${pushed.status}`)
                return true
              }
              const answer = (await pushed.json()) as { appliedCount?: unknown; errors?: unknown } | null
              if (ended()) return false
              const n = Number(answer?.appliedCount)
              applied += Number.isFinite(n) ? n : 0
              const pushErrors = Array.isArray(answer?.errors) ? answer.errors : []
              if (pushErrors.length === 0) {
                taken.push({ b, body })
                if (taken.length >= MARK_EVERY) markTaken()
              } else {
                errors += pushErrors.length
                for (const h of pushErrors) log('error', `Push error: ${typeof h === 'string' ? h : JSON.stringify(h)}`)
              }
            } catch (reason) {
              if (ended()) return false
              log('error', `Batch ${b} failed: ${errorText(reason)}`)
            }
            return true
          }
          // The first slice goes alone; once the server has answered it, a
          // few go in flight at once: each request's own round trip through
          // the web view, not the server, would set the pace one at a time.
          // Their order on the server does not matter: a device that pulls
          // a child before its parent keeps it until the parent arrives.
          if (!(await pushSlice(1))) return
          let nextSlice = 2
          let stopped = false
          const sender = async () => {
            while (!stopped && nextSlice <= batches.length) {
              if (!(await pushSlice(nextSlice++))) stopped = true
            }
          }
          await Promise.all(Array.from({ length: Math.min(PUSH_IN_FLIGHT, batches.length - 1) }, sender))
          if (stopped) return
          markTaken()
          await marking
          if (ended()) return
          log(errors > 0 ? 'warning' : 'info', `Push complete: ${applied} applied, ${errors} errors`)
        }

        if (incomplete !== null) {
          log('error', `Sync incomplete: ${incomplete}`)
          set({ syncStatus: 'error' })
        } else {
          log('info', 'Sync complete')
          set({ syncStatus: 'idle', lastSyncedAt: Date.now() })
        }
        void get().refreshSyncStatus()
      } catch (reason) {
        if (ended()) return
        log('error', `Sync failed: ${errorText(reason)}`)
        set({ syncStatus: 'error' })
        void get().refreshSyncStatus()
      }
    },

    refreshSyncStatus: async () => {
      if (!hasIpcBridge()) return
      const started = account().session.id
      try {
        const status = await DataApi.sync.getStatus()
        if (started !== account().session.id) return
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
        if (account().isAuthenticated && s.syncStatus !== 'syncing' && s.pendingChanges > 0) void s.syncNow()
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

    followSession: (session) => {
      switch (session.start) {
        case 'signed-in':
          get().startPeriodicSync()
          void checkAccount(session).then((ok) => {
            if (ok) void get().syncNow()
          })
          return
        case 'restored':
          get().startPeriodicSync()
          void get().refreshSyncStatus()
          // Conflicts of earlier runs hold their rows back from every push
          // until they are resolved, so they must be on screen.
          void get().refreshConflicts()
          clearFirstSync()
          firstSyncTimer = setTimeout(() => {
            firstSyncTimer = null
            void checkAccount(session).then((ok) => {
              if (ok) void get().syncNow()
            })
          }, FIRST_SYNC_DELAY_MS)
          return
        case 'offline':
          if (session.reason) log('warning', session.reason)
          set({ syncStatus: 'offline' })
          return
        case 'ended':
          get().stopPeriodicSync()
          clearFirstSync()
          set({ syncStatus: 'idle', pendingChanges: 0, lastSyncedAt: null })
          return
        case 'none':
          return
      }
    },

    reset: () => {
      get().stopPeriodicSync()
      clearFirstSync()
      set(initialCycleFields())
    },
  }
})

// The cycle follows the account's sessions.
useAccountStore.subscribe((state, previous) => {
  if (state.session.id !== previous.session.id) useCycleStore.getState().followSession(state.session)
})
