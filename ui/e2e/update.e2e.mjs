// The update notice in Chromium against a manifest server on loopback. The
// manifest address is a build-time setting, so this suite builds the
// interface once more into a temporary folder with the address of its own
// manifest server, serves that build, and checks the banner, its download
// link for Linux, and that a dismissed version stays away after a reload.
//
//   node e2e/update.e2e.mjs
import { spawnSync } from 'node:child_process'
import { createServer } from 'node:http'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { serveDist } from './server.mjs'
import { launchChromium } from './browser.mjs'

const UI = fileURLToPath(new URL('..', import.meta.url))
const T = { timeout: 20_000 }

let manifest = { version: '0.6.0', notes: 'Faster imports', date: '2026-12-01', downloads: { mac_arm64: 'https://dl.example/mac.dmg', windows_x64: 'https://dl.example/win.msi', linux_x64: 'https://dl.example/linux.deb' } }
let manifestRequests = 0
const manifestServer = createServer((req, res) => {
  manifestRequests++
  res.writeHead(200, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*', 'Cache-Control': 'no-store' })
  res.end(JSON.stringify(manifest))
})
await new Promise((resolve) => manifestServer.listen(0, '127.0.0.1', resolve))
const manifestUrl = `http://127.0.0.1:${manifestServer.address().port}/latest.json`

const out = mkdtempSync(join(tmpdir(), 'tavelin-update-dist-'))
const build = spawnSync('npx', ['vite', 'build', '--outDir', out, '--emptyOutDir', '--logLevel', 'warn'], {
  cwd: UI,
  env: { ...process.env, VITE_UPDATE_MANIFEST_URL: manifestUrl },
  stdio: 'inherit',
})
if (build.status !== 0) {
  console.log('FAIL the interface did not build with a manifest address')
  process.exit(1)
}

const server = await serveDist(out)
const browser = await launchChromium()
let passed = 0
let failed = 0
async function check(name, body) {
  try {
    await body()
    console.log(`ok   ${name}`)
    passed++
  } catch (err) {
    console.log(`FAIL ${name}\n     ${String(err?.message ?? err).split('\n').join('\n     ')}`)
    failed++
  }
}
function assert(cond, message) {
  if (!cond) throw new Error(message)
}
async function until(condition, what = 'condition') {
  const deadline = Date.now() + T.timeout
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`)
    await new Promise((r) => setTimeout(r, 50))
  }
}
// Waits until the page has asked for the manifest `count` times in all.
const manifestAsked = (count) => until(() => manifestRequests >= count, `manifest request ${count}`)

const page = await browser.context.newPage()
const opened = []
try {
  await page.exposeFunction('__recordOpen', (url) => opened.push(url))
  await page.addInitScript(() => {
    // The first-run guide is not what this suite looks at.
    localStorage.setItem('tavelin-onboarding-complete', '1')
    window.open = (url) => {
      window.__recordOpen(String(url))
      return null
    }
  })
  await check('a newer version shows the banner with the Linux download', async () => {
    await page.goto(`${server.url}/`)
    await page.waitForSelector('[data-testid=frame]', T)
    const banner = page.locator('[data-testid=update-banner]')
    await banner.waitFor(T)
    const text = await banner.innerText()
    assert(/Tavelin v\s*0\.6\.0\s*is available/.test(text) && text.includes('Faster imports'), `banner reads ${JSON.stringify(text)}`)
    await page.getByRole('button', { name: 'Download' }).click()
    await until(() => opened.length > 0)
    assert(opened.at(-1) === 'https://dl.example/linux.deb', `opened ${JSON.stringify(opened)}`)
  })

  await check('a dismissed version stays away after a reload; a newer one shows again', async () => {
    await page.getByRole('button', { name: 'Dismiss' }).click()
    await page.locator('[data-testid=update-banner]').waitFor({ state: 'detached', ...T })
    const before = manifestRequests
    await page.reload()
    await page.waitForSelector('[data-testid=frame]', T)
    await manifestAsked(before + 1)
    // The check has ended once its response is complete and the page has
    // painted twice since.
    await page.waitForFunction((url) => performance.getEntriesByName(url).some((e) => e.responseEnd > 0), manifestUrl, T)
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))
    assert((await page.locator('[data-testid=update-banner]').count()) === 0, 'the dismissed version shows again')

    manifest = { ...manifest, version: '0.6.1' }
    await page.reload()
    await page.locator('[data-testid=update-banner]').waitFor(T)
  })
} finally {
  await page.close()
  await browser.close()
  await server.close()
  manifestServer.close()
  rmSync(out, { recursive: true, force: true })
}
console.log(`${passed} passed, ${failed} failed`)
process.exit(failed === 0 ? 0 : 1)
