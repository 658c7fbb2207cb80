// Local storage that never throws: a failed read counts as absent and a
// failed write is ignored, so a locked-down web view still runs.

export function readStorage(key: string): string | null {
  try {
    return window.localStorage.getItem(key)
  } catch {
    return null
  }
}

export function writeStorage(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value)
  } catch {
    // The value stays in memory for this page only.
  }
}

export function removeStorage(key: string): void {
  try {
    window.localStorage.removeItem(key)
  } catch {
    // As for a failed write.
  }
}

export const STORAGE_KEYS = {
  theme: 'tavelin-theme',
  tabSessions: 'tavelin-tab-sessions',
  activeWorkspace: 'tavelin-active-workspace',
  onboardingComplete: 'tavelin-onboarding-complete',
} as const
