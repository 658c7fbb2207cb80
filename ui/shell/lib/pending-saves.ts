// The pending saves of every screen, in one place, so that none is lost when
// the page goes away: they are written when the page is hidden or unloaded
// (a reload, the window closing), and the window's close calls the hook
// named by wire.json's `flushFunction` (through the injected close flush,
// shell/ipc/transport/close-flush.ts) and waits until they are answered (for
// at most a second, on the native side). When something stays unsaved the
// hook says so, the window stays open once, and the listeners of
// `onCloseHeld` tell the user.
import { wire } from '../ipc/transport/wire'

/** Writes a screen's pending saves; resolves once they are answered. */
export type FlushSaves = () => void | Promise<unknown>

interface Registered {
  flush: FlushSaves
  unsaved: () => boolean
}

const registered = new Set<Registered>()
const closeHeldListeners = new Set<() => void>()

/**
 * Adds a screen's flush, with `unsaved` telling whether edits are still held
 * after it (a failed write); the returned function removes it again.
 */
export function registerPendingSaves(flush: FlushSaves, unsaved: () => boolean = () => false): () => void {
  const entry = { flush, unsaved }
  registered.add(entry)
  return () => {
    registered.delete(entry)
  }
}

/**
 * Runs every registered flush; resolves when all have settled, whether they
 * succeeded or not, to whether everything is saved: false when a flush threw
 * or rejected, or a screen still holds edits afterwards.
 */
export async function flushPendingSaves(): Promise<boolean> {
  const entries = [...registered]
  const outcomes = await Promise.allSettled(
    entries.map((entry) => {
      try {
        return Promise.resolve(entry.flush())
      } catch (error) {
        return Promise.reject(error)
      }
    }),
  )
  return outcomes.every((o) => o.status === 'fulfilled') && entries.every((entry) => !entry.unsaved())
}

/** Adds a listener told when a close was held because edits are not saved; the returned function removes it. */
export function onCloseHeld(listener: () => void): () => void {
  closeHeldListeners.add(listener)
  return () => {
    closeHeldListeners.delete(listener)
  }
}

/** The hook the window's close calls: flushes, and resolves to whether the window may close. */
async function flushBeforeClose(): Promise<boolean> {
  const saved = await flushPendingSaves()
  if (!saved) for (const listener of closeHeldListeners) listener()
  return saved
}

/** Flushes on `pagehide` and when the page becomes hidden, and gives the native side its hook. */
export function installPendingSaveFlush(target: Window = window): void {
  target.addEventListener('pagehide', () => void flushPendingSaves())
  target.document.addEventListener('visibilitychange', () => {
    if (target.document.visibilityState === 'hidden') void flushPendingSaves()
  })
  Object.defineProperty(target, wire.flushFunction, { value: flushBeforeClose, configurable: true })
}
