import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushBeforeClose } from './close-flush'
import { wire } from './wire'

const setHook = (hook: unknown) => Object.defineProperty(window, wire.flushFunction, { value: hook, configurable: true })

afterEach(() => {
  delete (window as unknown as Record<string, unknown>)[wire.flushFunction]
  vi.restoreAllMocks()
})

describe('the close flush', () => {
  it.each([
    ['no hook (the interface never started)', undefined, true],
    ['a hook that saved everything', async () => true, true],
    ['a hook that answers nothing', async () => undefined, true],
    ['a hook that says something is unsaved', async () => false, false],
    ['a hook that rejects', async () => Promise.reject(new Error('disk full')), false],
    ['a hook that throws', () => { throw new Error('broken') }, false],
  ])('with %s lets the window close: %s', async (_label, hook, closes) => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    if (hook !== undefined) setHook(hook)
    expect(await flushBeforeClose(window)).toBe(closes)
  })
})
