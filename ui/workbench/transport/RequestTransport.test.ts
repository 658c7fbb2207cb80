// @vitest-environment node
import { FetchTransport } from './FetchTransport'
import { createTransportLoader } from './RequestTransport'
import type { RequestTransport } from './types'

const fake: RequestTransport = { execute: vi.fn() }

describe('createTransportLoader', () => {
  it('uses the browser transport outside the shell without loading the command transport', async () => {
    const loadIpc = vi.fn(async () => fake)
    const load = createTransportLoader(() => false, loadIpc)
    expect(await load()).toBeInstanceOf(FetchTransport)
    expect(loadIpc).not.toHaveBeenCalled()
  })

  it('loads the command transport once inside the shell and keeps it', async () => {
    const loadIpc = vi.fn(async () => fake)
    const load = createTransportLoader(() => true, loadIpc)
    expect(await load()).toBe(fake)
    expect(await load()).toBe(fake)
    expect(loadIpc).toHaveBeenCalledTimes(1)
  })

  it('falls back to the browser transport for good when loading fails', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const loadIpc = vi.fn(() => Promise.reject(new Error('chunk missing')))
    const load = createTransportLoader(() => true, loadIpc)
    const first = await load()
    expect(first).toBeInstanceOf(FetchTransport)
    expect(await load()).toBe(first)
    expect(loadIpc).toHaveBeenCalledTimes(1)
  })
})
