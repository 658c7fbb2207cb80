// The frame's browser flows against the built interface on the in-memory
// data client. Build first (`npm run build`); this serves ui/dist on
// loopback and drives the system's Chromium through playwright-core.
//
//   node e2e/frame.e2e.mjs [part of a flow name]
import { fileURLToPath } from 'node:url'
import { serveDist } from './server.mjs'
import { launchChromium } from './browser.mjs'
import { flows } from './flows.mjs'

const dist = fileURLToPath(new URL('../dist', import.meta.url))
const only = process.argv[2]

const server = await serveDist(dist)
const browser = await launchChromium()
let passed = 0
let failed = 0
try {
  for (const [name, flow] of flows) {
    if (only && !name.includes(only)) continue
    const page = await browser.context.newPage()
    const errors = []
    page.on('pageerror', (e) => errors.push(e.message))
    // Anything the content policy blocks would not run in the desktop shell either.
    const blocked = []
    page.on('console', (m) => {
      if (/Content Security Policy/i.test(m.text())) blocked.push(m.text())
    })
    try {
      await page.goto(`${server.url}/`)
      await page.evaluate(() => localStorage.clear())
      await page.reload()
      await flow(page, { errors, url: server.url })
      if (blocked.length > 0) throw new Error(`blocked by the content policy: ${blocked[0]}`)
      console.log(`ok   ${name}`)
      passed++
    } catch (err) {
      console.log(`FAIL ${name}\n     ${String(err?.message ?? err).split('\n').join('\n     ')}`)
      failed++
    } finally {
      await page.close()
    }
  }
} finally {
  await browser.close()
  await server.close()
}
console.log(`${passed} passed, ${failed} failed`)
process.exit(failed === 0 ? 0 : 1)
