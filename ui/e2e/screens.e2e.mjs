// Browser flows of the workbench screens: the built interface (ui/dist, on
// the in-memory data client) for editing, the palette and the shortcuts,
// and the harness page for the response viewer's tree, search, schemas and
// history. Build first (`npm run build`), then: node e2e/screens.e2e.mjs [name]
import { createServer } from 'node:http'
import { fileURLToPath } from 'node:url'
import { buildHarness } from './harness/build.mjs'
import { serveDist } from './server.mjs'
import { launchChromium } from './browser.mjs'

const only = process.argv[2]
const dist = fileURLToPath(new URL('../dist', import.meta.url))

const check = (ok, message) => {
  if (!ok) throw new Error(message)
}

const JSON_BODY = { user: { id: 7, name: 'Ann', roles: ['admin', 'dev'], deep: { a: { b: { c: { d: 'hidden' } } } } }, items: [1, 2, 3] }

// The page's origin may read every answer and send any header; a preflight
// is answered before the request it announces.
const CORS = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': '*', 'Access-Control-Allow-Methods': '*' }

// Answers every request with the JSON above, except /hang, which never
// answers; loopback only.
async function serveApi() {
  const server = createServer((req, res) => {
    if (req.method === 'OPTIONS') {
      res.writeHead(204, CORS)
      res.end()
      return
    }
    if (req.url === '/hang') return
    res.writeHead(200, { ...CORS, 'Content-Type': 'application/json' })
    res.end(JSON.stringify(JSON_BODY))
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  const close = () => {
    // Sends to /hang keep their connections open.
    server.closeAllConnections()
    return new Promise((r) => server.close(r))
  }
  return { url: `http://127.0.0.1:${server.address().port}`, close }
}

/** A collection and a request in it, made with the keyboard; the editor then shows the request. */
async function newRequest(page) {
  await page.waitForSelector('[data-testid=frame]')
  await page.keyboard.press('Control+Shift+N')
  await page.waitForFunction(() => true)
  await page.keyboard.press('Control+k')
  await page.getByPlaceholder('Type a command or search...').waitFor()
  await page.getByRole('option', { name: 'Rename "New Folder"' }).waitFor()
  await page.keyboard.press('Escape')
  await page.keyboard.press('Control+n')
  await page.getByPlaceholder('Enter request URL...').waitFor()
}

const appFlows = [
  [
    'edit a request in every tab',
    async (page) => {
      await newRequest(page)
      const ed = page.getByTestId('request-editor')
      const url = page.getByPlaceholder('Enter request URL...')
      await url.fill('http://127.0.0.1:9/items')
      check((await url.inputValue()) === 'http://127.0.0.1:9/items', 'URL not kept')
      await page.getByLabel('Method').click()
      await page.getByRole('option', { name: 'POST' }).click()
      check((await page.getByLabel('Method').textContent()).includes('POST'), 'method not chosen')
      await page.getByText('Add Row').click()
      await page.getByPlaceholder('Parameter').fill('page')
      await ed.getByRole('tab', { name: /^Params\s*1$/ }).waitFor()
      await ed.getByRole('tab', { name: 'Headers' }).click()
      await page.getByText('Add Row').click()
      await page.getByPlaceholder('Header').fill('X-Team')
      await ed.getByRole('tab', { name: /^Headers\s*1$/ }).waitFor()
      await ed.getByRole('tab', { name: 'Body' }).click()
      await page.getByLabel('Body type').click()
      await page.getByRole('option', { name: 'JSON' }).click()
      await page.getByLabel('Request body').fill('{"a":1}')
      await page.getByText('Format').click()
      check((await page.getByLabel('Request body').inputValue()) === '{\n  "a": 1\n}', 'Format did not indent')
      await ed.getByRole('tab', { name: /Auth/ }).click()
      await page.getByLabel('Authentication type').click()
      await page.getByRole('option', { name: 'Bearer Token' }).click()
      await page.getByPlaceholder('Enter bearer token...').fill('secret')
      await ed.getByRole('tab', { name: /Scripts/ }).click()
      await page.getByLabel('Pre-request script').fill("tavelin.setHeader('X-A', '1')")
      await ed.getByRole('tab', { name: /Scripts/ }).locator('[data-testid=tab-dot]').waitFor()
    },
  ],
  [
    'palette lists requests and actions and runs them',
    async (page) => {
      await newRequest(page)
      await page.keyboard.press('Control+k')
      for (const name of ['Send Request', 'New Request', 'New PATCH Request', 'Duplicate Request', 'Delete Request', 'New Collection', 'Import Collection', 'Keyboard Shortcuts']) {
        await page.getByRole('option', { name }).first().waitFor({ timeout: 2000 })
      }
      await page.getByPlaceholder('Type a command or search...').fill('New Folder')
      await page.getByRole('option', { name: /New Request/ }).first().waitFor()
      await page.getByPlaceholder('Type a command or search...').fill('Keyboard')
      await page.keyboard.press('Enter')
      await page.getByRole('heading', { name: 'Keyboard Shortcuts' }).waitFor()
    },
  ],
  [
    'the open palette keeps the page under its backdrop from the pointer and the focus',
    async (page) => {
      await newRequest(page)
      const toggle = page.getByTestId('theme-toggle')
      const box = await toggle.boundingBox()
      const theme = () => page.evaluate(() => document.documentElement.className)
      const before = await theme()
      await page.keyboard.press('Control+k')
      const field = page.getByPlaceholder('Type a command or search...')
      await field.waitFor()
      check(await field.evaluate((el) => el === document.activeElement), 'the field has not the focus')
      check(await page.evaluate(() => document.body.style.pointerEvents === '' && !document.querySelector('[data-radix-focus-guard]')), 'the body was changed')
      // A key that narrows the list leaves the list's style alone (the menu wrote its new height there a frame later).
      const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))
      const listHeight = () => page.evaluate(() => document.querySelector('[cmdk-list]').style.getPropertyValue('--cmdk-list-height'))
      await frames()
      const height = await listHeight()
      await page.keyboard.type('Keyb')
      await page.getByRole('option', { name: /Keyboard Shortcuts/ }).waitFor()
      await frames()
      check((await listHeight()) === height, `the list's style changed: ${height} -> ${await listHeight()}`)
      check((await page.getByRole('option').count()) < 5, 'the text did not narrow the list')
      // Tab goes round the dialog's field and close button.
      for (let i = 0; i < 3; i++) await page.keyboard.press('Tab')
      check(await page.evaluate(() => !!document.activeElement?.closest('[role=dialog]')), 'the focus left the palette')
      // A press where the theme button lies hits the backdrop: the palette closes, the button is not pressed.
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2)
      await field.waitFor({ state: 'detached' })
      check((await theme()) === before, 'the press reached the page under the backdrop')
      await toggle.click()
      check((await theme()) !== before, 'the theme button does not work after the palette closed')
    },
  ],
  [
    'shortcuts: help, Caps Lock and other layouts, focus URL',
    async (page) => {
      await newRequest(page)
      await page.keyboard.press('Control+/')
      const dialog = page.getByTestId('shortcuts-dialog')
      await dialog.waitFor()
      for (const t of ['General', 'Requests', 'Navigation', 'Collections & Environments', 'Switch environment', 'Settings']) {
        check((await dialog.textContent()).includes(t), `shortcut list lacks ${t}`)
      }
      await page.keyboard.press('Escape')
      await dialog.waitFor({ state: 'detached' })
      // Caps Lock on: the letter arrives upper-case without Shift.
      await page.evaluate(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'K', code: 'KeyK', ctrlKey: true, bubbles: true })))
      await page.getByPlaceholder('Type a command or search...').waitFor()
      await page.keyboard.press('Escape')
      await page.getByPlaceholder('Type a command or search...').waitFor({ state: 'detached' })
      // A Cyrillic layout: the physical L key focuses the URL field.
      await page.locator('body').click({ position: { x: 5, y: 5 } })
      await page.evaluate(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'д', code: 'KeyL', ctrlKey: true, bubbles: true })))
      check(await page.getByPlaceholder('Enter request URL...').evaluate((el) => el === document.activeElement), 'URL field not focused')
    },
  ],
  [
    'send to a loopback server and read the tree',
    async (page, { api }) => {
      await newRequest(page)
      await page.getByPlaceholder('Enter request URL...').fill(`${api}/user`)
      await page.getByRole('button', { name: 'Send' }).click()
      const panel = page.getByTestId('response-panel')
      await page.waitForFunction(() => {
        const t = document.querySelector('[data-testid=response-panel]')?.textContent ?? ''
        return !t.includes('Sending request...') && (t.includes('Request Failed') || document.querySelector('[data-tree-line]'))
      })
      const error = await page.getByTestId('response-error').textContent().catch(() => '')
      check(!error, `send failed: ${error}`)
      await panel.getByText('"Ann"').waitFor()
      await page.getByRole('tab', { name: /History/ }).click()
      await page.getByTestId('history-row').first().waitFor()
    },
  ],
  [
    'a failed script and a form typed as text are said beside the answer, and the send goes on',
    async (page, { api }) => {
      await newRequest(page)
      const ed = page.getByTestId('request-editor')
      await page.getByPlaceholder('Enter request URL...').fill(`${api}/user`)
      await page.getByLabel('Method').click()
      await page.getByRole('option', { name: 'POST' }).click()
      await ed.getByRole('tab', { name: 'Body' }).click()
      await page.getByLabel('Body type').click()
      await page.getByRole('option', { name: 'Form Data' }).click()
      await page.getByLabel('Request body').fill('name=Ada&admin=true')
      await ed.getByRole('tab', { name: /Scripts/ }).click()
      await page.getByLabel('Pre-request script').fill('throw new Error("boom")')
      const want = [
        'Pre-request script failed: boom',
        'The form was sent empty: form data is sent from its list of fields, and this body is text, not such a list.',
      ]
      const notes = () => page.getByTestId('send-notes').locator('li').allTextContents()
      for (let round = 0; round < 2; round++) {
        await page.getByRole('button', { name: 'Send' }).click()
        await page.getByTestId('response-panel').getByText('"Ann"').waitFor()
        const shown = await notes()
        check(JSON.stringify(shown) === JSON.stringify(want), `round ${round}: notes ${JSON.stringify(shown)}`)
      }
      await page.getByLabel('Pre-request script').fill('')
      await page.getByRole('button', { name: 'Send' }).click()
      await page.getByTestId('response-panel').getByText('"Ann"').waitFor()
      await page.waitForFunction(() => document.querySelectorAll('[data-testid=send-notes] li').length === 1)
      check((await notes())[0] === want[1], `after the script was cleared: ${JSON.stringify(await notes())}`)
    },
  ],
  [
    'a send left for another tab lets go of its ring, and the next tab shows its own',
    async (page, { api }) => {
      await newRequest(page)
      await page.keyboard.press('Control+n')
      await page.keyboard.press('Control+n')
      // A collection made after the first load starts folded.
      const toggle = page.getByTestId('collection-toggle').first()
      if ((await toggle.getAttribute('aria-label')) === 'Expand') await toggle.click()
      await page.waitForFunction(() => document.querySelectorAll('[data-testid=request-row]').length === 3)
      const rows = page.getByTestId('request-row')
      const rings = () => page.evaluate(() => [...document.querySelectorAll('[data-tab-id]')].map((t) => !!t.querySelector('[data-testid=tab-loading]')))
      const waitRings = (want) =>
        page
          .waitForFunction(
            (w) => JSON.stringify([...document.querySelectorAll('[data-tab-id]')].map((t) => !!t.querySelector('[data-testid=tab-loading]'))) === w,
            JSON.stringify(want),
            { timeout: 5000 },
          )
          .catch(async () => {
            throw new Error(`rings ${JSON.stringify(await rings())}, wanted ${JSON.stringify(want)}`)
          })
      // Each request in a tab of its own, sent to a server that never answers,
      // then left for the next: the left send lets go of its tab's ring.
      for (let i = 0; i < 3; i++) {
        await rows.nth(i).click()
        await page.waitForFunction((n) => document.querySelectorAll('[data-tab-id]').length === n, i + 1)
        await waitRings(Array(i + 1).fill(false))
        await page.getByPlaceholder('Enter request URL...').fill(`${api}/hang`)
        await page.getByRole('button', { name: 'Send' }).click()
        await waitRings([...Array(i).fill(false), true])
      }
      await page.getByRole('button', { name: 'Cancel' }).click()
      await waitRings([false, false, false])
      await page.getByPlaceholder('Enter request URL...').fill(`${api}/user`)
      await page.getByRole('button', { name: 'Send' }).click()
      await page.getByTestId('response-panel').getByText('"Ann"').waitFor()
      await waitRings([false, false, false])
      check((await page.getByTestId('tab-unread').count()) === 0, 'a tab is marked unread')
    },
  ],
  [
    'cancel a send in flight, then send again at once',
    async (page, { api }) => {
      await newRequest(page)
      const url = page.getByPlaceholder('Enter request URL...')
      await url.fill(`${api}/hang`)
      await page.getByRole('button', { name: 'Send' }).click()
      await page.getByText('Sending request...').waitFor()
      await page.getByRole('button', { name: 'Cancel' }).click()
      check((await page.getByTestId('response-error').textContent()) === 'Request cancelled', 'no cancel shown')
      await page.getByTestId('status-line').getByText('Error: Request cancelled').waitFor()
      await url.fill(`${api}/user`)
      await page.getByRole('button', { name: 'Send' }).click()
      await page.getByTestId('response-panel').getByText('"Ann"').waitFor()
    },
  ],
]

