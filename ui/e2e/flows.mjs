// The flows, each a function of a fresh page that starts on an empty
// in-memory store. Selectors are data attributes and visible texts.

const T = { timeout: 5000 }

function assert(cond, message) {
  if (!cond) throw new Error(message)
}

/** Waits for the frame and dismisses the first-run dialog. */
async function start(page) {
  await page.waitForSelector('[data-testid=frame]', T)
  await page.waitForSelector('[data-testid=onboarding-dialog]', T)
  await page.getByRole('button', { name: 'Close' }).click()
  await page.waitForSelector('[data-testid=onboarding-dialog]', { state: 'detached', ...T })
}

async function workspaceName(page) {
  return (await page.locator('[data-testid=workspace-switcher]').innerText()).trim()
}

/** A collection with `count` requests, made from the sidebar; answers the request rows. */
async function createRequests(page, count) {
  await page.getByRole('button', { name: 'New Collection' }).click()
  const toggle = page.getByTestId('collection-row').first().getByTestId('collection-toggle')
  await toggle.waitFor(T)
  // A collection made after the first load starts folded.
  if ((await toggle.getAttribute('aria-label')) === 'Expand') await toggle.click()
  for (let i = 0; i < count; i++) {
    await page.getByTestId('add-request-row').click()
    await page.waitForFunction((n) => document.querySelectorAll('[data-testid=request-row]').length === n, i + 1, T)
  }
  return page.getByTestId('request-row')
}

/**
 * Runs in the page: the visible texts whose colour, over the backgrounds
 * beneath them, reads at less than 4.5:1, as "ratio text (colour on
 * background)". Colours of any notation are read back through a canvas.
 * Texts of disabled controls, which are drawn faded on purpose, are left out.
 */
function lowContrastTexts() {
  const canvas = document.createElement('canvas')
  canvas.width = canvas.height = 1
  const g = canvas.getContext('2d', { willReadFrequently: true })
  const rgba = (color) => {
    g.clearRect(0, 0, 1, 1)
    g.fillStyle = '#000'
    g.fillStyle = color
    g.fillRect(0, 0, 1, 1)
    const [r, gr, b, a] = g.getImageData(0, 0, 1, 1).data
    return [r, gr, b, a / 255]
  }
  const over = (top, under) => top.slice(0, 3).map((c, i) => c * top[3] + under[i] * (1 - top[3]))
  const luminance = (c) =>
    c.map((v) => v / 255).map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4)).reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0)
  const backdrop = (el) => {
    const layers = []
    for (let e = el; e; e = e.parentElement) {
      const c = rgba(getComputedStyle(e).backgroundColor)
      if (c[3] > 0) layers.push(c)
      if (c[3] === 1) break
    }
    return layers.reverse().reduce((under, top) => over(top, under), [255, 255, 255])
  }
  const faded = (el) => {
    for (let e = el; e; e = e.parentElement) {
      if (e.matches(':disabled, [aria-disabled=true], [data-disabled]') || Number(getComputedStyle(e).opacity) < 1) return true
    }
    return false
  }
  const out = []
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT)
  const seen = new Set()
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const el = node.parentElement
    if (!el || seen.has(el) || node.textContent.trim() === '') continue
    seen.add(el)
    const box = el.getBoundingClientRect()
    const style = getComputedStyle(el)
    if (box.width === 0 || box.height === 0 || style.visibility === 'hidden' || el.closest('[aria-hidden=true]') || faded(el)) continue
    if (box.bottom < 0 || box.top > innerHeight || box.right < 0 || box.left > innerWidth) continue
    const bg = backdrop(el)
    const fg = over(rgba(style.color), bg)
    const [hi, lo] = [luminance(fg), luminance(bg)].sort((a, b) => b - a)
    const ratio = (hi + 0.05) / (lo + 0.05)
    if (ratio < 4.5) out.push(`${ratio.toFixed(2)} ${JSON.stringify(node.textContent.trim().slice(0, 40))} (${style.color} on rgb(${bg.map(Math.round)}))`)
  }
  return out
}

