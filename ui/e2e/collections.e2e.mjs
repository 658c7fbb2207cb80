// The collections screens in headless Chromium, against the built interface
// on its in-memory data client: a two-level tree built from the sidebar,
// collections dragged inside and above others, environments created and
// switched, the collection's bearer token and an environment's variable
// reaching a loopback server through the browser transport, and the
// palette's rename and environment entries.
//
//   npm run build && node e2e/collections.e2e.mjs
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync } from 'node:fs'
import { createServer } from 'node:http'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { serveDist } from './server.mjs'
import { launchChromium, openApp } from './browser.mjs'

const dist = join(dirname(fileURLToPath(import.meta.url)), '..', 'dist')

let app
let browser
let page
let echo

/** A loopback server that records what reaches it and lets the page's origin read the answer. */
async function startEcho() {
  const seen = []
  const server = createServer((req, res) => {
    const cors = {
      'Access-Control-Allow-Origin': '*',
      'Access-Control-Allow-Headers': '*',
      'Access-Control-Allow-Methods': '*',
    }
    if (req.method === 'OPTIONS') {
      res.writeHead(204, cors)
      res.end()
      return
    }
    seen.push({ method: req.method, url: req.url, headers: req.headers })
    res.writeHead(200, { ...cors, 'Content-Type': 'application/json' })
    res.end(JSON.stringify({ ok: true }))
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  return { seen, host: `127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) }
}

before(async () => {
  assert.ok(existsSync(join(dist, 'index.html')), 'the built interface is missing: run "npm run build" first')
  app = await serveDist(dist)
  echo = await startEcho()
  browser = await launchChromium()
  page = await openApp(browser, app.url)
})

after(async () => {
  await browser?.close()
  await app?.close()
  await echo?.close()
})

const row = (name) => page.getByTestId('collection-row').filter({ has: page.getByTestId('collection-name').getByText(name, { exact: true }) })
const rowData = async (name) => {
  const el = row(name)
  return {
    id: await el.getAttribute('data-collection-id'),
    parentId: await el.getAttribute('data-parent-id'),
    sortOrder: Number(await el.getAttribute('data-sort-order')),
    depth: Number(await el.getAttribute('data-depth')),
  }
}
const shownNames = () => page.locator('[data-testid="collection-name"], [data-testid="request-name"]').allTextContents()

async function renameNewFolder(name) {
  const field = page.getByTestId('rename-field')
  await row('New Folder').first().getByTestId('collection-name').dblclick()
  await field.fill(name)
  await field.press('Enter')
  await row(name).waitFor()
}

/** Polls `read` until `ok` holds for its value (5 s at most); answers the last value. */
async function until(read, ok) {
  const end = Date.now() + 5000
  let value = await read()
  while (!ok(value) && Date.now() < end) {
    await page.waitForTimeout(50)
    value = await read()
  }
  return value
}

async function expand(name) {
  const toggle = row(name).getByTestId('collection-toggle')
  if ((await toggle.getAttribute('aria-label')) === 'Expand') await toggle.click()
}

test('builds a two-level tree from the sidebar', async () => {
  await page.getByRole('button', { name: 'Create Collection' }).click()
  await renameNewFolder('Alpha')
  for (const name of ['Beta', 'Gamma']) {
    await page.getByRole('button', { name: 'New Collection' }).click()
    await renameNewFolder(name)
  }

  await row('Alpha').click({ button: 'right' })
  await page.getByRole('menuitem', { name: 'New Folder' }).click()
  await expand('Alpha')
  await renameNewFolder('Alpha Child')
  const child = await rowData('Alpha Child')
  await expand('Alpha Child')
  await page.locator(`[data-testid="add-request-row"][data-collection-id="${child.id}"]`).click()
  await page.getByTestId('request-row').first().waitFor()

  const alpha = await rowData('Alpha')
  assert.equal(child.parentId, alpha.id)
  assert.equal(child.depth, 1)
  assert.equal(await row('Alpha').getByTestId('collection-count').textContent(), '1')
  assert.equal(await row('Alpha Child').getByTestId('collection-count').textContent(), '1')
  assert.deepEqual(await shownNames(), ['Alpha', 'Alpha Child', 'New Request', 'Beta', 'Gamma'])
})

// The tree's changes are laid out inside its scroll box alone: the box takes
// its size from the column, so being contained must not shrink it to nothing.
test("the tree scrolls in a contained box that fills the sidebar's column", async () => {
  const got = await page.evaluate(() => {
    const sidebar = document.querySelector('[data-testid="sidebar"]').getBoundingClientRect()
    const viewport = document.querySelector('[data-testid="sidebar"] [data-radix-scroll-area-viewport]')
    const box = viewport.getBoundingClientRect()
    const first = document.querySelector('[data-testid="collection-row"]').getBoundingClientRect()
    return {
      contain: getComputedStyle(viewport).contain,
      holdsTree: viewport.contains(document.querySelector('[data-testid="collection-tree"]')),
      tall: box.height > sidebar.height / 2,
      wide: box.width > sidebar.width - 20,
      firstRowShown: first.top >= box.top && first.bottom <= box.bottom && first.width > 0,
    }
  })
  assert.deepEqual(got, { contain: 'strict', holdsTree: true, tall: true, wide: true, firstRowShown: true })
})

test('drags a folder inside another, then above a third', async () => {
  const beta = await rowData('Beta')
  // The middle half of the row: inside.
  await row('Gamma').dragTo(row('Beta'), { targetPosition: { x: 60, y: 14 } })
  // Beta keeps its collapsed state, so Gamma disappears under it.
  await until(() => row('Gamma').count(), (n) => n === 0)
  await expand('Beta')
  const inside = await rowData('Gamma')
  assert.equal(inside.parentId, beta.id, 'Gamma moved into Beta')
  assert.equal(inside.depth, 1)
  assert.equal(inside.sortOrder, 0)
  assert.equal(await row('Beta').getByTestId('collection-count').textContent(), '1')

  // A drop onto its own sub-tree changes nothing; the move below shows it,
  // since a move from this drop would have landed before that one.
  await row('Beta').dragTo(row('Gamma'), { targetPosition: { x: 60, y: 14 } })

  // The upper quarter of the row: above, at the top level.
  const alpha = await rowData('Alpha')
  await row('Gamma').dragTo(row('Alpha'), { targetPosition: { x: 60, y: 3 } })
  const above = await until(() => rowData('Gamma'), (d) => d.parentId === '')
  assert.equal(above.parentId, '', 'Gamma moved to the top level')
  assert.equal(above.depth, 0)
  assert.equal(above.sortOrder, alpha.sortOrder - 1)
  assert.equal((await rowData('Beta')).parentId, '', 'the drop onto its own sub-tree moved nothing')
  assert.equal(await row('Beta').getByTestId('collection-count').textContent(), '0')
})

test('the folder dropped above another shows above it', async () => {
  const roots = await page.locator('[data-testid="collection-row"][data-depth="0"]').evaluateAll((rows) =>
    rows.map((r) => ({ name: r.querySelector('[data-testid="collection-name"]').textContent, sortOrder: Number(r.dataset.sortOrder) })),
  )
  const shown = roots.map((r) => `${r.name}:${r.sortOrder}`).join(', ')
  assert.ok(
    roots.every((r, i) => i === 0 || roots[i - 1].sortOrder <= r.sortOrder),
    `roots in sort order: ${shown}`,
  )
  assert.deepEqual(
    roots.map((r) => r.name),
    ['Gamma', 'Alpha', 'Beta'],
    shown,
  )
})

async function createEnvironment(name, variables) {
  const dialog = page.getByRole('dialog', { name: 'Manage Environments' })
  await dialog.getByRole('button', { name: 'New Environment' }).click()
  await dialog.getByPlaceholder('Environment name...').fill(name)
  await dialog.getByPlaceholder('Environment name...').press('Enter')
  await dialog.getByTestId('environment-list').getByText(name, { exact: true }).click()
  for (const [i, [key, value]] of variables.entries()) {
    await dialog.getByPlaceholder('KEY').nth(i).fill(key)
    await dialog.getByPlaceholder('value').nth(i).fill(value)
  }
  await dialog.getByRole('button', { name: 'Save' }).click()
}

async function chooseEnvironment(name) {
  await page.getByTestId('environment-selector').click()
  await page.getByRole('option', { name: new RegExp(`^${name}`) }).click()
}

test('creates Local and Production and switches between them', async () => {
  await chooseEnvironment('Manage Environments...')
  await createEnvironment('Local', [['host', echo.host]])
  // Both point at the loopback server; Production's host carries a path of its own.
  await createEnvironment('Production', [['host', `${echo.host}/prod`]])
  await page.keyboard.press('Escape')
  await page.getByRole('dialog', { name: 'Manage Environments' }).waitFor({ state: 'hidden' })

  const face = page.getByTestId('environment-selector')
  const statusLine = page.getByTestId('status-line')
  await chooseEnvironment('Local')
  assert.equal((await face.textContent()).trim(), 'Local')
  assert.match(await statusLine.textContent(), /Local/)
  await chooseEnvironment('Production')
  assert.equal((await face.textContent()).trim(), 'Production')
  assert.match(await statusLine.textContent(), /Production/)
  await chooseEnvironment('No Environment')
  assert.equal((await face.textContent()).trim(), 'No Environment')
  assert.match(await statusLine.textContent(), /No Environment/)
})

/** Sends the shown request and waits until the loopback server has seen it and the answer is shown. */
async function send() {
  const before = echo.seen.length
  await page.getByRole('button', { name: /^Send/ }).click()
  await until(() => echo.seen.length, (n) => n > before)
  assert.ok(echo.seen.length > before, 'the request reached the loopback server')
  await page.getByTestId('status-line').getByText('Status: 200 OK').waitFor()
}

/** Opens the request inside Alpha Child (two levels below the root Alpha). */
async function openRequest() {
  await expand('Alpha')
  await expand('Alpha Child')
  await page.getByTestId('request-row').first().click()
  await page.getByPlaceholder(/URL/).waitFor()
}

test('an environment variable is substituted into the URL that goes out, after each switch', async () => {
  await chooseEnvironment('Local')
  await openRequest()
  await page.getByPlaceholder(/URL/).fill('http://{{host}}/echo/env')
  await send()
  assert.equal(echo.seen.at(-1)?.url, '/echo/env', 'Local')
  await chooseEnvironment('Production')
  await send()
  assert.equal(echo.seen.at(-1)?.url, '/prod/echo/env', 'Production')
  await chooseEnvironment('Local')
  await send()
  assert.equal(echo.seen.at(-1)?.url, '/echo/env', 'Local again')
})

test("the root collection's bearer token goes out on a request set to No Auth", async () => {
  const settings = page.getByTestId('collection-settings')
  const showAuth = async (collection) => {
    await row(collection).click()
    await settings.getByRole('tab', { name: /^Auth/ }).click()
  }
  const setAuthType = async (collection, type) => {
    await showAuth(collection)
    await settings.getByRole('combobox', { name: 'Auth type' }).click()
    await page.getByRole('option', { name: type }).click()
  }
  await setAuthType('Alpha', 'Bearer Token')
  await settings.getByPlaceholder('Enter bearer token...').fill('e2e-token')
  // The stored default of a collection ("{}") would hide the root's token
  // from the requests below it; "No Auth" lets it through.
  await setAuthType('Alpha Child', 'No Auth')

  // Leaving the settings writes the edits at once; they are there on return.
  await openRequest()
  await showAuth('Alpha')
  assert.equal(await settings.getByPlaceholder('Enter bearer token...').inputValue(), 'e2e-token')

  await openRequest()
  await page.getByRole('tab', { name: /^Auth/ }).click()
  await page.getByRole('tabpanel').getByRole('combobox').first().click()
  await page.getByRole('option', { name: 'No Auth' }).click()
  await page.getByPlaceholder(/URL/).fill(`http://${echo.host}/echo/auth`)
  await send()
  const last = echo.seen.at(-1)
  assert.equal(last?.url, '/echo/auth')
  assert.equal(last?.headers.authorization, 'Bearer e2e-token')
})

test("the palette's rename opens the sidebar's field for that collection", async () => {
  await page.keyboard.press('Control+k')
  await page.getByRole('option', { name: 'Rename "Beta"' }).click()
  const field = page.getByTestId('rename-field')
  await field.waitFor()
  assert.equal(await field.inputValue(), 'Beta', 'the field holds the name')
  assert.ok(await field.evaluate((el) => el === document.activeElement), 'the field has the focus')
  await field.fill('Beta Renamed')
  await field.press('Enter')
  await row('Beta Renamed').waitFor()
})

test("the palette's New Environment opens the environments dialog ready for a name", async () => {
  await page.keyboard.press('Control+k')
  await page.getByRole('option', { name: 'New Environment' }).click()
  const dialog = page.getByRole('dialog', { name: 'Manage Environments' })
  const name = dialog.getByPlaceholder('Environment name...')
  await name.waitFor()
  assert.ok(await name.evaluate((el) => el === document.activeElement), 'the name field has the focus')
  await name.fill('Staging')
  await name.press('Enter')
  await dialog.getByTestId('environment-list').getByText('Staging', { exact: true }).waitFor()
  // The field closes once the create has answered; until then Escape would only close the field.
  await name.waitFor({ state: 'detached' })
  await page.keyboard.press('Escape')
  await dialog.waitFor({ state: 'hidden' })
  assert.equal((await page.getByTestId('environment-selector').textContent()).trim(), 'Local', 'creating does not switch')
})

test('switch environment (Ctrl+Shift+E) opens the environment list', async () => {
  await page.getByTestId('environment-selector').hover()
  await page.getByRole('tooltip', { name: 'Switch environment' }).waitFor()
  await page.getByPlaceholder(/URL/).click()
  await page.keyboard.press('Control+Shift+E')
  const list = page.getByRole('listbox')
  await list.waitFor()
  assert.deepEqual(
    (await list.getByRole('option').allTextContents()).map((t) => t.replace(/\d+ vars$/, '')),
    ['No Environment', 'Local', 'Production', 'Staging', 'Manage Environments...'],
  )
  await page.keyboard.press('Escape')
  await list.waitFor({ state: 'hidden' })
})

test('deleting a collection takes its sub-collections and closes the tabs of their requests', async () => {
  await openRequest()
  assert.equal(await page.locator('[data-tab-id]').count(), 1, 'the request inside Alpha Child is open')
  await row('Alpha').click({ button: 'right' })
  await page.getByRole('menuitem', { name: 'Delete' }).click()
  await row('Alpha').waitFor({ state: 'detached' })
  await until(() => page.locator('[data-tab-id]').count(), (n) => n === 0)
  assert.equal(await page.locator('[data-tab-id]').count(), 0, 'its tab closed')
  assert.deepEqual(await shownNames(), ['Gamma', 'Beta Renamed'])
})
