// Pre-request script sandbox, from start to result, in headless Chromium on
// the built interface (ui/dist) under the shell's policies. Each run has a
// fresh worker; after a run the sandbox starts the next run's worker ahead,
// so the figures are: the first run of a page (worker started at the send),
// runs a user's pace apart (worker started ahead), and runs back to back
// (the next worker may still be starting). Target: a trivial script under
// 50 ms.
//
// Usage (after `npm run build` in ui/): node bench/ui-sandbox.mjs [runs]
import { launchChromium } from '../ui/e2e/browser.mjs'
import { openHarness, startSandboxHarness } from '../ui/e2e/sandbox-harness.mjs'
import { pick } from './smoke.mjs'

const RUNS = Number(process.argv[2] ?? pick(60, 3))
const PAUSE_MS = 250
const SCRIPT = 'tavelin.setHeader("X-Request-Id", tavelin.getVariable("id"))'
const CONTEXT = { request: { url: 'https://api.test/users', method: 'GET' }, variables: { id: '42' } }

const harness = await startSandboxHarness()
const browser = await launchChromium()
try {
  const page = await openHarness(browser.context, harness.pageUrl)
  const series = (pause) =>
    page.evaluate(
      async ([script, context, runs, pause]) => {
        const out = []
        for (let i = 0; i < runs; i++) {
          if (pause > 0) await new Promise((r) => setTimeout(r, pause))
          const { result, ms } = await window.timedRun(script, context)
          if (result.headers['X-Request-Id'] !== '42') throw new Error(`run ${i} failed: ${JSON.stringify(result)}`)
          out.push(ms)
        }
        return out
      },
      [SCRIPT, CONTEXT, runs(pause), pause],
    )
  const runs = (pause) => (pause < 0 ? 1 : RUNS)
  const [first] = await series(-1)
  const paced = await series(PAUSE_MS)
  const backToBack = await series(0)

  const f = (ms) => `${ms.toFixed(1)} ms`
  const spread = (xs) => {
    const s = [...xs].sort((a, b) => a - b)
    const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))]
    return { median: at(0.5), text: `median ${f(at(0.5))}, p90 ${f(at(0.9))}, min ${f(s[0])}, max ${f(s.at(-1))}` }
  }
  const p = spread(paced)
  console.log('sandbox, trivial script, start to result')
  console.log(`  first run of the page        ${f(first)}`)
  console.log(`  ${RUNS} runs ${PAUSE_MS} ms apart        ${p.text}`)
  console.log(`  ${RUNS} runs back to back        ${spread(backToBack).text}`)
  console.log(`  target under 50 ms (paced median): ${p.median < 50 ? 'met' : 'missed'}`)
} finally {
  await browser.close()
  await harness.close()
}