const harnessFlows = [
  [
    'read the tree: deep containers start collapsed and toggle alone',
    async (page) => {
      await page.evaluate((body) => window.harness.set({ response: { status: 200, statusText: 'OK', headers: { 'content-type': 'application/json' }, body, size: body.length, duration: 40 } }), JSON.stringify(JSON_BODY))
      await page.getByText('"Ann"').waitFor()
      check((await page.getByText('"hidden"').count()) === 0, 'a container below depth 4 started expanded')
      await page.getByText('1 key').click()
      await page.getByText('"hidden"').waitFor()
      await page.locator('[data-tree-toggle]').first().click()
      await page.getByText('2 keys').waitFor()
    },
  ],
  [
    'a body taller than the engine allows scrolls to its last row',
    async (page) => {
      // 600,000 rows of 18 px are beyond what an element may be tall, so the
      // list compresses its scroll range and places rows by the position.
      await page.evaluate(() => {
        const body = Array.from({ length: 600000 }, (_, i) => `line ${i}`).join('\n')
        window.harness.set({ response: { status: 200, statusText: 'OK', headers: { 'content-type': 'text/plain' }, body, size: body.length, duration: 4 } })
      })
      await page.getByRole('tab', { name: 'Raw' }).click()
      await page.locator('[data-testid=raw-text] [data-row="0"]').waitFor()
      await page.evaluate(() => {
        const view = document.querySelector('[data-testid=raw-text]')
        view.scrollTop = view.scrollHeight
      })
      const last = page.locator('[data-testid=raw-text] [data-row="599999"]')
      await last.waitFor()
      check((await last.textContent()) === 'line 599999', 'the last row shows another line')
      const placed = await page.evaluate(() => {
        const view = document.querySelector('[data-testid=raw-text]').getBoundingClientRect()
        const row = document.querySelector('[data-testid=raw-text] [data-row="599999"]').getBoundingClientRect()
        return { drawn: document.querySelectorAll('[data-testid=raw-text] [data-row]').length, inside: row.top >= view.top && row.bottom <= view.bottom + 0.5 }
      })
      check(placed.inside, 'the last row is not inside the view at the end of the scroll range')
      check(placed.drawn < 200, `${placed.drawn} rows mounted for one screen`)
    },
  ],
  [
    'a list whose box is unbounded or not laid out draws a screenful of rows, send after send',
    async (page) => {
      // The panel's box given no height grows to its content, the list's full
      // length; one of height 0 is not laid out at all. Either way the page
      // holds no more rows than the window's height allows.
      const body = JSON.stringify(Array.from({ length: 20000 }, (_, i) => ({ id: i })))
      const drawn = (selector) =>
        page.evaluate((selector) => ({ rows: document.querySelectorAll(selector).length, limit: Math.ceil(innerHeight / 18) + 6 }), selector)
      const bounded = async (where, selector) => {
        // A page mounting every row takes long; it is given the time, to say how many it mounted.
        await page.locator(selector).first().waitFor({ state: 'attached', timeout: 60000 })
        // Two frames on, a list that measured its view has drawn what it will.
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))
        const got = await drawn(selector)
        check(got.rows > 0 && got.rows <= got.limit, `${where}: ${got.rows} rows in the page, a screenful is ${got.limit}`)
      }
      for (const [box, style] of [
        ['unbounded', 'height: auto'],
        ['not laid out', 'height: 0; overflow: hidden'],
      ]) {
        await page.evaluate((style) => document.getElementById('root').setAttribute('style', style), style)
        for (let send = 1; send <= 3; send++) {
          await page.evaluate(() => window.harness.set({ isLoading: true }))
          await page.getByText('Sending request...').waitFor({ state: 'attached' })
          await page.evaluate(
            ([body, send]) => window.harness.set({ isLoading: false, response: { status: 200, statusText: 'OK', headers: { 'content-type': 'application/json' }, body, size: body.length, duration: send } }),
            [body, send],
          )
          await bounded(`${box}, send ${send}`, '[data-testid=json-tree] [data-tree-line]')
        }
        for (const [tab, selector] of [['Raw', '[data-testid=raw-text] [data-row]'], ['Body', '[data-testid=json-tree] [data-tree-line]']]) {
          await page.getByRole('tab', { name: tab }).dispatchEvent('mousedown', { button: 0 })
          await bounded(`${box}, ${tab}`, selector)
        }
      }
    },
  ],
  [
    'rows of any script fit the view, break between characters and show every character',
    async (page) => {
      // In the page: every drawn row of a text view, in order, with whether
      // its text is wider than the view or holds half a surrogate pair.
      const textRows = (testId) =>
        page.evaluate((testId) => {
          const view = document.querySelector(`[data-testid=${testId}]`)
          const lone = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/
          const rows = [...view.querySelectorAll('[data-row]')].sort((a, b) => Number(a.dataset.row) - Number(b.dataset.row))
          return {
            total: Number(view.dataset.rows),
            overflow: view.scrollWidth - view.clientWidth,
            rows: rows.map((el) => {
              const range = document.createRange()
              range.selectNodeContents(el)
              return { text: el.textContent, wide: range.getBoundingClientRect().width - el.clientWidth, lone: lone.test(el.textContent) }
            }),
          }
        }, testId)
      const LINES = [
        ['emoji', 'x' + '😀🎉👍🏽🇫🇷'.repeat(80)],
        ['East Asian', '中文字かなカナ한글'.repeat(60)],
        ['tabs', 'a\tbb\t'.repeat(120)],
        ['combining marks', 'e\u0301a\u0308'.repeat(300)],
      ]
      for (const [name, body] of LINES) {
        await page.evaluate((body) => window.harness.set({ response: { status: 200, statusText: 'OK', headers: { 'content-type': 'text/plain' }, body, size: body.length, duration: 4 } }), body)
        for (const [tab, testId] of [['Body', 'body-text'], ['Raw', 'raw-text']]) {
          await page.getByRole('tab', { name: tab }).click()
          await page.waitForFunction((testId) => document.querySelectorAll(`[data-testid=${testId}] [data-row]`).length > 1, testId)
          const seen = await textRows(testId)
          const where = `${name} in ${tab}`
          check(seen.rows.length === seen.total, `${where}: ${seen.total} rows laid out, ${seen.rows.length} drawn`)
          check(seen.overflow <= 0, `${where}: the view scrolls ${seen.overflow} px sideways`)
          for (const r of seen.rows) {
            check(r.wide <= 0.5, `${where}: a row is ${r.wide.toFixed(1)} px wider than the view: ${JSON.stringify(r.text.slice(0, 20))}`)
            check(!r.lone, `${where}: a row cuts a character in half: ${JSON.stringify(r.text.slice(0, 12))}`)
          }
          check(seen.rows.map((r) => r.text).join('') === body, `${where}: the rows do not add up to the line`)
        }
      }

      // In the tree, the browser wraps each line in the rows laid out for it.
      const values = { cjk: '中文字かなカナ한글'.repeat(40), emoji: '😀🎉👍🏽🇫🇷'.repeat(60), tabs: 'a\tbb\t'.repeat(80) }
      const json = JSON.stringify(values)
      await page.evaluate((body) => window.harness.set({ response: { status: 200, statusText: 'OK', headers: { 'content-type': 'application/json' }, body, size: body.length, duration: 4 } }), json)
      await page.getByRole('tab', { name: 'Body' }).click()
      await page.locator('[data-testid=json-tree] [data-tree-line]').first().waitFor()
      const lines = await page.evaluate(() => {
        const view = document.querySelector('[data-testid=json-tree]')
        return {
          overflow: view.scrollWidth - view.clientWidth,
          lines: [...view.querySelectorAll('[data-tree-line]')].map((el) => {
            const text = el.lastElementChild
            return { text: text.textContent, hidden: text.scrollHeight - text.clientHeight, rows: Math.round(el.getBoundingClientRect().height / 18) }
          }),
        }
      })
      check(lines.overflow <= 0, `the tree scrolls ${lines.overflow} px sideways`)
      for (const [key, value] of Object.entries(values)) {
        const line = lines.lines.find((l) => l.text.startsWith(`"${key}"`))
        check(line, `no tree line for ${key}`)
        check(line.rows > 1, `the ${key} line did not wrap`)
        check(line.hidden <= 0, `the ${key} line hides ${line.hidden} px of its text`)
        check(line.text.includes(value), `the ${key} line does not show its whole text`)
      }
    },
  ],
  [
    'search the body: counter, next, previous, close',
    async (page) => {
      const body = JSON.stringify({ a: 'ann', b: 'Ann', c: ['ANN'] })
      await page.evaluate((body) => window.harness.set({ response: { status: 200, statusText: 'OK', headers: {}, body, size: body.length, duration: 4 } }), body)
      await page.locator('[data-testid=json-tree] [data-tree-line]').first().click()
      await page.keyboard.press('Control+f')
      const field = page.getByPlaceholder('Search response...')
      await field.waitFor()
      await field.fill('ann')
      const counter = page.getByTestId('match-counter')
      await page.waitForFunction(() => document.querySelector('[data-testid=match-counter]')?.textContent === '1 of 3')
      check((await page.locator('mark[data-search-match]').count()) === 3, 'not every match is marked')
      await field.press('Shift+Enter')
      check((await counter.textContent()) === '3 of 3', 'previous did not wrap')
      await page.getByTitle('Next match').click()
      check((await counter.textContent()) === '1 of 3', 'next did not wrap')
      await field.fill('zzz')
      await page.waitForFunction(() => document.querySelector('[data-testid=match-counter]')?.textContent === 'No matches')
      await field.press('Escape')
      await page.locator('[data-testid=json-tree]').waitFor()
    },
  ],
  [
    'save a schema: a failed create keeps the form, a good one lists it',
    async (page) => {
      await page.evaluate(() => {
        window.harness.set({ response: { status: 404, statusText: 'Not Found', headers: {}, body: 'missing', size: 7, duration: 3 } })
        window.harness.failNextCreate('Status out of range')
      })
      await page.getByRole('tab', { name: 'Schema' }).click()
      await page.getByText('+ New Schema').click()
      check((await page.getByPlaceholder('Schema name').inputValue()) === '404 Response', 'form not seeded from the response')
      await page.getByPlaceholder('Status').fill('1000')
      check(await page.getByRole('button', { name: 'Save Schema' }).isDisabled(), 'Save allowed for status 1000')
      await page.getByPlaceholder('Status').fill('404')
      await page.getByRole('button', { name: 'Save Schema' }).click()
      await page.getByRole('alert').getByText('Status out of range').waitFor()
      await page.getByRole('button', { name: 'Save Schema' }).click()
      await page.getByText('Error Responses').waitFor()
      await page.getByTestId('schema-card').getByText('404 Response').click()
      await page.getByTestId('schema-card').getByText('missing').waitFor()
    },
  ],
  [
    're-open a history entry and go back to the current response',
    async (page) => {
      const now = Date.now()
      await page.evaluate((now) => {
        const entry = (id, status, body, ago) => ({ id, requestId: null, workspaceId: 'w', method: 'GET', url: `http://h.test/${id}`, requestHeaders: '{}', requestBody: null, responseStatus: status, responseHeaders: '{"x-past":"1"}', responseBody: body, responseSize: body.length, duration: 12, createdAt: now - ago })
        window.harness.set({
          response: { status: 200, statusText: 'OK', headers: {}, body: 'current body', size: 12, duration: 5 },
          history: [entry('new', 201, 'newest body', 30000), entry('old', 500, 'older body', 7200000)],
        })
      }, now)
      await page.getByRole('tab', { name: /History/ }).click()
      const rows = page.getByTestId('history-row')
      check((await rows.count()) === 2, 'history rows missing')
      check((await rows.nth(1).textContent()).includes('2h ago'), 'relative time missing')
      await rows.nth(1).click()
      await page.getByText('older body').waitFor()
      check((await page.getByTestId('status-row').textContent()).includes('Internal Server Error'), 'status text of the entry missing')
      await page.getByRole('tab', { name: 'Timing' }).click()
      await page.getByText('current body').count()
      await page.getByRole('tab', { name: /History/ }).click()
      await rows.nth(0).click()
      await page.getByText('newest body').waitFor()
      await page.getByText('Back to current').click()
      await page.getByText('current body').waitFor()
    },
  ],
]

