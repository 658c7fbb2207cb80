// The engine resolves a font stack the first time it lays out text at a
// given size and weight, asking the system for each family of the stack in
// turn: here about 1.5 ms for each family that is not installed, 7 ms for
// the sans stack and 13 ms for the monospace one. The first request opened
// in a window meets seven such combinations at once (the URL, the method
// badge, the pages, the rows' fields, the response pane), which made that
// one frame 40-50 ms longer; the first import's newest request is such a
// request. Once the frame is up and quiet, a hidden line per combination is
// laid out, one a frame, so that the resolving happens while nobody waits.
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

// Long enough for the start-up's own frames to be over.
const QUIET_MS = 1000

/**
 * Lays out one hidden line per font of `uses`, one a frame, starting
 * QUIET_MS from now; the lines are removed at the end. Returns a stop.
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
    // The frame that draws this line resolves its font; the next line waits for the one after.
    requestAnimationFrame(() => requestAnimationFrame(step))
  }
  const timer = setTimeout(step, QUIET_MS)
  return () => {
    stopped = true
    clearTimeout(timer)
    finish()
  }
}
