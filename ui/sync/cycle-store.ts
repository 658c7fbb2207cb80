// The sync cycle: pull what other devices sent and hand it to the back end,
// then push this device's pending operations; its timers, its log and the
// open conflicts.
//
// What the cycle promises:
// - It pulls before it pushes, so that a remote change of a row pending
//   here becomes a conflict instead of being overwritten by the push. A
//   pull or apply that fails does not hold the push back: the edits made
//   here still leave the device (a remote edit of the same row is then
//   decided by the back end's rule, the same on every device, instead of in
//   the conflict dialog here), and the cycle ends "Sync failed: …", never
//   "Sync complete".
// - Every request has deadlines (`syncDeadlines`): a server that stops
//   sending ends the cycle, and later cycles start as usual.
// - A push batch the server did not take is an error: the cycle ends
//   "Sync failed: …" and "Last synced" stays where it was.
// - Operation data never becomes page numbers: pull answers go to the back
//   end as the text received, push batches stay in the back end behind a
//   handle, so every digit of a stored JSON text survives, and the page
//   never parses a large pull answer on its thread.
// - Where the next pull starts is worked out here, on the server's clock
//   (see `ServerClock`), and stored by the back end only with a complete
//   apply.
// - The cycle takes the token, address and session once, when it starts; a
//   change of the account's session aborts the request in flight and ends
//   the cycle before anything else is sent or written.
// Outside the desktop shell (no bridge) every action does nothing.
import { create } from 'zustand'
import { hasIpcBridge } from '../shell/ipc'
import { DataApi } from '../shell/data/api'
import type { ApplyRemoteResult, ConflictResolution, SyncConflict } from '../shell/data/types'
import { carriesSecretsSafely } from '../shell/lib/secure-address'
import { useDataStore } from '../shell/stores/data-store'
import { plainHttpRefusal, useAccountStore, type Session } from './account-store'
import { RequestDeadline, serverRequest } from './server-request'
import { errorText } from '../shell/lib/error-text'
import { nextTask } from '../shell/lib/frames'

export const PERIODIC_SYNC_MS = 30_000
export const FIRST_SYNC_DELAY_MS = 1000
export const SYNC_LOG_LIMIT = 50
/** Push requests in flight at once. */
export const PUSH_IN_FLIGHT = 3
/** Pushed slices marked synced in one call. */
export const MARK_EVERY = 40
/** Characters of a pull answer handed to the back end per call once it is long. */
export const PULL_PART_CHARS = 1 << 20
/**
 * How far before the server's time of the last pull the next one starts,
 * once the server's clock is known: operations the server stamped just
 * before it chose the answer may still have been on their way into its
 * store.
 */
export const PULL_MARGIN_MS = 5_000
/**
 * How far back the next pull reaches while the server's clock is not known
 * (a server that does not let the page read its Date header): this
 * device's clock and the server's may differ by that much without an
 * operation being missed.
 */
export const PULL_LOOK_BACK_MS = 10 * 60_000
/** The two reaches in use (tests shorten them). */
export const pullReach = { marginMs: PULL_MARGIN_MS, lookBackMs: PULL_LOOK_BACK_MS }
/** A clock further than this from the server's is reported in the log. */
export const CLOCK_WARNING_MS = 2 * 60_000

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

/** The account's session changed while the cycle ran. */
class CycleEnded extends Error {}

const DECODE_SLICE_BYTES = 256 * 1024

/** Finds this device's own operations in the pull answer's text as it passes, pieces split anywhere. */
class OwnOperationFinder {
  found = false
  #tail = ''
  readonly #pattern: RegExp | null

  constructor(deviceId: string | null) {
    this.#pattern = deviceId ? new RegExp(`"clientId"\\s*:\\s*"${deviceId.replace(/[^0-9a-zA-Z-]/g, '')}"`) : null
  }

