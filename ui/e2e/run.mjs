// Runs every browser suite against the built interface, one after another
// (each starts its own server and Chromium), and fails when any suite does.
// Build first; `npm run test:e2e` does both.
//
//   node e2e/run.mjs [suite ...]     e.g. node e2e/run.mjs screens sandbox
import { spawn } from 'node:child_process'
import { fileURLToPath } from 'node:url'

const SUITES = ['frame', 'screens', 'collections', 'import', 'sandbox', 'update']

const wanted = process.argv.slice(2)
const unknown = wanted.filter((name) => !SUITES.includes(name))
if (unknown.length > 0) {
  console.error(`unknown suite ${unknown.join(', ')}; the suites are ${SUITES.join(', ')}`)
  process.exit(2)
}

function run(suite) {
  const file = fileURLToPath(new URL(`./${suite}.e2e.mjs`, import.meta.url))
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [file], { stdio: 'inherit' })
    child.on('error', (err) => {
      console.error(`${suite}: ${err.message}`)
      resolve(1)
    })
    child.on('exit', (code, signal) => resolve(code ?? (signal ? 1 : 0)))
  })
}

const results = []
for (const suite of wanted.length > 0 ? wanted : SUITES) {
  console.log(`\n# ${suite}`)
  const started = performance.now()
  const code = await run(suite)
  results.push({ suite, code, seconds: (performance.now() - started) / 1000 })
}

console.log('')
for (const { suite, code, seconds } of results) console.log(`${code === 0 ? 'ok  ' : 'FAIL'} ${suite} (${seconds.toFixed(1)} s)`)
process.exit(results.every((r) => r.code === 0) ? 0 : 1)