export const flows = [
  [
    'starts on "My Workspace" with the first-run dialog',
    async (page) => {
      await start(page)
      assert((await workspaceName(page)) === 'My Workspace', 'active workspace shown')
      await page.getByText('Select a request from the sidebar to open it in a tab').waitFor(T)
      await page.getByText('Ready').waitFor(T)
      assert((await page.evaluate(() => localStorage.getItem('tavelin-onboarding-complete'))) === '1', 'onboarding marked done')
    },
  ],
  [
    'creates and switches workspaces',
    async (page) => {
      await start(page)
      await page.click('[data-testid=workspace-switcher]')
      await page.getByRole('menuitem', { name: 'New Workspace...' }).click()
      await page.getByPlaceholder('Workspace name...').fill('  Payments  ')
      await page.keyboard.press('Enter')
      await page.waitForFunction(() => document.querySelector('[data-testid=workspace-switcher]')?.textContent?.includes('Payments'), null, T)
      const stored = await page.evaluate(() => localStorage.getItem('tavelin-active-workspace'))
      assert(stored && stored.startsWith('mem-'), `stored id ${stored}`)
      await page.click('[data-testid=workspace-switcher]')
      await page.getByRole('menuitem', { name: 'My Workspace' }).click()
      await page.waitForFunction(() => document.querySelector('[data-testid=workspace-switcher]')?.textContent?.includes('My Workspace'), null, T)
      assert((await page.evaluate(() => localStorage.getItem('tavelin-active-workspace'))) !== stored, 'switch stored')
    },
  ],
  [
    'renames and deletes a workspace with the typed confirmation',
    async (page) => {
      await start(page)
      await page.click('[data-testid=workspace-switcher]')
      await page.getByRole('menuitem', { name: 'New Workspace...' }).click()
      await page.getByPlaceholder('Workspace name...').fill('Scratch')
      await page.keyboard.press('Enter')
      await page.waitForFunction(() => document.querySelector('[data-testid=workspace-switcher]')?.textContent?.includes('Scratch'), null, T)
      await page.click('[data-testid=workspace-switcher]')
      await page.getByRole('menuitem', { name: 'Manage Workspaces...' }).click()
      const dialog = page.locator('[data-testid=manage-workspaces]')
      await dialog.waitFor(T)
      const renamed = dialog.locator('li', { hasText: 'Scratch' })
      await renamed.hover()
      await renamed.getByTitle('Rename').click()
      await dialog.locator('li input').fill('Scratch Pad')
      await page.keyboard.press('Enter')
      await page.waitForFunction(() => document.querySelector('[data-testid=workspace-switcher]')?.textContent?.includes('Scratch Pad'), null, T)
      const row = dialog.locator('li', { hasText: 'Scratch Pad' })
      await row.hover()
      await row.getByTitle('Delete').click()
      const input = page.getByPlaceholder('Type workspace name...')
      await input.fill('scratch pad')
      assert(await page.getByRole('button', { name: 'Delete Workspace' }).isDisabled(), 'wrong case keeps delete disabled')
      await input.fill('Scratch Pad')
      await page.getByRole('button', { name: 'Delete Workspace' }).click()
      await page.waitForFunction(() => !document.querySelector('[data-testid=manage-workspaces]')?.textContent?.includes('Scratch'), null, T)
      assert((await workspaceName(page)) === 'My Workspace', 'switched away before deleting')
      const only = dialog.locator('li', { hasText: 'My Workspace' })
      await only.hover()
      assert(await only.getByTitle('Delete').isDisabled(), 'last workspace cannot be deleted')
    },
  ],
  [
    'opens and groups tabs',
    async (page) => {
      await start(page)
      const requests = await createRequests(page, 2)
      await requests.nth(0).click()
      await requests.nth(1).click()
      await page.waitForFunction(() => document.querySelectorAll('[data-tab-id]').length === 2, null, T)
      await page.getByText('2 tabs').waitFor(T)
      await page.locator('[data-tab-id]').nth(0).click({ button: 'right' })
      await page.getByRole('menuitem', { name: 'Create Group from Tab' }).click()
      await page.waitForSelector('[data-group-id]', T)
      await page.locator('[data-tab-id]').nth(1).click({ button: 'right' })
      await page.getByRole('menuitem', { name: 'Move to Group' }).click()
      await page.getByRole('menuitem', { name: 'New Group' }).click()
      await page.waitForFunction(() => document.querySelectorAll('[data-group-id] [data-tab-id]').length === 2, null, T)
      await page.locator('[data-group-id] button', { hasText: 'New Group' }).click()
      await page.waitForFunction(() => document.querySelectorAll('[data-tab-id]').length === 0, null, T)
    },
  ],
  [
    'saves and restores a tab session',
    async (page) => {
      await start(page)
      const requests = await createRequests(page, 2)
      await requests.nth(0).click()
      await requests.nth(1).click()
      await page.click('button[title="Save tab session"]')
      await page.getByPlaceholder('Session name...').fill('Morning')
      await page.keyboard.press('Enter')
      await page.locator('[data-testid=sessions]').getByText('Morning (2)').waitFor(T)
      const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('tavelin-tab-sessions')))
      assert(stored.length === 1 && stored[0].tabs.length === 2, 'session stored')
      await page.click('button[title="Close all tabs"]')
      await page.waitForSelector('[data-testid=tab-bar]', { state: 'detached', ...T })
      const session = page.locator('[data-testid=sessions] [data-testid=session-row]', { hasText: 'Morning' })
      await session.hover()
      await session.getByTitle('Restore').click()
      await page.waitForFunction(() => document.querySelectorAll('[data-tab-id]').length === 2, null, T)
      const active = await page.locator('[data-tab-id][data-active=true]').innerText()
      assert(active.includes('New Request'), `first tab active: ${active}`)
    },
  ],
  [
    'Enter ends a tab rename by opening the prompt, which waits for its own choice',
    async (page) => {
      await start(page)
      const requests = await createRequests(page, 1)
      await requests.nth(0).click()
      const tab = page.locator('[data-tab-id]').first()
      await tab.waitFor(T)
      await tab.getByText('New Request').dblclick()
      const field = page.getByTestId('tab-rename-input')
      await field.waitFor(T)
      await page.waitForFunction(() => document.activeElement?.getAttribute('data-testid') === 'tab-rename-input', null, T)
      await page.keyboard.type('Health')
      await page.keyboard.press('Enter')
      const prompt = page.getByTestId('tab-rename-prompt')
      await prompt.waitFor(T)
      // The prompt holds the focus and has run nothing yet.
      await page.waitForFunction(() => document.querySelector('[data-testid=tab-rename-prompt]')?.contains(document.activeElement), null, T)
      const names = await page.getByTestId('request-name').allTextContents()
      assert(names.join() === 'New Request', `sidebar untouched while the prompt waits: ${names}`)
      assert((await tab.innerText()).includes('New Request'), 'tab label untouched while the prompt waits')
      await page.keyboard.press('Enter')
      await prompt.waitFor({ state: 'detached', ...T })
      await page.getByTestId('request-name').getByText('Health', { exact: true }).waitFor(T)
      assert((await tab.innerText()).includes('Health'), 'tab renamed by the chosen option')
    },
  ],
  [
    'renames a tab group from its menu',
    async (page) => {
      await start(page)
      const requests = await createRequests(page, 1)
      await requests.nth(0).click()
      await page.locator('[data-tab-id]').first().click({ button: 'right' })
      await page.getByRole('menuitem', { name: 'Create Group from Tab' }).click()
      const header = page.locator('[data-group-id] button', { hasText: 'New Group' })
      await header.click({ button: 'right' })
      await page.getByRole('menuitem', { name: 'Rename Group' }).click()
      const field = page.locator('[data-group-id] input')
      await field.waitFor(T)
      // The closing menu hands the focus back; it must land in the field and stay.
      await page.waitForFunction(() => document.activeElement?.matches('[data-group-id] input'), null, T)
      await page.keyboard.press('ControlOrMeta+A')
      await page.keyboard.type('Auth')
      await page.keyboard.press('Enter')
      await page.locator('[data-group-id] button', { hasText: 'Auth' }).waitFor(T)
      assert((await page.locator('[data-group-id] input').count()) === 0, 'editing ended')
    },
  ],
  [
    'with no tab the bar takes no room, and a double-click that opens the first tab renames the row clicked',
    async (page) => {
      await start(page)
      const requests = await createRequests(page, 2)
      assert((await page.locator('[data-tab-id]').count()) === 0, 'no tab open')
      const gap = () =>
        page.evaluate(() => {
          const top = document.querySelector('[data-testid=frame] > header, [data-testid=top-bar]')?.getBoundingClientRect()
          const side = document.querySelector('[data-testid=sidebar]')?.getBoundingClientRect()
          return top && side ? side.top - top.bottom : null
        })
      assert((await gap()) === 0, `the sidebar starts under the top bar, ${await gap()} px below it`)
      // The first request sits right under its collection's row: the bar the
      // first click brings moves it down under the second.
      const row = requests.nth(0)
      const id = await row.getAttribute('data-request-id')
      const before = await row.boundingBox()
      await row.getByTestId('request-name').dblclick()
      await page.locator('[data-tab-id]').first().waitFor(T)
      const after = await row.boundingBox()
      assert(before && after && after.y > before.y, `the row moved from ${before?.y} to ${after?.y}`)
      const field = page.getByTestId('rename-field')
      await field.waitFor(T)
      const owner = await field.evaluate((el) => {
        const host = el.closest('[data-testid=request-row], [data-testid=collection-row]')
        return `${host?.getAttribute('data-testid')} ${host?.getAttribute('data-request-id') ?? ''}`.trim()
      })
      assert(owner === `request-row ${id}`, `the rename field opened in ${owner}, not in request-row ${id}`)
      await page.keyboard.press('Escape')
    },
  ],
  [
    'keeps the theme across a reload',
    async (page) => {
      await start(page)
      assert((await page.evaluate(() => document.documentElement.className)) === 'dark', 'dark by default')
      await page.click('[data-testid=theme-toggle]')
      await page.waitForFunction(() => document.documentElement.classList.contains('light'), null, T)
      const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor)
      assert(bg === 'rgb(255, 255, 255)', `light background ${bg}`)
      await page.reload()
      await page.waitForSelector('[data-testid=frame]', T)
      assert((await page.evaluate(() => document.documentElement.className)) === 'light', 'light after reload')
      assert((await page.getByTestId('theme-toggle').getAttribute('title')) === 'Switch to dark mode', 'toggle offers dark')
    },
  ],
  [
    'in the light theme every text of the frame, a request and its tabs reads at 4.5:1 or more',
    async (page) => {
      await start(page)
      const requests = await createRequests(page, 2)
      await requests.nth(0).click()
      await requests.nth(1).click()
      await page.getByPlaceholder('Enter request URL...').waitFor(T)
      await page.click('[data-testid=theme-toggle]')
      await page.waitForFunction(() => document.documentElement.classList.contains('light'), null, T)
      // Transitions of colour must have ended before the colours are read.
      await page.waitForTimeout(400)
      const low = await page.evaluate(lowContrastTexts)
      assert(low.length === 0, `texts below 4.5:1:\n${low.join('\n')}`)
    },
  ],
  [
    'draws the kit\'s shadows in the light theme only',
    async (page) => {
      await start(page)
      const requests = await createRequests(page, 1)
      await requests.nth(0).click()
      const url = page.getByPlaceholder('Enter request URL...')
      await url.waitFor(T)
      // Every layer of a field's or a button's box shadow, as [colour, blur].
      const layers = () =>
        page.evaluate(() =>
          [document.querySelector('input[placeholder="Enter request URL..."]'), document.querySelector('[data-testid=url-row] button')].map((el) =>
            getComputedStyle(el)
              .boxShadow.split(/,(?![^(]*\))/)
              .map((layer) => {
                const color = layer.match(/rgba?\([^)]*\)/)?.[0] ?? ''
                const lengths = layer.replace(color, '').trim().split(/\s+/)
                return [color, parseFloat(lengths[2] ?? '0')]
              }),
          ),
        )
      const blurred = (boxes) => boxes.map((box) => box.filter(([, blur]) => blur > 0).map(([color]) => color))
      assert((await page.evaluate(() => document.documentElement.classList.contains('light'))) === false, 'starts dark')
      for (const colors of blurred(await layers())) {
        assert(colors.length > 0 && colors.every((c) => c === 'rgba(0, 0, 0, 0)'), `dark theme: blurred layers transparent, got ${colors}`)
      }
      await page.click('[data-testid=theme-toggle]')
      await page.waitForFunction(() => document.documentElement.classList.contains('light'), null, T)
      for (const colors of blurred(await layers())) {
        assert(colors.length > 0 && colors.every((c) => c === 'rgba(0, 0, 0, 0.1)'), `light theme: blurred layers shown, got ${colors}`)
      }
    },
  ],
  [
    'shows the recovery screen on a render failure and reloads',
    async (page) => {
      await start(page)
      const lines = []
      page.on('console', (m) => {
        if (m.text().startsWith('Uncaught render error:')) lines.push(m.text())
      })
      // Break the class list so that the theme effect throws inside the tree.
      await page.evaluate(() => {
        DOMTokenList.prototype.add = () => {
          throw new Error('broken class list')
        }
      })
      await page.click('[data-testid=theme-toggle]')
      await page.getByText('Something went wrong').waitFor(T)
      await page.getByText('An unexpected error occurred. Please reload the application.').waitFor(T)
      assert(lines.length === 1, `one console line, got ${lines.length}`)
      await page.getByRole('button', { name: 'Reload' }).click()
      await page.waitForSelector('[data-testid=frame]', T)
    },
  ],
  [
    'an error in a click handler leaves the interface on screen',
    async (page, ctx) => {
      await start(page)
      await page.evaluate(() => {
        const b = document.createElement('button')
        b.id = 'thrower'
        b.textContent = 'throw'
        b.onclick = () => {
          throw new Error('handler failure')
        }
        document.querySelector('[data-testid=status-line]').append(b)
      })
      await page.click('#thrower')
      await page.waitForFunction(() => true)
      assert(ctx.errors.some((e) => e.includes('handler failure')), 'the error surfaced')
      assert(await page.locator('[data-testid=frame]').isVisible(), 'frame still shown')
    },
  ],
]
