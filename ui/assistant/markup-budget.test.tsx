import { act, render } from '@testing-library/react'
import { useState } from 'react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { drawInFrame, drawnEnd, FRAME_TEXT_BUDGET, MessageText } from './markup'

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

  // Frames run when the test says so, each with its own time stamp; `then`
  // draws in the same frame after its callbacks, as the panel does.
  function frames() {
    let queued: FrameRequestCallback[] = []
    let stamp = 0
    vi.stubGlobal('requestAnimationFrame', (fn: FrameRequestCallback) => queued.push(fn))
    vi.stubGlobal('cancelAnimationFrame', () => {})
    return (then?: () => void) =>
      act(() => {
        const run = queued
        queued = []
        stamp += 16
        for (const fn of run) fn(stamp)
        if (then) drawInFrame(stamp, then)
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

  it('draws no more than the budget in a frame in which parts arrive, whether it is behind or caught up', () => {
    const frame = frames()
    const text = answer(200)
    let setText: (next: string) => void = () => {}
    function Panel() {
      const [shown, set] = useState(text.slice(0, 10))
      setText = set
      return <MessageText text={shown} streaming={shown.length < text.length} />
    }
    const view = render(<Panel />)
    const drawn = () => view.container.textContent?.length ?? 0
    const whole = text.replace(/\n\n/g, '').length
    let length = 10
    let before = drawn()
    for (let i = 0; i < 60 && drawn() < whole; i++) {
      // Its own step, then the panel's draw of the parts that came during the frame before.
      length = Math.min(text.length, length + (i % 3 === 2 ? 100 : FRAME_TEXT_BUDGET * 1.5))
      const next = text.slice(0, length)
      frame(() => setText(next))
      expect(drawn() - before).toBeLessThanOrEqual(FRAME_TEXT_BUDGET)
      before = drawn()
    }
    expect(view.container.textContent).toBe(text.replace(/\n\n/g, ''))
  })

  it('adds no text in a draw between frames while its own frame is due: the turn ending costs that frame no second step', () => {
    const frame = frames()
    const text = answer(60)
    const view = render(<MessageText text="p" streaming />)
    view.rerender(<MessageText text={text} streaming />)
    const before = view.container.textContent!.length
    expect(before).toBeLessThan(text.length - 80)
    view.rerender(<MessageText text={text} streaming={false} />)
    expect(view.container.textContent!.length).toBe(before)
    expect(view.queryByTestId('assistant-caret')).toBeNull()
    for (let i = 0; i < 10; i++) frame()
    expect(view.container.textContent).toBe(text.replace(/\n\n/g, ''))
  })

  it('draws its own step inside the frame callback, not in a task after the frame', () => {
    let queued: FrameRequestCallback[] = []
    vi.stubGlobal('requestAnimationFrame', (fn: FrameRequestCallback) => queued.push(fn))
    vi.stubGlobal('cancelAnimationFrame', () => {})
    const text = answer(60)
    const view = render(<MessageText text={text} streaming />)
    const before = view.container.textContent!.length
    // Outside act, as the engine runs it: what the callback draws must be in
    // the document when it returns, for this frame to paint it.
    vi.stubGlobal('IS_REACT_ACT_ENVIRONMENT', false)
    const run = queued
    queued = []
    for (const fn of run) fn(16)
    expect(view.container.textContent!.length).toBeGreaterThan(before)
  })

  it('keeps the elements of drawn paragraphs when their group of paragraphs fills up', () => {
    const frame = frames()
    const text = answer(100)
    const upTo = (n: number) => text.slice(0, text.indexOf(`paragraph ${n} `) - 2)
    const view = render(<MessageText text={upTo(10)} streaming />)
    const first = view.getAllByTestId('assistant-paragraph')[0]
    // Past the 64th paragraph: the first 64 are finished and drawn as a group.
    view.rerender(<MessageText text={upTo(70)} streaming />)
    for (let i = 0; i < 10; i++) frame()
    const after = view.getAllByTestId('assistant-paragraph')
    expect(after).toHaveLength(70)
    expect(after[0]).toBe(first)
    expect(after[0].parentElement).toBe(after[63].parentElement)
    expect(after[64].parentElement).not.toBe(after[63].parentElement)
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

describe('an answer drawn from its parts', () => {
  afterEach(() => vi.unstubAllGlobals())

  // Paragraphs with spans, a run of three line feeds, a pair of surrogates
  // and enough paragraphs for finished groups.
  const text = [
    'The **endpoint** `GET /users/{id}` answers\nthe record.',
    ...Array.from({ length: 150 }, (_, i) => `p${i} **b${i}** and \`c${i}\``),
    'a smile \u{1F600} **end**\n\n\nlast `x`',
  ].join('\n\n')

  function drawnWhole(): string {
    return render(<MessageText text={text} streaming={false} />).container.innerHTML
  }

  it.each<[string, number[]]>([
    ['one part', []],
    ['inside a bold marker and inside a run of line feeds', [5, 6, text.indexOf('\n\n\n') + 1, text.indexOf('\n\n\n') + 2]],
    ['inside a surrogate pair', [text.indexOf('\u{1F600}') + 1]],
    ['at the end of a finished group', [text.indexOf('p63 ') - 2, text.indexOf('p64 ')]],
    ['every 97 characters', Array.from({ length: Math.floor(text.length / 97) }, (_, i) => (i + 1) * 97)],
  ])('split %s, with frames between the parts, ends as the whole answer drawn at once', (_name, cuts) => {
    let queued: FrameRequestCallback[] = []
    vi.stubGlobal('requestAnimationFrame', (fn: FrameRequestCallback) => queued.push(fn))
    vi.stubGlobal('cancelAnimationFrame', () => {})
    const frame = () =>
      act(() => {
        const run = queued
        queued = []
        for (const fn of run) fn(0)
      })
    const view = render(<MessageText text="" streaming />)
    for (const cut of [...cuts, text.length]) {
      view.rerender(<MessageText text={text.slice(0, cut)} streaming />)
      frame()
    }
    view.rerender(<MessageText text={text} streaming={false} />)
    for (let i = 0; i < 20 && queued.length > 0; i++) frame()
    expect(view.container.innerHTML).toBe(drawnWhole())
  })
})
