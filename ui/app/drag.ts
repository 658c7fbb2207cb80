// The frame's two resize handles share this: document listeners exist only
// while a drag is under way.

export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v))

/** Follows the mouse anywhere in the document until the button is released. */
export function startDrag(onMove: (e: MouseEvent) => void, onEnd: () => void): void {
  const up = () => {
    document.removeEventListener('mousemove', onMove)
    document.removeEventListener('mouseup', up)
    onEnd()
  }
  document.addEventListener('mousemove', onMove)
  document.addEventListener('mouseup', up)
}
