// The script sandbox in headless Chromium, on the built interface under the
// page's and the worker's policies. Run with `node e2e/sandbox.e2e.mjs`
// after `npm run build`; exits non-zero when a check fails.
import { createServer } from 'node:http'
import { launchChromium } from './browser.mjs'
import { openHarness, startSandboxHarness } from './sandbox-harness.mjs'

const CONTEXT = { request: { url: 'https://api.test/users', method: 'GET' }, variables: { user: 'ada' } }
const TIMED_OUT = 'Script timed out after 5 seconds'

// A token service on another loopback port, for a script that fetches.
async function startTokenServer() {
  const server = createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/plain', 'Access-Control-Allow-Origin': '*' })
    res.end(`token-for-${new URL(req.url, 'http://x').searchParams.get('user')}`)
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  return { url: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) }
}

// A loopback service whose answers every shared store would keep: each
// sets a cookie and may be cached for an hour. It counts its hits and says
// whether the request brought a cookie.
async function startStateServer() {
  let hits = 0
  const server = createServer((req, res) => {
    hits++
    res.writeHead(200, {
      'Content-Type': 'text/plain',
      'Access-Control-Allow-Origin': req.headers.origin ?? '*',
      'Access-Control-Allow-Credentials': 'true',
      'Cache-Control': 'public, max-age=3600',
      'Set-Cookie': `run=${hits}; Path=/; Max-Age=3600`,
    })
    res.end(`hit ${hits}, cookie ${req.headers.cookie ?? 'none'}`)
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  return { url: `http://127.0.0.1:${server.address().port}`, hits: () => hits, close: () => new Promise((r) => server.close(r)) }
}

// Asks for the state service's answer every way a script can: fetch with
// options that would use the cache and the jar, the engine's own fetch from
// the global's prototypes, and the other network interfaces.
const STATE_SCRIPT = (url) => `
  const target = ${JSON.stringify(`${url}/state`)}
  const engineFetch = (() => {
    for (let o = Object.getPrototypeOf(self); o; o = Object.getPrototypeOf(o)) {
      const d = Object.getOwnPropertyDescriptor(o, 'fetch')
      if (d && typeof d.value === 'function') return d.value
    }
  })()
  return (async () => {
    const a = await (await fetch(target, { credentials: 'include', cache: 'force-cache' })).text()
    // An address of its own, so that only the jar could give this one an answer's cookie.
    const b = await (await fetch(new Request(target + '?' + Math.random(), { credentials: 'include', cache: 'force-cache' }))).text()
    tavelin.setVariable('answers', JSON.stringify([a, b]))
    tavelin.setVariable('others', [typeof XMLHttpRequest, typeof EventSource, typeof WebSocket, typeof engineFetch].join())
  })()`

const checks = [
  {
    name: 'a trivial script runs',
    script: 'tavelin.setHeader("X-User", tavelin.getVariable("user")); console.log("hello", 1)',
    want: { headers: { 'X-User': 'ada' }, variables: {}, logs: ['hello 1'] },
  },
  {
    name: 'eval and the Function constructor work inside the worker',
    script: 'tavelin.setVariable("eval", eval("6 * 7")); tavelin.setVariable("fn", new Function("return 6 * 7")())',
    want: { headers: {}, variables: { eval: '42', fn: '42' }, logs: [] },
  },
  {
    name: 'an endless loop is stopped at the time limit, keeping what it set',
    script: 'tavelin.setHeader("X-Before", "1"); for (;;) {}',
    want: { headers: { 'X-Before': '1' }, variables: {}, logs: [`[error] ${TIMED_OUT}`], error: TIMED_OUT },
  },
  {
    name: 'an endless loop that floods the console is stopped too, its lines capped',
    script: 'for (let i = 0; ; i++) console.log(i)',
    check: (r) => r.error === TIMED_OUT && r.logs.length <= 1002 && r.logs.at(-1) === `[error] ${TIMED_OUT}`,
  },
  {
    name: 'a script that floods the channel itself is stopped',
    script: 'tavelin.setHeader("X-Before", "1"); for (;;) postMessage({ type: "log", level: "log", args: ["x"] })',
    check: (r) => r.error === 'Script sent more than 10000 messages' && r.headers['X-Before'] === '1',
  },
  {
    name: 'the next run is not held up by the flood',
    script: 'tavelin.setHeader("X-After", "1")',
    want: { headers: { 'X-After': '1' }, variables: {}, logs: [] },
  },
  {
    name: 'forged messages from the script are dropped',
    script: `
      postMessage({ type: 'setHeader', key: '__proto__', value: 'x' })
      postMessage({ type: 'setHeader', key: 'X-Number', value: 1 })
      postMessage({ type: 'setVariable', key: 'constructor', value: 'x' })
      postMessage({ type: 'run', code: 'alert(1)' })
      tavelin.setHeader('X-Real', 'yes')`,
    want: { headers: { 'X-Real': 'yes' }, variables: {}, logs: [] },
  },
  {
    name: 'a script reaches the network and is waited for when it returns the promise',
    script: (token) =>
      `return fetch(${JSON.stringify(`${token}/token?user=`)} + tavelin.getVariable('user'))
         .then((r) => r.text()).then((t) => tavelin.setHeader('Authorization', 'Bearer ' + t))`,
    want: { headers: { Authorization: 'Bearer token-for-ada' }, variables: {}, logs: [] },
  },
  {
    name: 'the worker has no way to the page',
    script: 'tavelin.setVariable("window", typeof window); tavelin.setVariable("webkit", typeof webkit); tavelin.setVariable("ipc", typeof __TAVELIN_IPC__)',
    want: { headers: {}, variables: { window: 'undefined', webkit: 'undefined', ipc: 'undefined' }, logs: [] },
  },
]

// Reads what an earlier run left in each of the origin's lasting stores,
// then leaves a value there itself.
const STORES_SCRIPT = `
  const found = {}
  const attempt = async (name, step) => { try { await step() } catch (e) { found[name] = 'failed: ' + e.name } }
  const opened = () => new Promise((resolve, reject) => {
    const r = indexedDB.open('tavelin-leak', 1)
    r.onupgradeneeded = () => r.result.createObjectStore('s')
    r.onsuccess = () => resolve(r.result)
    r.onerror = () => reject(r.error)
  })
  const inStore = (db, mode, f) => new Promise((resolve, reject) => {
    const t = db.transaction('s', mode)
    const req = f(t.objectStore('s'))
    t.oncomplete = () => resolve(req.result)
    t.onerror = () => reject(t.error)
  })
  return (async () => {
    if (typeof indexedDB !== 'undefined') await attempt('indexedDB', async () => {
      const db = await opened()
      found.indexedDB = String(await inStore(db, 'readonly', (s) => s.get('k')))
      await inStore(db, 'readwrite', (s) => s.put('left', 'k'))
    })
    if (typeof caches !== 'undefined') await attempt('caches', async () => {
      const c = await caches.open('tavelin-leak')
      const r = await c.match('/leak')
      found.caches = r ? await r.text() : 'none'
      await c.put('/leak', new Response('left'))
    })
    if (typeof navigator.storage !== 'undefined') await attempt('files', async () => {
      const file = await (await navigator.storage.getDirectory()).getFileHandle('leak', { create: true })
      found.files = await (await file.getFile()).text()
      const w = await file.createWritable()
      await w.write('left')
      await w.close()
    })
    if (typeof Worker !== 'undefined') found.Worker = 'offered'
    tavelin.setVariable('found', JSON.stringify(found))
  })()`

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b)

async function main() {
  const harness = await startSandboxHarness()
  const token = await startTokenServer()
  const browser = await launchChromium()
  let failed = 0
  const report = (ok, name, detail) => {
    if (!ok) failed++
    console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${ok ? '' : `\n     ${detail}`}`)
  }
  try {
    const page = await openHarness(browser.context, harness.pageUrl)
    for (const c of checks) {
      const script = typeof c.script === 'function' ? c.script(token.url) : c.script
      const result = await page.evaluate(([s, ctx]) => window.runScript(s, ctx), [script, CONTEXT])
      const ok = c.check ? c.check(result) : same(result, c.want)
      report(ok, c.name, `script ${JSON.stringify(script)}\n     got ${JSON.stringify(result).slice(0, 400)}`)
    }

    const runs = []
    for (let i = 0; i < 2; i++) runs.push(await page.evaluate(([s, ctx]) => window.runScript(s, ctx), [STORES_SCRIPT, CONTEXT]))
    report(runs.every((r) => r.variables.found === '{}' && !r.error), 'no run finds a store, nor what an earlier run stored', `got ${JSON.stringify(runs)}`)

    const state = await startStateServer()
    try {
      const script = STATE_SCRIPT(state.url)
      const first = await page.evaluate(([s, ctx]) => window.runScript(s, ctx), [script, CONTEXT])
      const second = await page.evaluate(([s, ctx]) => window.runScript(s, ctx), [script, CONTEXT])
      const answers = [first, second].flatMap((r) => JSON.parse(r.variables.answers ?? '[]'))
      report(
        state.hits() === 4 && same(answers, ['hit 1, cookie none', 'hit 2, cookie none', 'hit 3, cookie none', 'hit 4, cookie none']),
        'a script fetch neither reads a cached answer nor sends a cookie, whatever its options',
        `hits ${state.hits()}, answers ${JSON.stringify(answers)}, runs ${JSON.stringify([first, second]).slice(0, 400)}`,
      )
      report(
        [first, second].every((r) => r.variables.others === 'undefined,undefined,undefined,undefined' && !r.error),
        'a script has no other way to the network',
        `got ${JSON.stringify([first.variables.others, second.variables.others, first.error])}`,
      )
    } finally {
      await state.close()
    }

    const compiles = await page.evaluate(() => window.pageCompiles())
    report(same(compiles, { eval: 'EvalError', Function: 'EvalError' }), 'the page itself refuses eval and the Function constructor', `got ${JSON.stringify(compiles)}`)

    const blob = await page.evaluate(() => window.blobWorker())
    report(blob.startsWith('refused'), 'the page cannot start a worker from a blob: URL', `got ${blob}`)

    const header = await page.evaluate(async (path) => (await fetch(path)).headers.get('content-security-policy'), harness.worker)
    report(/'unsafe-eval'/.test(header ?? ''), 'the worker file is served with its own policy', `got ${header}`)
  } finally {
    await browser.close()
    await token.close()
    await harness.close()
  }
  if (failed > 0) {
    console.error(`${failed} sandbox check(s) failed`)
    process.exit(1)
  }
  console.log('all sandbox checks passed')
}

main().catch((err) => {
  console.error(err)
  process.exit(1)
})
