// Sidebar figures with 500 collections and 5,000 requests, in headless
// Chromium: mount, expand/collapse and a drag over the tree. Prints figures;
// asserts nothing.
//
//   node bench/ui-collections.mjs      (after npm ci in ui/)
import { mkdtempSync, rmSync } from 'node:fs'
import { createRequire } from 'node:module'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'

const here = dirname(fileURLToPath(import.meta.url))
const ui = join(here, '..', 'ui')
const fromUi = createRequire(join(ui, 'package.json'))
const load = (name) => import(pathToFileURL(fromUi.resolve(name)).href)

const { build } = await load('vite')
const react = (await load('@vitejs/plugin-react')).default
const tailwind = (await load('@tailwindcss/vite')).default
const { serveDist } = await import(pathToFileURL(join(ui, 'e2e', 'server.mjs')).href)
const { launchChromium } = await import(pathToFileURL(join(ui, 'e2e', 'browser.mjs')).href)
const { pick } = await import('./smoke.mjs')

const out = mkdtempSync(join(tmpdir(), 'tavelin-bench-'))
const modules = join(ui, 'node_modules')
await build({
  root: join(here, 'ui-collections'),
  configFile: false,
  logLevel: 'warn',
  plugins: [react(), tailwind()],
  // The page's own imports resolve from the interface's packages.
  resolve: { alias: [{ find: /^(react|react-dom)(\/.*)?$/, replacement: `${modules}/$1$2` }] },
  build: { outDir: out, emptyOutDir: true, target: 'es2022', modulePreload: { polyfill: false } },
})

const server = await serveDist(out)
const browser = await launchChromium()
try {
  const page = await browser.context.newPage()
  page.on('pageerror', (err) => console.error('page error:', err.message))
  await page.goto(server.url)
  await page.waitForSelector('body[data-ready="true"]')

  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
  const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))]
  const ms = (x) => `${x.toFixed(1)} ms`

  const counts = await page.evaluate(() => window.bench.counts())
  console.log(`Sidebar with ${counts.collections} collections and ${counts.requests} requests (headless Chromium)`)

  const builds = []
  for (let i = 0; i < pick(20, 2); i++) builds.push(await page.evaluate(() => window.bench.treeBuild()))
  console.log(`  tree build from the records:   median ${ms(median(builds))}, max ${ms(Math.max(...builds))}`)

  const renders = []
  for (let i = 0; i < pick(30, 2); i++) renders.push(await page.evaluate(() => window.bench.render()))
  const work = renders.map((r) => r.work)
  console.log(
    `  sidebar render (mount+layout): median ${ms(median(work))}, min ${ms(Math.min(...work))}, max ${ms(Math.max(...work))}; to next frame median ${ms(median(renders.map((r) => r.toFrame)))}` +
      ` [${renders[0].rows} rows, ${renders[0].drawn} drawn]  (target < 100 ms)`,
  )

  // Alternately collapse and expand the first root, then a root further down.
  const toggles = []
  for (let i = 0; i < pick(20, 4); i++) toggles.push(await page.evaluate((i) => window.bench.toggle(i % 4 < 2 ? 0 : 1), i))
  const tw = toggles.map((t) => t.work)
  console.log(
    `  expand/collapse repaint:       median ${ms(median(tw))}, p95 ${ms(pct(tw, 0.95))}, max ${ms(Math.max(...tw))}; to next frame median ${ms(median(toggles.map((t) => t.toFrame)))}  (target < 16 ms)`,
  )

  const drag = await page.evaluate((n) => window.bench.drag(n), pick(240, 20))
  const fps = (drag.intervals.length / drag.elapsed) * 1000
  console.log(
    `  drag over the tree:            ${fps.toFixed(1)} fps over ${drag.intervals.length} frames; frame p95 ${ms(pct(drag.intervals, 0.95))}, max ${ms(Math.max(...drag.intervals))};` +
      ` work per dragover median ${ms(median(drag.work))}, max ${ms(Math.max(...drag.work))}  (target > 50 fps)`,
  )
} finally {
  await browser.close()
  await server.close()
  rmSync(out, { recursive: true, force: true })
}
