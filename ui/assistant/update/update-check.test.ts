import { vi } from 'vitest'
import {
  checkForUpdate,
  compareVersions,
  FIRST_CHECK_DELAY_MS,
  isUpdateDismissed,
  platformDownloadKey,
  rememberDismissedUpdate,
  startUpdateChecks,
  updateCheckIntervalMs,
  UPDATE_DISMISSED_KEY,
} from './update-check'

const LINUX_UA = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15'
const MANIFEST = {
  version: '0.6.0',
  notes: 'Faster imports',
  date: '2026-12-01',
  downloads: { mac_arm64: 'https://dl.example/mac.dmg', windows_x64: 'https://dl.example/win.msi', linux_x64: 'https://dl.example/linux.deb' },
}

function answering(body: unknown, init: { status?: number; raw?: string } = {}) {
  return vi.fn(async () => new Response(init.raw ?? JSON.stringify(body), { status: init.status ?? 200 }))
}
const check = (fetch: typeof globalThis.fetch, current = '0.5.0') =>
  checkForUpdate(current, { manifestUrl: 'https://updates.example/latest.json', fetch, userAgent: LINUX_UA })

beforeEach(() => localStorage.clear())
afterEach(() => vi.useRealTimers())

describe('compareVersions', () => {
  it.each([
    ['0.5.1', '0.5.0', 1],
    ['0.5.0', '0.5.0', 0],
    ['0.4.9', '0.5.0', -1],
    ['0.6', '0.5.0', 1],
    ['0.5', '0.5.0', 0],
    ['1.0.0-beta', '1.0.0', 0],
    ['1.10.0', '1.9.0', 1],
    ['', '0.0.0', 0],
  ])('%s against %s is %i', (a, b, want) => {
    expect(compareVersions(a, b)).toBe(want)
  })
})

describe('platformDownloadKey', () => {
  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'mac_arm64'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'windows_x64'],
    [LINUX_UA, 'linux_x64'],
    ['darwin-mac on a win machine', 'mac_arm64'],
  ])('%s takes %s', (ua, want) => {
    expect(platformDownloadKey(ua)).toBe(want)
  })
})

describe('checkForUpdate', () => {
  it('announces a newer version with the download for this system', async () => {
    const fetch = answering(MANIFEST)
    expect(await check(fetch)).toEqual({
      available: true,
      currentVersion: '0.5.0',
      latestVersion: '0.6.0',
      downloadUrl: 'https://dl.example/linux.deb',
      notes: 'Faster imports',
      date: '2026-12-01',
    })
    expect(fetch).toHaveBeenCalledWith('https://updates.example/latest.json', { method: 'GET', cache: 'no-store' })
  })

  it.each([
    ['a failed status', answering(MANIFEST, { status: 503 })],
    ['a body that is not JSON', answering(null, { raw: '<html>' })],
    ['a manifest without downloads', answering({ version: '9.0.0' })],
    ['a manifest that is not an object', answering(null, { raw: 'null' })],
    ['a version that is not text', answering({ ...MANIFEST, version: 9 })],
    ['the same version', answering({ ...MANIFEST, version: '0.5.0' })],
    ['a network failure', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch')))],
  ])('%s gives no update', async (_label, fetch) => {
    expect(await check(fetch as unknown as typeof globalThis.fetch)).toEqual({
      available: false,
      currentVersion: '0.5.0',
      latestVersion: '0.5.0',
      downloadUrl: '',
      notes: '',
      date: '',
    })
  })

  it('keeps a dismissed version hidden and shows a newer one again', async () => {
    rememberDismissedUpdate('0.6.0')
    expect((await check(answering(MANIFEST))).available).toBe(false)
    expect((await check(answering({ ...MANIFEST, version: '0.6.1' }))).available).toBe(true)
    expect(localStorage.getItem(UPDATE_DISMISSED_KEY)).toBe('0.6.0')
    expect(isUpdateDismissed('0.6.1')).toBe(false)
  })

  it('still announces a version without a usable address for this system', async () => {
    const info = await check(answering({ ...MANIFEST, downloads: { mac_arm64: 'x', linux_x64: 'file:///etc/passwd' } }))
    expect(info.available).toBe(true)
    expect(info.downloadUrl).toBe('')
  })

  it('makes no request while no manifest address is set', async () => {
    const fetch = answering(MANIFEST)
    expect((await checkForUpdate('0.5.0', { manifestUrl: '', fetch })).available).toBe(false)
    expect(fetch).not.toHaveBeenCalled()
  })
})

describe('startUpdateChecks', () => {
  const options = (fetch: typeof globalThis.fetch) => ({ manifestUrl: 'https://u.example/latest.json', fetch, userAgent: LINUX_UA })

  it('checks first after five seconds and then every four hours', async () => {
    vi.useFakeTimers()
    const fetch = answering(MANIFEST)
    const found = vi.fn()
    const stop = startUpdateChecks('0.5.0', found, options(fetch))
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS - 1)
    expect(fetch).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(found).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(updateCheckIntervalMs)
    expect(found).toHaveBeenCalledTimes(2)
    stop()
  })

  it('a stop before the first check prevents it, and a second start keeps its own timers', async () => {
    vi.useFakeTimers()
    const fetch = answering(MANIFEST)
    const first = vi.fn()
    const second = vi.fn()
    const stopFirst = startUpdateChecks('0.5.0', first, options(fetch))
    const stopSecond = startUpdateChecks('0.5.0', second, options(fetch))
    stopFirst()
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS + 2 * updateCheckIntervalMs)
    expect(first).not.toHaveBeenCalled()
    expect(second).toHaveBeenCalledTimes(3)
    stopSecond()
    expect(vi.getTimerCount()).toBe(0)
  })
})
