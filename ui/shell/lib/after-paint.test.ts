import { act, renderHook } from '@testing-library/react'
import { describe, expect, it } from 'vitest'
import { useMarkAfterPaint } from './after-paint'

// A frame, then the task after its paint, then React's work for that task.
const paintFrame = () =>
  act(
    () =>
      new Promise<void>((resolve) =>
        requestAnimationFrame(() => {
          const c = new MessageChannel()
          c.port1.onmessage = () => setTimeout(resolve, 0)
          c.port2.postMessage(null)
        }),
      ),
  )

type Step = boolean | 'paint'

describe('useMarkAfterPaint', () => {
  it.each<[string, boolean, Step[], boolean[]]>([
    ['a rise shows after the next paint, a fall after the one after', false, [true, 'paint', false, 'paint'], [false, true, true, false]],
    ['a mark that falls before it is drawn is still drawn for a frame', false, [true, false, 'paint', 'paint'], [false, false, true, false]],
    ['a rise while the fall is pending keeps the mark', true, [false, true, 'paint', 'paint'], [true, true, true, true]],
    ['a mark on from the start shows at once', true, ['paint'], [true]],
  ])('%s', async (_name, initial, steps, expected) => {
    const { result, rerender } = renderHook(({ on }) => useMarkAfterPaint(on), { initialProps: { on: initial } })
    const seen: boolean[] = []
    for (const step of steps) {
      if (step === 'paint') await paintFrame()
      else rerender({ on: step })
      seen.push(result.current)
    }
    expect(seen).toEqual(expected)
  })
})
