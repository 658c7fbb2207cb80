import { vi } from 'vitest'
import { act, fireEvent, render, screen } from '@testing-library/react'
import { UpdateBanner } from './UpdateBanner'
import { FIRST_CHECK_DELAY_MS, UPDATE_DISMISSED_KEY } from './update-check'
import { BRIDGE_PROPERTY } from '../../shell/ipc'

const manifest = (version: string) => ({ version, notes: 'Faster imports', date: '2026-12-01', downloads: { linux_x64: 'https://dl.example/linux.deb' } })
const options = (version: string) => ({
  manifestUrl: 'https://u.example/latest.json',
  userAgent: 'X11; Linux x86_64',
  fetch: vi.fn(async () => new Response(JSON.stringify(manifest(version)))),
})

async function mountAndWait(opts: ReturnType<typeof options>) {
  const view = render(<UpdateBanner checkOptions={opts} />)
  await act(() => vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS))
  return view
}

beforeEach(() => {
  localStorage.clear()
  vi.useFakeTimers()
})
afterEach(() => vi.useRealTimers())

describe('UpdateBanner', () => {
  it('announces a newer version with its notes and opens its download', async () => {
    const open = vi.spyOn(window, 'open').mockImplementation(() => null)
    await mountAndWait(options('0.6.0'))
    expect(screen.getByTestId('update-banner')).toHaveTextContent('Tavelin v0.6.0 is available — Faster imports')
    fireEvent.click(screen.getByRole('button', { name: 'Download' }))
    expect(open).toHaveBeenCalledWith('https://dl.example/linux.deb', '_blank', 'noopener,noreferrer')
    expect(screen.getByTestId('update-banner')).toBeInTheDocument()
  })

  it('says so when the system cannot open the download', async () => {
    const invoke = vi.fn(async () => {
      throw 'No application is registered for https'
    })
    Object.defineProperty(window, BRIDGE_PROPERTY, { configurable: true, value: { invoke, channelPrefix: '__CHANNEL__:', registerChannel: () => 1, unregisterChannel: () => {}, hasChannel: () => true } })
    try {
      await mountAndWait(options('0.6.0'))
      fireEvent.click(screen.getByRole('button', { name: 'Download' }))
      await act(async () => {})
      expect(invoke).toHaveBeenCalledWith('plugin:shell|open', { path: 'https://dl.example/linux.deb' })
      expect(screen.getByRole('alert')).toHaveTextContent('The download could not be opened: No application is registered for https')
    } finally {
      delete (window as unknown as Record<string, unknown>)[BRIDGE_PROPERTY]
    }
  })

  it('stays hidden until the first check has found an update', async () => {
    render(<UpdateBanner checkOptions={options('0.6.0')} />)
    expect(screen.queryByTestId('update-banner')).toBeNull()
    await act(() => vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS))
    expect(screen.getByTestId('update-banner')).toBeInTheDocument()
  })

  it('Dismiss hides the bar and keeps that version away after a reload', async () => {
    const view = await mountAndWait(options('0.6.0'))
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }))
    expect(screen.queryByTestId('update-banner')).toBeNull()
    expect(localStorage.getItem(UPDATE_DISMISSED_KEY)).toBe('0.6.0')
    view.unmount()

    await mountAndWait(options('0.6.0'))
    expect(screen.queryByTestId('update-banner')).toBeNull()
  })

  it('an unmount stops the checks', async () => {
    const opts = options('0.6.0')
    render(<UpdateBanner checkOptions={opts} />).unmount()
    await act(() => vi.advanceTimersByTimeAsync(FIRST_CHECK_DELAY_MS * 2))
    expect(opts.fetch).not.toHaveBeenCalled()
    expect(vi.getTimerCount()).toBe(0)
  })
})
