// The engine resolves a font stack the first time it lays out text at a
// given size and weight, asking the system for each family of the stack in
// turn: here about 1.5 ms for each family that is not installed, 7 ms for
// the sans stack and 13 ms for the monospace one. The first request opened
// in a window meets seven such combinations at once (the URL, the method
// badge, the pages, the rows' fields, the response pane), which made that
// one frame 40-50 ms longer; the first import's newest request is such a
// request. From the frame's first paint on, a hidden line per combination
// is laid out, one a frame, so that the resolving is done before anyone can
// open a request (a tenth of a second), in frames that have time to spare.
// What the engine resolved outlives the line. This can go once the engine
// remembers a stack's missing families instead of asking again at each size.

type Family = 'sans' | 'mono'
/** A family of the theme, a size in pixels and a weight. */
export type FontUse = readonly [Family, number, number]

/** What the request editor and the response pane draw that the empty frame does not. */
export const EDITOR_FONTS: readonly FontUse[] = [
  ['mono', 14, 400],
  ['mono', 12, 400],
  ['mono', 12, 700],
  ['mono', 10, 500],
  ['sans', 14, 500],
  ['sans', 12, 500],
  ['sans', 11, 400],
]

/**
 * Lays out one hidden line per font of `uses`, one a frame, from the frame
 * after the next; the lines are removed at the end. Returns a stop.
 */
export function prepareFonts(uses: readonly FontUse[] = EDITOR_FONTS): () => void {
  if (typeof document === 'undefined' || typeof requestAnimationFrame === 'undefined') return () => {}
  let stopped = false
  let holder: HTMLDivElement | null = null
  let next = 0
  const finish = () => {
    holder?.remove()
    holder = null
  }
  const step = () => {
    if (stopped) return
    if (next >= uses.length) return finish()
    if (!holder) {
      holder = document.createElement('div')
      holder.setAttribute('aria-hidden', 'true')
      holder.style.cssText = 'position:fixed;left:-10000px;top:0;visibility:hidden;pointer-events:none;contain:strict;width:1px;height:1px'
      document.body.appendChild(holder)
    }
    const [family, size, weight] = uses[next++]
    const line = document.createElement('span')
    line.style.cssText = `font-family:var(--font-${family});font-size:${size}px;font-weight:${weight}`
    line.textContent = 'Ag1'
    holder.appendChild(line)
    // Added in a frame's callback, the line is laid out by that frame.
    requestAnimationFrame(step)
  }
  // The frame being drawn now is left to what it shows.
  requestAnimationFrame(() => requestAnimationFrame(step))
  return () => {
    stopped = true
    finish()
  }
}
