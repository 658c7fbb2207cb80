// Launches the system's Chromium (never a downloaded build) headless with a
// fresh profile.
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { chromium } from 'playwright-core'

const EXECUTABLE = process.env.CHROMIUM ?? '/usr/bin/chromium'

export async function launchChromium() {
  const profile = mkdtempSync(join(tmpdir(), 'tavelin-chromium-'))
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: EXECUTABLE,
    headless: true,
    viewport: { width: 1400, height: 900 },
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  })
  return {
    context,
    async close() {
      await context.close()
      rmSync(profile, { recursive: true, force: true })
    },
  }
}

/**
 * Opens the interface at `url` in a new page of `browser` (launchChromium's
 * answer), waits for the sidebar and closes the first-run guide when it
 * shows; answers the page. An uncaught error in the page fails the suite
 * even when every step after it passes: the step that caused it may have
 * looked right only by chance.
 */
export async function openApp(browser, url) {
  const page = await browser.context.newPage()
  page.on('pageerror', (err) => {
    console.error('page error:', err.message)
    process.exitCode = 1
  })
  await page.goto(url)
  await page.getByTestId('sidebar').waitFor()
  const onboarding = page.getByRole('dialog')
  if (await onboarding.isVisible().catch(() => false)) {
    await page.keyboard.press('Escape')
    await onboarding.waitFor({ state: 'hidden' })
  }
  return page
}
