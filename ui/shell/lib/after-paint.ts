// A mark drawn a frame after it changes, never skipped. A send's loading
// mark in its tab would otherwise change in the same frame as the Send
// button and the response pane: the tab bar and the main area then lay out
// as two roots, and the engine lays out and repaints the whole window from
// the top. A frame later, the tab bar's change is a small frame of its own.
import { useLayoutEffect, useState } from 'react'
import { afterNextPaint } from './frames'

/**
 * `on` as drawn: each change shows after the next painted frame. A mark that
 * rose and fell again before it was drawn is still drawn for one frame.
 */
export function useMarkAfterPaint(on: boolean): boolean {
  const [shown, setShown] = useState(on)
  const [owed, setOwed] = useState(false)
  if (on && !shown && !owed) setOwed(true)
  const next = owed ? true : on
  useLayoutEffect(() => {
    if (next === shown) return
    // The rise is owed whatever `on` does meanwhile; a pending fall stops
    // when `on` rises again.
    return afterNextPaint(() => {
      setShown(next)
      if (next) setOwed(false)
    })
  }, [next, shown])
  return shown
}
