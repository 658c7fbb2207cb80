// Figures for the response viewer and the body editor on large bodies, in
// headless Chromium: the response panel and the editor are mounted alone on
// the harness page (built here, served on loopback), and bodies are made in
// the page so that the browser driver does not carry them.
//
// Usage: node bench/ui-screens.mjs   (from the repository, after `npm ci` in ui/)
// Prints figures; it asserts nothing.
import { buildHarness } from '../ui/e2e/harness/build.mjs'
import { serveDist } from '../ui/e2e/server.mjs'
import { launchChromium } from '../ui/e2e/browser.mjs'
import { pick } from './smoke.mjs'

const dir = await buildHarness()
const server = await serveDist(dir)
const browser = await launchChromium()
const figures = []
const report = (name, value, unit, goal) => {
  figures.push({ name, value, unit, goal })
  console.log(`${name.padEnd(58)} ${value.toFixed(unit === 'ms' ? 0 : 2).padStart(8)} ${unit}${goal ? `   (goal ${goal})` : ''}`)
}

// In-page helpers: a JSON body of about `mb` megabytes, long-task recording,
// and waiting for an element.
const PAGE_HELPERS = () => {
  window.bench = {
    makeBody(mb) {
      const bio = 'lorem ipsum dolor sit amet consectetur '.repeat(10)
      const items = []
      let size = 0
      for (let i = 0; size < mb * 1048576; i++) {
        const item = {
          id: i,
          name: `user ${i}`,
          email: `user${i}@example.com`,
          active: i % 2 === 0,
          score: i * 1.5,
          tags: ['alpha', 'beta', 'gamma'],
          address: { street: `Main Street ${i}`, city: 'Springfield', zip: String(10000 + i) },
          note: null,
          bio,
        }
        size += JSON.stringify(item).length + 1
        items.push(item)
      }
      return JSON.stringify({ count: items.length, items })
    },
    longest: 0,
    startLongTasks() {
      this.longest = 0
      this.observer?.disconnect()
      this.observer = new PerformanceObserver((list) => {
        for (const e of list.getEntries()) this.longest = Math.max(this.longest, e.duration)
      })
      this.observer.observe({ type: 'longtask' })
    },
    stopLongTasks() {
      this.observer?.disconnect()
      return this.longest
    },
    waitFor(selector, test = () => true) {
      const t0 = performance.now()
      return new Promise((resolve) => {
        const check = () => {
          const el = document.querySelector(selector)
          if (el && test(el)) resolve(performance.now() - t0)
          else requestAnimationFrame(check)
        }
        check()
      })
    },
    async show(body) {
      const response = { status: 200, statusText: 'OK', headers: { 'content-type': 'application/json' }, body, size: body.length, duration: 80 }
      const t0 = performance.now()
      window.harness.set({ response })
      await this.waitFor('[data-testid=json-tree] [data-tree-line]')
      return performance.now() - t0
    },
    async scroll(selector, steps) {
      const el = document.querySelector(selector)
      for (let i = 0; i < steps; i++) {
        el.scrollTop += el.clientHeight * 3
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))
      }
      // Let the last slices arrive.
      await new Promise((r) => setTimeout(r, 300))
    },
  }
}

async function panelPage() {
  const page = await browser.context.newPage()
  await page.goto(`${server.url}/`)
  await page.evaluate(PAGE_HELPERS)
  return page
}

