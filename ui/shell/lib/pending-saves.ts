// The pending saves of every screen, in one place, so that none is lost when
// the page goes away: they are written when the page is hidden or unloaded
// (a reload, the window closing), and the window's close asks for them
// through `window.__TAVELIN_FLUSH_SAVES__` and waits until they are answered
// (for at most a second, on the native side).

/** Writes a screen's pending saves; resolves once they are answered. */
export type FlushSaves = () => void | Promise<unknown>

const flushes = new Set<FlushSaves>()

/** Adds a screen's flush; the returned function removes it again. */
export function registerPendingSaves(flush: FlushSaves): () => void {
  flushes.add(flush)
  return () => {
    flushes.delete(flush)
  }
}

/** Runs every registered flush; resolves when all have settled, whether they succeeded or not. */
export async function flushPendingSaves(): Promise<void> {
  await Promise.allSettled(
    [...flushes].map((flush) => {
      try {
        return Promise.resolve(flush())
      } catch (error) {
        return Promise.reject(error)
      }
    }),
  )
}

/** Flushes on `pagehide` and when the page becomes hidden, and gives the native side its hook. */
export function installPendingSaveFlush(target: Window = window): void {
  target.addEventListener('pagehide', () => void flushPendingSaves())
  target.document.addEventListener('visibilitychange', () => {
    if (target.document.visibilityState === 'hidden') void flushPendingSaves()
  })
  Object.defineProperty(target, '__TAVELIN_FLUSH_SAVES__', { value: flushPendingSaves, configurable: true })
}
