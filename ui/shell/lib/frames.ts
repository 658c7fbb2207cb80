// Waits for the window to draw. Long work yields to the window's frames
// with these, and marks that must not change in the frame of another change
// wait with them, so each kind of wait is written once.

const hasFrames = () => typeof requestAnimationFrame === 'function'

/** Resolves in the next frame's callbacks, before that frame is painted; in a later task where the page draws no frames. */
export function nextFrame(): Promise<void> {
  return new Promise((resolve) => (hasFrames() ? requestAnimationFrame(() => resolve()) : setTimeout(resolve, 0)))
}

/** Resolves in a later task of the page, so the window may draw in between; quicker than a timer, which the engine may hold back. */
export function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel()
    channel.port1.onmessage = () => {
      channel.port1.close()
      resolve()
    }
    channel.port2.postMessage(null)
  })
}

/** Runs `fn` once the frame after this moment has been painted; answers a cancel. */
export function afterNextPaint(fn: () => void): () => void {
  if (!hasFrames()) {
    const timer = setTimeout(fn, 0)
    return () => clearTimeout(timer)
  }
  let channel: MessageChannel | null = null
  const frame = requestAnimationFrame(() => {
    // A frame's callbacks run before its paint; a message posted from one
    // is delivered after it.
    channel = new MessageChannel()
    channel.port1.onmessage = () => {
      channel = null
      fn()
    }
    channel.port2.postMessage(null)
  })
  return () => {
    cancelAnimationFrame(frame)
    if (channel) channel.port1.onmessage = null
  }
}

/** Resolves once the browser has painted what was set before the call. */
export function afterPaint(): Promise<void> {
  return new Promise((resolve) => afterNextPaint(resolve))
}