async function largeBody(mb, label) {
  const page = await panelPage()
  await page.evaluate((mb) => (window.body = window.bench.makeBody(mb)), mb)
  console.log(`-- ${label}: ${(await page.evaluate(() => window.body.length / 1048576)).toFixed(1)} MB`)

  await page.evaluate(() => window.bench.startLongTasks())
  const treeMs = await page.evaluate(() => window.bench.show(window.body))
  report(`${label}: tree shown after arrival`, treeMs, 'ms', mb >= 10 ? '< 2000' : '< 150')
  console.log(`   ${await page.getAttribute('[data-testid=json-tree]', 'data-rows')} rows in the tree`)
  report(`${label}: longest main-thread task while rendering`, await page.evaluate(() => window.bench.stopLongTasks()), 'ms', '< 200')

  await page.evaluate(() => window.bench.startLongTasks())
  await page.evaluate((n) => window.bench.scroll('[data-testid=json-tree]', n), pick(40, 4))
  report(`${label}: longest task while scrolling the tree`, await page.evaluate(() => window.bench.stopLongTasks()), 'ms', '< 200')

  // Typing a search, one key at a time, then the counter of a common word.
  await page.locator('button[title^="Search ("]').click()
  await page.evaluate(() => window.bench.startLongTasks())
  await page.keyboard.type('street', { delay: 40 })
  await page.evaluate(() => window.bench.waitFor('[data-testid=match-counter]', (el) => el.textContent !== ''))
  report(`${label}: longest task while typing a search`, await page.evaluate(() => window.bench.stopLongTasks()), 'ms', '< 200')
  await page.locator('[placeholder="Search response..."]').fill('')
  const t0 = Date.now()
  await page.locator('[placeholder="Search response..."]').fill('user')
  const counter = await page.locator('[data-testid=match-counter]')
  await page.waitForFunction(() => /of/.test(document.querySelector('[data-testid=match-counter]')?.textContent ?? ''), null, { polling: 'raf', timeout: 60000 })
  report(`${label}: match counter of a common word ("user")`, Date.now() - t0, 'ms', '< 1000')
  console.log(`   counter reads "${await counter.textContent()}"`)
  await page.evaluate(() => window.bench.startLongTasks())
  await page.evaluate((n) => window.bench.scroll('[data-testid=search-text]', n), pick(40, 4))
  report(`${label}: longest task while scrolling the marked text`, await page.evaluate(() => window.bench.stopLongTasks()), 'ms', '< 200')
  await page.locator('button[title="Close search"]').click()

  // The raw view of the same body.
  await page.evaluate(() => window.bench.startLongTasks())
  const rawStart = Date.now()
  await page.getByRole('tab', { name: 'Raw' }).click()
  await page.waitForSelector('[data-testid=raw-text] [data-row]', { timeout: 60000 })
  report(`${label}: raw text shown`, Date.now() - rawStart, 'ms', mb >= 10 ? '< 2000' : '< 150')
  await page.evaluate((n) => window.bench.scroll('[data-testid=raw-text]', n), pick(40, 4))
  report(`${label}: longest task while showing and scrolling raw`, await page.evaluate(() => window.bench.stopLongTasks()), 'ms', '< 200')
  await page.close()
}

async function editorTyping() {
  const page = await browser.context.newPage()
  await page.goto(`${server.url}/#editor`)
  await page.evaluate(PAGE_HELPERS)
  await page.evaluate(() => {
    const body = JSON.stringify({ items: Array.from({ length: 100000 }, (_, i) => i) }, null, 2)
    const target = 200 * 1024
    window.harness.editor.setBody(body.slice(0, target))
  })
  await page.getByRole('tab', { name: 'Body' }).click()
  const len = await page.evaluate(() => document.querySelector('textarea[aria-label="Request body"]').value.length)
  console.log(`-- body editor: ${(len / 1024).toFixed(0)} KB`)
  await page.evaluate(() => {
    const ta = document.querySelector('textarea[aria-label="Request body"]')
    window.latencies = []
    ta.addEventListener(
      'keydown',
      (e) => {
        const t0 = e.timeStamp
        requestAnimationFrame(() => setTimeout(() => window.latencies.push(performance.now() - t0), 0))
      },
      true,
    )
    ta.focus()
    ta.setSelectionRange(ta.value.length / 2, ta.value.length / 2)
  })
  await page.keyboard.type('"typed": 12345, ', { delay: 60 })
  await page.waitForTimeout(200)
  const l = await page.evaluate(() => window.latencies.slice().sort((a, b) => a - b))
  report('200 KB body editor: key to paint, median', l[Math.floor(l.length / 2)], 'ms', '< 50')
  report('200 KB body editor: key to paint, worst', l[l.length - 1], 'ms', '< 50')
  await page.close()
}

try {
  await largeBody(pick(50, 2), pick('50 MB JSON', '2 MB JSON'))
  await largeBody(1, '1 MB JSON')
  await editorTyping()
} finally {
  await browser.close()
  await server.close()
}
