import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPendingSaves, installPendingSaveFlush, onCloseHeld, registerPendingSaves } from './pending-saves'

const removers: Array<() => void> = []
afterEach(() => {
  while (removers.length) removers.pop()!()
})

describe('pending saves', () => {
  installPendingSaveFlush()

  it.each([
    ['the page is hidden', () => {
      Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true })
      document.dispatchEvent(new Event('visibilitychange'))
    }],
    ['the page is unloaded', () => window.dispatchEvent(new Event('pagehide'))],
  ])('are written when %s', (_, leave) => {
    const flush = vi.fn()
    removers.push(registerPendingSaves(flush))
    leave()
    expect(flush).toHaveBeenCalledTimes(1)
  })

  it('are not written when the page becomes visible', () => {
    const flush = vi.fn()
    removers.push(registerPendingSaves(flush))
    Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true })
    document.dispatchEvent(new Event('visibilitychange'))
    expect(flush).not.toHaveBeenCalled()
  })

  it('the close hook waits for every write, a failing one included', async () => {
    let answer!: () => void
    const slow = new Promise<void>((resolve) => (answer = resolve))
    removers.push(registerPendingSaves(() => slow))
    removers.push(registerPendingSaves(() => Promise.reject(new Error('disk full'))))
    removers.push(registerPendingSaves(() => { throw new Error('broken') }))
    let done = false
    const hook = (window as unknown as { __TAVELIN_FLUSH_SAVES__: () => Promise<void> }).__TAVELIN_FLUSH_SAVES__
    const closing = hook().then(() => (done = true))
    await Promise.resolve()
    expect(done).toBe(false)
    answer()
    await closing
    expect(done).toBe(true)
  })

  it.each([
    ['every flush saved everything', [() => undefined], [() => false], true],
    ['a flush rejects', [() => undefined, () => Promise.reject(new Error('disk full'))], [() => false, () => false], false],
    ['a flush throws', [() => { throw new Error('broken') }], [() => false], false],
    ['a screen still holds a failed edit', [() => undefined], [() => true], false],
  ])('the close hook, when %s, answers %s and tells the listeners when it holds the close', async (_label, flushes, unsaved, saved) => {
    flushes.forEach((flush, i) => removers.push(registerPendingSaves(flush, unsaved[i])))
    const held = vi.fn()
    removers.push(onCloseHeld(held))
    const hook = (window as unknown as { __TAVELIN_FLUSH_SAVES__: () => Promise<boolean> }).__TAVELIN_FLUSH_SAVES__
    expect(await hook()).toBe(saved)
    expect(held).toHaveBeenCalledTimes(saved ? 0 : 1)
  })

  it('a removed flush is not run', async () => {
    const flush = vi.fn()
    registerPendingSaves(flush)()
    await flushPendingSaves()
    expect(flush).not.toHaveBeenCalled()
  })
})
