// A test page for the script sandbox on the built interface. The page runs
// the sandbox's own page-side code (compiled from its sources on the fly)
// against the worker file of ui/dist, under the same two policies the
// desktop shell sends: the page's, and the worker's own.
import { readdirSync, readFileSync } from 'node:fs'
import { dirname, join, relative } from 'node:path'
import { fileURLToPath } from 'node:url'
import ts from 'typescript'
import { serveDist } from './server.mjs'

const UI = join(dirname(fileURLToPath(import.meta.url)), '..')
export const DIST = join(UI, 'dist')
// The page-side modules of the sandbox and what they import.
const SOURCES = ['workbench/sandbox/ScriptSandbox.ts', 'workbench/sandbox/messages.ts', 'workbench/sandbox/types.ts', 'shell/lib/text.ts', 'shell/lib/error-text.ts']

function compile(path) {
  const source = readFileSync(join(UI, path), 'utf8')
  const { outputText } = ts.transpileModule(source, {
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
    fileName: path,
  })
  // Browsers need the extension the bundler adds itself.
  return outputText.replace(/(from\s+['"])(\.{1,2}\/[^'"]+)(['"])/g, '$1$2.js$3')
}

export function workerFile(dist = DIST) {
  let names
  try {
    names = readdirSync(join(dist, 'assets'))
  } catch {
    throw new Error(`${relative(process.cwd(), dist)} is missing: run npm run build first`)
  }
  const found = names.filter((n) => /^sandbox-worker-[A-Za-z0-9_-]{8}\.js$/.test(n))
  if (found.length !== 1) throw new Error(`expected one sandbox worker in ${dist}/assets, found ${found.length}`)
  return `/assets/${found[0]}`
}

const HARNESS = (worker) => `
import { ScriptSandbox } from '/__harness__/workbench/sandbox/ScriptSandbox.js'
const sandbox = new ScriptSandbox(() => new Worker(${JSON.stringify(worker)}, { type: 'module' }))
window.runScript = (script, context) => sandbox.run(script, context)
window.timedRun = async (script, context) => {
  const start = performance.now()
  const result = await sandbox.run(script, context)
  return { result, ms: performance.now() - start }
}
// Run from a task of the page's own: code the test driver evaluates is not
// held to the page's policy.
window.pageCompiles = () => new Promise((resolve) => setTimeout(() => {
  const outcome = {}
  try { outcome.eval = String(eval('6 * 7')) } catch (e) { outcome.eval = e.name }
  try { outcome.Function = String(new Function('return 6 * 7')()) } catch (e) { outcome.Function = e.name }
  resolve(outcome)
}, 0))
// Refused either at once, by an error event, or by a policy violation
// report; a worker that is let start posts "ran".
window.blobWorker = () => new Promise((resolve) => {
  document.addEventListener('securitypolicyviolation', (e) => resolve('refused: ' + e.effectiveDirective), { once: true })
  let worker
  try {
    worker = new Worker(URL.createObjectURL(new Blob(['postMessage("ran")'], { type: 'text/javascript' })))
  } catch (e) {
    resolve('refused: ' + e.name)
    return
  }
  worker.onmessage = (e) => resolve('ran')
  worker.onerror = () => resolve('refused: error event')
})
window.harnessReady = true
`

/** Starts the server; resolves with { pageUrl, worker, close }. */
export async function startSandboxHarness(dist = DIST) {
  const worker = workerFile(dist)
  const extra = new Map()
  for (const path of SOURCES) {
    extra.set(`/__harness__/${path.replace(/\.ts$/, '.js')}`, { type: 'text/javascript', body: compile(path) })
  }
  extra.set('/__harness__/harness.js', { type: 'text/javascript', body: HARNESS(worker) })
  extra.set('/__harness__/sandbox.html', {
    type: 'text/html',
    body: '<!doctype html><html><head><meta charset="UTF-8"><script type="module" src="/__harness__/harness.js"></script></head><body></body></html>',
  })
  const server = await serveDist(dist, extra)
  return { pageUrl: `${server.url}/__harness__/sandbox.html`, origin: server.url, worker, close: server.close }
}

/** Opens the harness page in `context` and waits until it is ready. */
export async function openHarness(context, pageUrl) {
  const page = await context.newPage()
  const problems = []
  page.on('pageerror', (err) => problems.push(err.message))
  await page.goto(pageUrl)
  await page.waitForFunction(() => window.harnessReady === true, null, { timeout: 10_000 }).catch(() => {
    throw new Error(`the harness page did not start: ${problems.join('; ') || 'no error reported'}`)
  })
  return page
}
