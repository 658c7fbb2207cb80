import { act, render } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { drawnEnd, FRAME_TEXT_BUDGET, MessageText } from './markup'

describe('drawnEnd', () => {
  it.each<[string, string, number, number, number]>([
    ['what is left fits: the whole text', 'abcdef', 2, 4, 6],
    ['exactly the budget left: the whole text', 'abcdef', 2, 4, 6],
    ['more than the budget left: budget past the start', 'abcdefgh', 1, 3, 4],
    ['a cut inside a surrogate pair moves before it', 'ab\u{1F600}cd', 0, 3, 2],
    ['a cut after a whole pair stays', 'ab\u{1F600}cd', 0, 4, 4],
  ])('%s', (_name, text, from, budget, want) => {
    expect(drawnEnd(text, from, budget)).toBe(want)
  })
})

describe('MessageText drawing a long answer', () => {
  afterEach(() => vi.unstubAllGlobals())

  // Frames run when the test says so.
  function frames() {
    let queued: FrameRequestCallback[] = []
    vi.stubGlobal('requestAnimationFrame', (fn: FrameRequestCallback) => queued.push(fn))
    vi.stubGlobal('cancelAnimationFrame', () => {})
    return () =>
      act(() => {
        const run = queued
        queued = []
        for (const fn of run) fn(0)
      })
  }

  const answer = (paragraphs: number) => Array.from({ length: paragraphs }, (_, i) => `paragraph ${i} ${'x'.repeat(990)}`).join('\n\n')

  it('draws a streamed answer over several frames, at most the budget further each, until it is whole', () => {
    const frame = frames()
    const text = answer(60)
    const view = render(<MessageText text={text.slice(0, 10)} streaming />)
    view.rerender(<MessageText text={text} streaming />)
    const drawn = () => view.container.textContent?.length ?? 0
    const sizes = [drawn()]
    for (let i = 0; i < 10 && drawn() < text.replace(/\n\n/g, '').length; i++) {
      frame()
      sizes.push(drawn())
    }
    expect(sizes[0]).toBeLessThanOrEqual(10 + FRAME_TEXT_BUDGET)
    for (let i = 1; i < sizes.length; i++) expect(sizes[i] - sizes[i - 1]).toBeLessThanOrEqual(FRAME_TEXT_BUDGET)
    expect(view.container.textContent).toBe(text.replace(/\n\n/g, ''))
    expect(sizes.length).toBeGreaterThan(2)
  })

  it('goes on drawing after the stream has ended, and draws an answer that arrives whole at once', () => {
    const frame = frames()
    const text = answer(40)
    const view = render(<MessageText text="p" streaming />)
    view.rerender(<MessageText text={text} streaming={false} />)
    expect(view.container.textContent!.length).toBeLessThan(text.length - 80)
    for (let i = 0; i < 5; i++) frame()
    expect(view.container.textContent).toBe(text.replace(/\n\n/g, ''))

    const whole = render(<MessageText text={text} streaming={false} />)
    expect(whole.container.textContent).toBe(text.replace(/\n\n/g, ''))
  })
})