const api = await serveApi()
const app = await serveDist(dist)
const harness = await serveDist(await buildHarness())
const browser = await launchChromium()
let passed = 0
let failed = 0
try {
  for (const [flows, base] of [
    [appFlows, app.url],
    [harnessFlows, harness.url],
  ]) {
    for (const [name, flow] of flows) {
      if (only && !name.includes(only)) continue
      const page = await browser.context.newPage()
      page.setDefaultTimeout(5000)
      const errors = []
      page.on('pageerror', (e) => errors.push(e.message))
      try {
        await page.goto(`${base}/`)
        await page.evaluate(() => localStorage.setItem('tavelin-onboarding-complete', '1'))
        await page.reload()
        await flow(page, { api: api.url })
        check(errors.length === 0, `page errors: ${errors.join('; ')}`)
        console.log(`ok   ${name}`)
        passed++
      } catch (err) {
        console.log(`FAIL ${name}\n     ${String(err?.message ?? err).split('\n').slice(0, 6).join('\n     ')}`)
        failed++
      } finally {
        await page.close()
      }
    }
  }
} finally {
  await browser.close()
  await Promise.all([app.close(), harness.close(), api.close()])
}
console.log(`${passed} passed, ${failed} failed`)
process.exit(failed === 0 ? 0 : 1)
