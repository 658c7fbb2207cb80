import { act } from '@testing-library/react'
import { vi } from 'vitest'

/**
 * Runs `cause` under fake timers, then every timeout and frame it set off
 * and the promises they settle, to the last one. A check that something did
 * not happen is sound only after that: a fixed sleep proves nothing on a
 * machine busy enough to run the late work after the sleep. Intervals stay
 * real, since running them all would never end.
 */
export async function settleAfter(cause: () => unknown) {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] })
  try {
    await act(async () => {
      await cause()
      await vi.runAllTimersAsync()
    })
  } finally {
    vi.useRealTimers()
  }
}
