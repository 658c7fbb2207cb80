// One device for the randomised sync test: the interface's own sync client
// (ui/sync, built for Node by tests/sync/vite.device.config.mjs) on a
// bridge that runs every command through `tavelin-cmd --serve` on the
// device's data directory, against a sync server.
//
//   node device.mjs TAVELIN_CMD DATA_DIR SERVER EMAIL PASSWORD [CLOCK_OFFSET_MS]
//
// Reads one JSON command a line on standard input and answers each with one
// JSON line on standard output:
//   {"op": "sync"}     one cycle: {last, status, pending, conflicts}
//   {"op": "resolve"}  resolves every open conflict, each a random way: {resolved}
//   {"op": "stop"}     ends the process
// Started on a data directory that holds a token, it restores the session
// as the window does at start-up; otherwise it signs in.
import { spawn } from 'node:child_process'
import { existsSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { createInterface } from 'node:readline'

const [tavelinCmd, dataDir, server, email, password, clockOffset] = process.argv.slice(2)

// This device's clock, as the page reads it.
const offset = Number(clockOffset ?? 0)
if (offset !== 0) {
  const realNow = Date.now
  Date.now = () => realNow() + offset
}

const tokenFile = join(dataDir, 'test-token')

// The back end: one tavelin-cmd on the data directory for the device's
// life, so that what it keeps between calls (a staged pull answer, kept
// push batches, the sync session) lasts as in the window.
const backEnd = spawn(tavelinCmd, ['--data-dir', dataDir, '--serve'], { stdio: ['pipe', 'pipe', 'inherit'] })
backEnd.on('exit', (code) => {
  process.stderr.write(`the back end ended (${code})\n`)
  process.exit(1)
})
const waiting = new Map<string, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>()
let nextId = 0
createInterface({ input: backEnd.stdout! }).on('line', (line) => {
  const answer = JSON.parse(line) as { id: string; ok: boolean; value?: unknown; error?: string }
  const w = waiting.get(answer.id)
  waiting.delete(answer.id)
  if (answer.ok) w?.resolve(answer.value)
  else w?.reject(answer.error)
})

const trace = (text: string) => process.stderr.write(`${new Date().toISOString()} ${text}\n`)

function runCommand(cmd: string, args: string): Promise<unknown> {
  const id = String(++nextId)
  trace(`> ${id} ${cmd} ${args.length}`)
  return new Promise((resolve, reject) => {
    waiting.set(id, {
      resolve: (v) => {
        trace(`< ${id}`)
        resolve(v)
      },
      reject: (e) => {
        trace(`< ${id} failed: ${String(e).slice(0, 200)}`)
        reject(e)
      },
    })
    backEnd.stdin!.write(`${id}\t${cmd}\t${args}\n`)
  })
}

async function invoke(cmd: string, args: unknown, options: { jsonText?: boolean } = {}): Promise<unknown> {
  const text = options.jsonText ? Buffer.from(args as Uint8Array).toString('utf8') : JSON.stringify(args ?? {})
  // The sign-in token: a file of the device, standing in for the keyring.
  switch (cmd) {
    case 'get_auth_token':
      return existsSync(tokenFile) ? readFileSync(tokenFile, 'utf8') || null : null
    case 'set_auth_token':
      writeFileSync(tokenFile, (JSON.parse(text) as { token: string }).token)
      return null
    case 'clear_auth_token':
      writeFileSync(tokenFile, '')
      return null
  }
  if (cmd.startsWith('plugin:')) throw `Command ${cmd} not found`
  return runCommand(cmd, text)
}

const g = globalThis as unknown as Record<string, unknown>
g.window = globalThis
const realFetch = globalThis.fetch
g.fetch = async (url: string, init: RequestInit) => {
  trace(`fetch ${url}`)
  try {
    const res = await realFetch(url, init)
    trace(`fetch answered ${res.status} ${url}`)
    return res
  } catch (e) {
    trace(`fetch failed ${url}: ${String(e)}`)
    throw e
  }
}
g.__TAVELIN_IPC__ = {
  invoke,
  channelPrefix: '__CHANNEL__:',
  registerChannel: () => 0,
  unregisterChannel: () => {},
  hasChannel: () => false,
}
const memory = new Map<string, string>()
g.localStorage = {
  getItem: (k: string) => memory.get(k) ?? null,
  setItem: (k: string, v: string) => void memory.set(k, String(v)),
  removeItem: (k: string) => void memory.delete(k),
  clear: () => memory.clear(),
  key: (i: number) => [...memory.keys()][i] ?? null,
  get length() {
    return memory.size
  },
}

const { useAccountStore, useCycleStore } = await import('../../ui/sync/sync-store')
const { syncDeadlines } = await import('../../ui/sync/server-request')
// Stalls injected by the test server end within a few seconds, not thirty.
syncDeadlines.stallMs = Number(process.env.TAVELIN_TEST_STALL_MS ?? 3000)

const account = useAccountStore.getState
const cycle = useCycleStore.getState
useCycleStore.subscribe((now, before) => {
  const entry = now.syncLog[0]
  if (entry && entry !== before.syncLog[0]) process.stderr.write(`${new Date().toISOString()} ${entry.type}: ${entry.message}\n`)
})

// A cycle that runs far longer than any deadline allows says what is open.
let syncingSince = 0
setInterval(() => {
  if (cycle().syncStatus !== 'syncing') {
    syncingSince = 0
    return
  }
  syncingSince ||= Date.now()
  if (Date.now() - syncingSince > 20_000) trace(`still syncing; open: ${process.getActiveResourcesInfo().join(', ')}`)
}, 10_000).unref()

async function settle() {
  const end = Date.now() + 120_000
  while (cycle().syncStatus === 'syncing' && Date.now() < end) await new Promise((r) => setTimeout(r, 25))
}

async function start() {
  const stored = existsSync(tokenFile) ? readFileSync(tokenFile, 'utf8') : ''
  await invoke('set_api_url', { url: server })
  if (stored) {
    await account().init()
  } else {
    await account().setApiUrl(server)
    await account().signIn(email, password)
  }
  if (!account().isAuthenticated) throw new Error(`not signed in: ${account().error ?? cycle().syncLog[0]?.message}`)
  // The first cycle of the session (one second after a restored start).
  await new Promise((r) => setTimeout(r, 1100))
  await settle()
}

function state() {
  const log = cycle().syncLog
  const last = log.find((e) => /^(Sync complete|Sync failed|Sync incomplete|Sync stopped)/.test(e.message))
  return { last: last?.message ?? null, status: cycle().syncStatus, pending: cycle().pendingChanges, conflicts: cycle().conflicts.length }
}

const say = (value: unknown) => process.stdout.write(JSON.stringify(value) + '\n')

await start()
say({ ready: true, ...state() })
const resolutions = ['keep_local', 'keep_remote', 'keep_both'] as const
for await (const line of createInterface({ input: process.stdin })) {
  const command = JSON.parse(line) as { op: string; seed?: number }
  try {
    if (command.op === 'sync') {
      await settle()
      await cycle().syncNow()
      await settle()
      await cycle().refreshSyncStatus()
      say(state())
    } else if (command.op === 'resolve') {
      let resolved = 0
      await cycle().refreshConflicts()
      for (const c of [...cycle().conflicts]) {
        const how = resolutions[Math.floor(Math.random() * resolutions.length)]
        await cycle().resolveConflict(c.id, how)
        resolved++
      }
      say({ resolved })
    } else if (command.op === 'log') {
      say({ log: cycle().syncLog.map((e) => `${e.type}: ${e.message}`).reverse() })
    } else if (command.op === 'stop') {
      say({ stopped: true })
      process.exit(0)
    }
  } catch (reason) {
    say({ error: String(reason) })
  }
}
