// The import dialog and the MCP export in headless Chromium, against the
// built interface on its in-memory data client: a public Postman collection
// imported into a new workspace and a public OpenAPI document in YAML into
// the current one, every request of each arriving in the tree, then the MCP
// export's configuration read back from the clipboard.
//
//   npm run build && node e2e/import.e2e.mjs
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { serveDist } from './server.mjs'
import { launchChromium, openApp } from './browser.mjs'

const here = dirname(fileURLToPath(import.meta.url))
const dist = join(here, '..', 'dist')
// The public documents are published beside the checkout.
const fixtures = join(here, '..', '..', '..', 'shared', 'fixtures')
const POSTMAN = join(fixtures, 'postman-collection-format', 'v2.1.0', 'nestedEntities.json')
const OPENAPI = join(fixtures, 'openapi-examples', 'v3.0', 'petstore-expanded.yaml')

let app
let browser
let page

before(async () => {
  assert.ok(existsSync(join(dist, 'index.html')), 'the built interface is missing: run "npm run build" first')
  assert.ok(existsSync(POSTMAN) && existsSync(OPENAPI), `the public fixtures are missing under ${fixtures}`)
  app = await serveDist(dist)
  browser = await launchChromium()
  await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.url })
  page = await openApp(browser, app.url)
})

after(async () => {
  await browser?.close()
  await app?.close()
})

/** Names of the items with a request, at every depth of a Postman collection. */
function postmanRequestNames(items) {
  return items.flatMap((item) => (Array.isArray(item.item) && item.item.length > 0 ? postmanRequestNames(item.item) : item.request ? [item.name] : []))
}

/** Unfolds every folded collection of the sidebar, new ones included as they appear. */
async function unfoldAll() {
  for (;;) {
    const folded = page.locator('[data-testid="collection-row"][aria-expanded="false"] [data-testid="collection-toggle"]')
    if ((await folded.count()) === 0) return
    await folded.first().click()
  }
}

const shownRequests = async () => {
  await unfoldAll()
  return page.getByTestId('request-name').allTextContents()
}

/** Waits until the sidebar, unfolded, shows `n` requests. */
async function waitForRequests(n) {
  for (let i = 0; i < 100; i++) {
    if ((await shownRequests()).length === n) return
    await page.waitForTimeout(100)
  }
  assert.fail(`the tree never showed ${n} requests; it shows ${(await shownRequests()).length}`)
}

async function openImportDialog() {
  await page.getByRole('button', { name: 'Import Collection' }).click()
  await page.getByTestId('import-dialog').waitFor()
}

test('a Postman collection imports into a new workspace with every request and its variables', async () => {
  const doc = JSON.parse(readFileSync(POSTMAN, 'utf8'))
  const expected = postmanRequestNames(doc.item)
  assert.ok(expected.length > 0)
  await openImportDialog()
  await page.getByTestId('import-file-input').setInputFiles(POSTMAN)
  await page.getByTestId('import-preview').waitFor()
  assert.match(await page.getByTestId('import-counts').textContent(), new RegExp(`${expected.length} requests?`))
  // Several collections: the workspace is named after the file.
  assert.equal(await page.getByTestId('import-workspace-name').inputValue(), 'nestedEntities')
  await page.getByTestId('import-button').click()
  await page.getByTestId('import-dialog').waitFor({ state: 'hidden' })
  await waitForRequests(expected.length)
  assert.deepEqual((await shownRequests()).sort(), [...expected].sort())
  assert.match(await page.getByTestId('workspace-switcher').textContent(), /nestedEntities/)
  await page.getByRole('combobox').first().click()
  await page.getByRole('option', { name: `${doc.info.name} Variables` }).waitFor()
  await page.keyboard.press('Escape')
})

test('an OpenAPI document in YAML imports into the current workspace, one request per operation', async () => {
  const before = await shownRequests()
  await openImportDialog()
  await page.getByRole('tab', { name: 'OpenAPI' }).click()
  await page.getByTestId('import-file-input').setInputFiles(OPENAPI)
  await page.getByTestId('import-preview').waitFor()
  assert.match(await page.getByTestId('import-counts').textContent(), /4 requests/)
  await page.getByTestId('import-new-workspace').uncheck()
  await page.getByText('Collections will be added to the current workspace').waitFor()
  await page.getByRole('button', { name: 'Import (4 requests)' }).click()
  await waitForRequests(before.length + 4)
  const added = (await shownRequests()).filter((name) => !before.includes(name))
  assert.deepEqual(added.sort(), ['addPet', 'deletePet', 'find pet by id', 'findPets'])
})

test('a file the converter rejects shows its error and imports nothing', async () => {
  await openImportDialog()
  await page.getByTestId('import-file-input').setInputFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('{ not json') })
  assert.match(await page.getByTestId('import-error').textContent(), /^Invalid JSON: /)
  assert.equal(await page.getByTestId('import-button').isDisabled(), true)
  await page.getByRole('button', { name: 'Cancel' }).click()
  await page.getByTestId('import-dialog').waitFor({ state: 'hidden' })
})

test('the MCP export puts a configuration of the documented shape on the clipboard', async () => {
  await page.getByTestId('collection-row').first().click({ button: 'right' })
  await page.getByRole('menuitem', { name: 'Export as MCP Server' }).click()
  await page.getByTestId('mcp-export-dialog').waitFor()
  await page.getByTestId('mcp-copy-claude').click()
  await page.getByText('Copied!').first().waitFor()
  const text = await page.evaluate(() => navigator.clipboard.readText())
  const config = JSON.parse(text)
  assert.equal(text, JSON.stringify(config, null, 2))
  assert.deepEqual(Object.keys(config), ['mcpServers'])
  assert.deepEqual(config.mcpServers.tavelin.command, 'npx')
  assert.match(config.mcpServers.tavelin.args[0], /^tavelin@\d+\.\d+\.\d+$/)
  assert.equal(config.mcpServers.tavelin.args[1], 'serve')
  await page.getByTestId('mcp-export-overlay').click({ position: { x: 5, y: 5 } })
  await page.getByTestId('mcp-export-dialog').waitFor({ state: 'hidden' })
})
