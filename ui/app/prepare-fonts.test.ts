import { afterEach, describe, expect, it, vi } from 'vitest'
import { prepareFonts, type FontUse } from './prepare-fonts'

const USES: FontUse[] = [
  ['mono', 14, 400],
  ['sans', 12, 500],
]

describe('prepareFonts', () => {
  afterEach(() => {
    vi.unstubAllGlobals()
  })

  const hidden = () => document.querySelector('[aria-hidden="true"]')

  it('lays out one hidden line a frame from the frame after the next, then leaves nothing behind; a stop on the way removes what it added', () => {
    const frames: FrameRequestCallback[] = []
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb))
    const frame = () => frames.splice(0).forEach((cb) => cb(0))

    prepareFonts(USES)
    frame()
    expect(hidden()).toBeNull()
    frame()
    const lines = () => [...(hidden()?.children ?? [])].map((e) => (e as HTMLElement).style.cssText)
    expect(lines()).toEqual(['font-family: var(--font-mono); font-size: 14px; font-weight: 400;'])
    frame()
    expect(lines()).toHaveLength(2)
    frame()
    expect(hidden()).toBeNull()
    expect(frames).toEqual([])

    const stop = prepareFonts(USES)
    frame()
    frame()
    expect(lines()).toHaveLength(1)
    stop()
    expect(hidden()).toBeNull()
    frame()
    frame()
    expect(hidden()).toBeNull()
  })
})
