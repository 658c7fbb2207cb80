// The script the window runs when it is asked to close, before it goes: it
// calls the interface's pending-save hook (wire.json's `flushFunction`) and
// answers whether the window may close. A page without the hook (the
// interface never started) has nothing to save. A hook that fails, or says
// something is still unsaved, holds the window: the interface shows why,
// and the next close goes through whatever the outcome.
import { wire } from './wire'

/** Resolves to true when the window may close. */
export async function flushBeforeClose(target: Window): Promise<boolean> {
  const hook = (target as unknown as Record<string, unknown>)[wire.flushFunction]
  if (typeof hook !== 'function') return true
  try {
    return (await hook()) !== false
  } catch (error) {
    console.error('Saving before the window closes failed:', error)
    return false
  }
}