  see(text: string): void {
    if (this.found || !this.#pattern) return
    const joined = this.#tail + text
    if (this.#pattern.test(joined)) this.found = true
    this.#tail = joined.slice(-96)
  }
}

interface PullHandOver {
  deadline: RequestDeadline
  own: OwnOperationFinder
  apply: (how: { answer: string } | { pullId: string }) => Promise<ApplyRemoteResult>
}

/**
 * Hands the pull answer to the back end as the text received. A short one
 * goes in one call; a long one (a pull of tens of thousands of operations
 * is tens of megabytes) is read as it arrives and staged in parts of
 * PULL_PART_CHARS, so that the page never holds it as one text nor copies
 * it whole on its thread, then applied where it was staged. An answer given
 * up on (a deadline, an error, the session ended) is dropped from the stage.
 */
async function handOverPullAnswer(res: Response, h: PullHandOver): Promise<ApplyRemoteResult> {
  const reader = res.body?.getReader()
  if (!reader) {
    const text = await h.deadline.race(res.text())
    h.own.see(text)
    return h.apply({ answer: text })
  }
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
      const { done, value } = await h.deadline.race(reader.read())
      h.deadline.touch()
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
  try {
    for await (const text of texts()) {
      h.own.see(text)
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
    if (pullId === null) return await h.apply({ answer: pieces.join('') })
    stagePart()
    await staged
  } catch (reason) {
    void reader.cancel().catch(() => {})
    if (pullId !== null) {
      const id = pullId
      void staged
        .catch(() => {})
        .then(() => DataApi.sync.discardPulledAnswer(id))
        .catch(() => {})
    }
    throw reason
  }
  return h.apply({ pullId })
}

/**
 * What this device knows of the sync server's clock, which stamps the
 * operations it receives and reads `since`. A pull starts where the last
 * one was chosen on that clock, less PULL_MARGIN_MS, so a quiet cycle
 * re-reads nothing of what it applied, whatever other devices did before.
 *
 * - `offsetMs`: how far the server's clock runs ahead of this device's (a
 *   lower bound), from the Date header of the last answer; null while the
 *   server lets the page read none. Then the pull reaches back
 *   PULL_LOOK_BACK_MS instead, which costs what other devices sent in that
 *   time at every cycle.
 * - `lowerMs`: how much further back pulls start since this device found
 *   its own pushed operations missing from a pull (its position was ahead
 *   of the server's clock by more than it reached back).
 */
interface ServerClock {
  base: string
  offsetMs: number | null
  lowerMs: number
  /** The offset last reported in the log, so a lasting skew is said once. */
  reportedMinutes: number | null
}

/** The offset a Date header shows, as a lower bound: it is whole seconds, read once the headers arrived. */
function offsetFromDateHeader(res: Response, headersAt: number): number | null {
  const date = res.headers.get('Date')
  if (!date) return null
  const serverMs = Date.parse(date)
  return Number.isFinite(serverMs) ? serverMs - headersAt : null
}

function minutesText(ms: number): string {
  const minutes = Math.round(Math.abs(ms) / 60_000)
  return minutes === 1 ? '1 minute' : `${minutes} minutes`
}

/** What one cycle works with: taken when it starts, the same for all its steps. */
interface Cycle {
  token: string
  base: string
  session: number
  generation: number | undefined
  deviceId: string | null
  /** Aborted when the session changes: ends the request in flight. */
  signal: AbortSignal
  abort: () => void
}

interface PullOutcome {
  result: ApplyRemoteResult
  /** Operations of the answer that changed rows here. */
  changed: number
}

interface PushOutcome {
  batches: number
  /** Batches the server did not take (an error status, errors in its answer, no answer). */
  failed: number
  /** Operations the server took, as the back end marked them. */
  pushed: number
}

export const useCycleStore = create<CycleState>()((set, get) => {
  // Timer handles: no data to draw.
  let periodicTimer: ReturnType<typeof setInterval> | null = null
  let firstSyncTimer: ReturnType<typeof setTimeout> | null = null
  // What the session's account check found: the back end's session token
  // and this device's id (which a copied data directory renews).
  let sessionInfo: { session: number; generation: number | undefined; deviceId: string | null } | null = null
  let clock: ServerClock | null = null
  // Operations pushed since the last pull: the next pull must bring them
  // back, or its position was ahead of the server's clock.
  let pushedSincePull = 0
  // The cycle under way, and whether a cycle was asked for by a newer
  // session while it was ending.
  let running: Cycle | null = null
  let runAgain = false

  const log = (type: SyncLogEntry['type'], message: string) => {
    const entry: SyncLogEntry = { timestamp: Date.now(), type, message }
    set({ syncLog: [entry, ...get().syncLog].slice(0, SYNC_LOG_LIMIT) })
  }

  const account = () => useAccountStore.getState()

  const clearFirstSync = () => {
    if (firstSyncTimer !== null) clearTimeout(firstSyncTimer)
    firstSyncTimer = null
  }

  const clockOf = (base: string): ServerClock => {
    if (clock?.base !== base) {
      clock = { base, offsetMs: null, lowerMs: 0, reportedMinutes: null }
      pushedSincePull = 0
    }
    return clock
  }

  // Before a session's first cycle: is this the account the database
  // synced with? Another account gets every record of this device (they
  // would otherwise look synced with it and never reach it); the log says
  // so. A check that fails stops the session's syncing until the next one.
  const checkAccount = async (session: Session): Promise<boolean> => {
    const user = account().user
    const id = typeof user?.id === 'string' && user.id !== '' ? user.id : typeof user?.email === 'string' ? user.email : ''
    if (!hasIpcBridge()) return true
    try {
      let generation: number | undefined
      if (id) {
        const answer = await DataApi.sync.beginAccountSync(id)
        if (session.id !== account().session.id) return false
        if (answer.switched) {
          log('warning', `Signed in to another account than this device synced with: all ${answer.pending} records of this device will be sent to it`)
        }
        if (answer.deviceRenewed) log('info', "This computer's data was copied from another: it now syncs as a device of its own")
        generation = typeof answer.generation === 'number' ? answer.generation : undefined
      }
      const deviceId = await DataApi.sync.getDeviceId().catch(() => null)
      if (session.id !== account().session.id) return false
      sessionInfo = { session: session.id, generation, deviceId }
      pushedSincePull = 0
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

  /** Throws CycleEnded once the session changed; says so in the log once. */
  const checkSession = (c: Cycle) => {
    if (c.session === account().session.id) return
    c.abort()
    throw new CycleEnded()
  }

  /** One request with deadlines; the answer's body is read by the caller under the same deadline. */
  const request = async (c: Cycle, path: string, body: string): Promise<{ res: Response; deadline: RequestDeadline; sentAt: number; headersAt: number }> => {
    const deadline = new RequestDeadline(c.signal)
    const sentAt = Date.now()
    try {
      const res = await serverRequest(`${c.base}${path}`, 'POST', c.token, body, deadline.signal)
      const headersAt = Date.now()
      deadline.touch()
      return { res, deadline, sentAt, headersAt }
    } catch (reason) {
      deadline.end()
      checkSession(c)
      throw deadline.error(reason)
    }
  }

  /** Sends one pull from `since` (epoch ms on the server's clock, null for everything) and applies its answer. */
  const pullOnce = async (c: Cycle, since: number | null) => {
    const server = clockOf(c.base)
    const body = JSON.stringify(since === null ? {} : { since: new Date(since).toISOString() })
    const { res, deadline, sentAt, headersAt } = await request(c, '/api/sync/pull', body)
    try {
      checkSession(c)
      if (!res.ok) throw new Error(`Pull failed: HTTP ${res.status}`)
      const offset = offsetFromDateHeader(res, headersAt)
      if (offset !== null) server.offsetMs = offset
      // Where the next pull starts: where this one was chosen, on the
      // server's clock, as far as it is known.
      const nextSince =
        (server.offsetMs !== null ? sentAt + server.offsetMs - pullReach.marginMs : sentAt - pullReach.lookBackMs) - server.lowerMs
      const own = new OwnOperationFinder(c.deviceId)
      const result = await handOverPullAnswer(res, {
        deadline,
        own,
        apply: (answer) => {
          checkSession(c)
          const how = { generation: c.generation, nextSince }
          return 'answer' in answer
            ? DataApi.sync.applyPulledAnswer(answer.answer, sentAt, how)
            : DataApi.sync.applyStagedAnswer(answer.pullId, sentAt, how)
        },
      })
      checkSession(c)
      const ownFound = typeof result?.ownCount === 'number' ? result.ownCount > 0 : own.found
      return { result, ownFound }
    } catch (reason) {
      checkSession(c)
      throw deadline.error(reason)
    } finally {
      deadline.end()
    }
  }

  /**
   * The pull step: pulls from the stored position and applies the answer.
   * When operations pushed from here since the last pull do not come back,
   * the position was ahead of the server's clock (this device's clock runs
   * ahead): the pull is sent again from further back, then from the start.
   */
  const pullStep = async (c: Cycle): Promise<PullOutcome> => {
    log('info', 'Pulling remote changes...')
    const sinceText = await DataApi.sync.getPullSince()
    checkSession(c)
    const stored = sinceText === null ? null : Date.parse(sinceText)
    let since = stored !== null && Number.isFinite(stored) ? stored : null
    const server = clockOf(c.base)
    const expected = pushedSincePull
    let changed = 0
    for (let attempt = 0; ; attempt++) {
      const { result, ownFound } = await pullOnce(c, since)
      changed += result?.changedCount ?? result?.appliedCount ?? 0
      const failed = (result?.errors ?? []).length > 0 || result?.complete === false
      if (failed || expected === 0 || ownFound || since === null) {
        if (!failed && expected > 0 && !ownFound) {
          log('warning', `None of the ${expected} changes sent from here came back from the sync server`)
        }
        pushedSincePull = 0
        return { result, changed }
      }
      const step = attempt === 0 ? pullReach.lookBackMs : 6 * pullReach.lookBackMs
      server.lowerMs += step
      log('warning', `Changes sent from here did not come back: this device's clock seems to be more than ${minutesText(server.lowerMs)} ahead of the sync server's; pulling from further back`)
      since = attempt < 2 ? since - step : null
    }
  }

  /** Reports what the apply said: its errors (a failure of the cycle), conflicts, waiting operations. */
  const takeApplied = (outcome: PullOutcome): { failure: string | null; incomplete: string | null } => {
    const { result } = outcome
    const applyErrors = result?.errors ?? []
    for (const e of applyErrors) log('error', `Apply error: ${e}`)
    // A newer version's kinds of change are passed over, not a failure.
    for (const text of result?.skipped ?? []) log('warning', `Passed over a change this version cannot apply: ${text}`)
    const conflicts = result?.conflicts ?? []
    if (conflicts.length > 0) set({ conflicts: [...get().conflicts, ...conflicts] })
    // What arrived is shown at once, not after the next start. Only a
    // changed row reloads the lists: a pull that brings back what this
    // device pushed changes nothing.
    if (outcome.changed > 0) showArrivedRecords()
    let failure: string | null = null
    if (applyErrors.length > 0) {
      // A long pull is applied in chunks: those before the failure stay.
      const kept = result?.appliedCount ?? 0
      const what = applyErrors.length === 1 ? 'One error' : `${applyErrors.length} errors`
      failure =
        kept > 0
          ? `${what} applying the pulled changes; ${kept} of them before it were kept, the rest is pulled again`
          : `${what} applying the pulled changes; nothing of them was applied`
    }
    const held = result?.heldCount ?? 0
    let incomplete: string | null = null
    if (held > 0) {
      incomplete = `${held} pulled ${held === 1 ? 'change waits' : 'changes wait'} for records that have not arrived yet`
      log('warning', incomplete)
    }
    return { failure, incomplete }
  }

  /** The clock check: a device whose clock is far from the server's says so, once for each new size of the gap. */
  const reportClock = (c: Cycle) => {
    const server = clockOf(c.base)
    if (server.offsetMs === null || Math.abs(server.offsetMs) < CLOCK_WARNING_MS) {
      server.reportedMinutes = null
      return
    }
    const minutes = Math.round(server.offsetMs / 60_000)
    if (server.reportedMinutes === minutes) return
    server.reportedMinutes = minutes
    const way = server.offsetMs > 0 ? 'behind' : 'ahead of'
    log(
      'warning',
      `This device's clock is ${minutesText(server.offsetMs)} ${way} the sync server's: edits of one record made here and on another device are ordered by their clocks; set this computer's clock right`,
    )
  }

  /**
   * The mark step: marks the batches the server took, in calls of up to
   * MARK_EVERY, one after another while later batches are pushed. A batch
   * taken but not yet marked when the program stops is pushed again, which
   * the other devices skip as seen.
   */
  const marker = (c: Cycle, handle: string | null | undefined, bodies: string[]) => {
    let taken: number[] = []
    let marking: Promise<void> = Promise.resolve()
    let failed = 0
    let pushed = 0
    const flush = () => {
      const batches = taken
      taken = []
      if (batches.length === 0) return
      marking = marking.then(async () => {
        try {
          checkSession(c)
          if (handle) await DataApi.sync.markPushedByHandle(handle, batches, c.generation)
          else if (batches.length === 1) await DataApi.sync.markPushedBatch(bodies[batches[0] - 1])
          else await DataApi.sync.markPushedBatches(batches.map((b) => bodies[b - 1]))
          pushed += batches.length
        } catch (reason) {
          if (reason instanceof CycleEnded || c.session !== account().session.id) return
          failed += batches.length
          for (const b of batches) log('error', `Batch ${b} failed: ${errorText(reason)}`)
        }
      })
    }
    return {
      take: (b: number) => {
        taken.push(b)
        if (taken.length >= MARK_EVERY) flush()
      },
      /** Marks what is left; answers how many batches could not be marked and how many were. */
      finish: async () => {
        flush()
        await marking
        return { failed, pushed }
      },
    }
  }

  /**
   * The push step: sends the pending operations in batches, the first
   * alone, then PUSH_IN_FLIGHT at once (each request's own round trip
   * through the web view, not the server, would set the pace one at a
   * time). Their order on the server does not matter: a device that pulls a
   * child before its parent keeps it until the parent arrives.
   */
  const pushStep = async (c: Cycle): Promise<PushOutcome> => {
    const { count, batches, handle } = await DataApi.sync.getPushBatches(c.generation)
    checkSession(c)
    if (count === 0) {
      log('info', 'No pending changes to push')
      return { batches: 0, failed: 0, pushed: 0 }
    }
    log('info', `Pushing ${count} changes in ${batches.length} batches`)
    let applied = 0
    let errors = 0
    let failed = 0
    const marks = marker(c, handle, batches)
    const pushBatch = async (b: number) => {
      let deadline: RequestDeadline | null = null
      try {
        const sent = await request(c, '/api/sync/push', batches[b - 1])
        deadline = sent.deadline
        checkSession(c)
        if (!sent.res.ok) {
          log('error', `Batch ${b} HTTP ${sent.res.status}`)
          failed++
          errors++
          return
        }
        const answer = (await deadline.race(sent.res.json())) as { appliedCount?: unknown; errors?: unknown } | null
        checkSession(c)
        if (answer === null || typeof answer !== 'object') throw new Error('the answer is no push answer')
        const n = Number(answer.appliedCount)
        applied += Number.isFinite(n) ? n : 0
        const pushErrors = Array.isArray(answer.errors) ? answer.errors : []
        if (pushErrors.length === 0) {
          marks.take(b)
        } else {
          failed++
          errors += pushErrors.length
          for (const e of pushErrors) log('error', `Push error: ${typeof e === 'string' ? e : JSON.stringify(e)}`)
        }
      } catch (reason) {
        if (reason instanceof CycleEnded) throw reason
        checkSession(c)
        failed++
        errors++
        log('error', `Batch ${b} failed: ${errorText(deadline ? deadline.error(reason) : reason)}`)
      } finally {
        deadline?.end()
      }
    }
    await pushBatch(1)
    let next = 2
    const sender = async () => {
      while (next <= batches.length) await pushBatch(next++)
    }
    const senders = Array.from({ length: Math.min(PUSH_IN_FLIGHT, batches.length - 1) }, sender)
    // Every sender ends before the cycle does, also when one of them found
    // the session ended.
    const settled = await Promise.allSettled(senders)
    const ended = settled.find((s) => s.status === 'rejected')
    if (ended) throw (ended as PromiseRejectedResult).reason
    const marked = await marks.finish()
    checkSession(c)
    if (handle) void DataApi.sync.releasePushBatches(handle).catch(() => {})
    failed += marked.failed
    errors += marked.failed
    log(errors > 0 ? 'warning' : 'info', `Push complete: ${applied} applied, ${errors} errors`)
    return { batches: batches.length, failed, pushed: marked.pushed }
  }

  /** Starts a cycle when one may start: the session's token, address and signal. */
  const beginCycle = (): Cycle | null => {
    const start = account()
    if (!start.token || !start.apiUrl || !hasIpcBridge()) return null
    if (get().syncStatus === 'syncing') {
      // A cycle of an earlier session is still ending (an apply the back
      // end finishes on its own): this session's cycle follows it.
      if (running !== null && running.session !== start.session.id) runAgain = true
      return null
    }
    const controller = new AbortController()
    const info = sessionInfo?.session === start.session.id ? sessionInfo : null
    running = {
      token: start.token,
      base: start.apiUrl,
      session: start.session.id,
      generation: info?.generation,
      deviceId: info?.deviceId ?? null,
      signal: controller.signal,
      abort: () => controller.abort(),
    }
    return running
  }

  /** The session changed: the cycle under way stops at its request in flight. */
  const stopRunning = (session: Session) => {
    if (running !== null && running.session !== session.id) running.abort()
  }

  const endCycle = (c: Cycle) => {
    if (running === c) running = null
    if (!runAgain) return
    runAgain = false
    if (account().isAuthenticated) void get().syncNow()
  }

  const refreshStatus = async (keepLastSynced: boolean) => {
    if (!hasIpcBridge()) return
    const started = account().session.id
    try {
      const status = await DataApi.sync.getStatus()
      if (started !== account().session.id) return
      if (keepLastSynced) {
        set({ pendingChanges: status.pendingCount })
        return
      }
      const last = status.lastSyncedAt ? Number.parseInt(status.lastSyncedAt, 10) : NaN
      set({ pendingChanges: status.pendingCount, lastSyncedAt: Number.isFinite(last) ? last : null })
    } catch {
      // The figures stay as they were until the next refresh.
    }
  }

  return {
    ...initialCycleFields(),

    syncNow: async () => {
      const c = beginCycle()
      if (!c) return
      set({ syncStatus: 'syncing' })
      log('info', 'Starting sync...')
      try {
        if (!carriesSecretsSafely(c.base)) throw new Error(plainHttpRefusal(c.base))
        let failure: string | null = null
        let incomplete: string | null = null
        try {
          const applied = takeApplied(await pullStep(c))
          failure = applied.failure
          incomplete = applied.incomplete
        } catch (reason) {
          if (reason instanceof CycleEnded) throw reason
          failure = errorText(reason)
        }
        reportClock(c)
        const pushed = await pushStep(c)
        pushedSincePull += pushed.pushed
        if (failure === null && pushed.failed > 0) {
          failure =
            pushed.failed === pushed.batches
              ? `the server took none of the ${pushed.batches} push batches`
              : `the server did not take ${pushed.failed} of the ${pushed.batches} push batches`
        }
        if (failure !== null) {
          log('error', `Sync failed: ${failure}`)
          set({ syncStatus: 'error' })
          void refreshStatus(true)
        } else if (incomplete !== null) {
          log('error', `Sync incomplete: ${incomplete}`)
          set({ syncStatus: 'error' })
          void refreshStatus(true)
        } else {
          log('info', 'Sync complete')
          set({ syncStatus: 'idle', lastSyncedAt: Date.now() })
          // The time of the last sync is stored only for a completed cycle
          // (an empty mark stores it), so a failed one never moves it.
          void DataApi.sync
            .markSynced([])
            .catch(() => {})
            .then(() => get().refreshSyncStatus())
        }
      } catch (reason) {
        if (reason instanceof CycleEnded || c.session !== account().session.id) {
          log('info', 'Sync stopped: signed out')
          if (get().syncStatus === 'syncing') set({ syncStatus: 'idle' })
          return
        }
        log('error', `Sync failed: ${errorText(reason)}`)
        set({ syncStatus: 'error' })
        void refreshStatus(true)
      } finally {
        endCycle(c)
      }
    },

    refreshSyncStatus: () => refreshStatus(false),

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
      stopRunning(session)
      switch (session.start) {
        case 'signed-in':
        case 'restored':
          get().startPeriodicSync()
          void get().refreshSyncStatus()
          // Conflicts of earlier runs hold their rows back from every push
          // until they are resolved, so they must be on screen after any
          // sign-in, not only a restored one.
          void get().refreshConflicts()
          clearFirstSync()
          if (session.start === 'signed-in') {
            void checkAccount(session).then((ok) => {
              if (ok) void get().syncNow()
            })
            return
          }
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
          sessionInfo = null
          set({ syncStatus: 'idle', pendingChanges: 0, lastSyncedAt: null })
          return
        case 'none':
          return
      }
    },

    reset: () => {
      get().stopPeriodicSync()
      clearFirstSync()
      sessionInfo = null
      clock = null
      pushedSincePull = 0
      running?.abort()
      running = null
      runAgain = false
      set(initialCycleFields())
    },
  }
})

// The cycle follows the account's sessions.
useAccountStore.subscribe((state, previous) => {
  if (state.session.id !== previous.session.id) useCycleStore.getState().followSession(state.session)
})
