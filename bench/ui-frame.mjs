// Measures how soon the frame is visible after a page load in Chromium, on
// the in-memory data client: from the start of navigation to the first
// paint after the frame's root element appears. Needs a build.
import { fileURLToPath } from 'node:url'

const ui = new URL('../ui/', import.meta.url)
const { serveDist } = await import(new URL('e2e/server.mjs', ui))
const { launchChromium } = await import(new URL('e2e/browser.mjs', ui))
const { pick } = await import('./smoke.mjs')

const RUNS = pick(15, 1)
const server = await serveDist(fileURLToPath(new URL('dist', ui)))
const browser = await launchChromium()
try {
  const page = await browser.context.newPage()
  await page.addInitScript(() => {
    const seen = () => {
      if (!document.querySelector('[data-testid=frame]')) return false
      requestAnimationFrame(() => {
        window.__frameShownAt = performance.now()
      })
      return true
    }
    new MutationObserver((_, obs) => {
      if (seen()) obs.disconnect()
    }).observe(document, { childList: true, subtree: true })
  })
  const times = []
  for (let i = 0; i < RUNS + pick(2, 0); i++) {
    await page.goto(`${server.url}/`)
    await page.waitForFunction(() => typeof window.__frameShownAt === 'number')
    const t = await page.evaluate(() => window.__frameShownAt)
    if (i >= pick(2, 0)) times.push(t)
  }
  times.sort((a, b) => a - b)
  const at = (q) => times[Math.floor(q * (times.length - 1))].toFixed(0)
  console.log(`frame visible after page load (${RUNS} loads, warm cache): median ${at(0.5)} ms, min ${at(0)} ms, max ${at(1)} ms (target 300 ms)`)
} finally {
  await browser.close()
  await server.close()
}
