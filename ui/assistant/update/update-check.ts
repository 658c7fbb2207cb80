// Whether a newer version is published: the page fetches a small manifest,
// compares its version with its own and remembers the one version the user
// dismissed. Every failure of a check reads as "no update": the notice is a
// courtesy and must never disturb the window.
import { readStorage, writeStorage } from '../../shell/lib/storage'
import { PROGRAM_VERSION } from '../../shell/version'

/** The version the check compares against (the settings dialog shows its own line). */
export const appVersion = PROGRAM_VERSION
/** Four hours between checks. */
export const updateCheckIntervalMs = 14400 * 1000
/** The first check waits until the frame has settled. */
export const FIRST_CHECK_DELAY_MS = 5000
/** Where the manifest is published; set at build time, empty makes no check. */
export const updateManifestUrl = (import.meta.env.VITE_UPDATE_MANIFEST_URL ?? '').trim()

export const UPDATE_DISMISSED_KEY = 'tavelin-update-dismissed'

export type DownloadKey = 'mac_arm64' | 'windows_x64' | 'linux_x64'

export interface UpdateInfo {
  available: boolean
  currentVersion: string
  latestVersion: string
  downloadUrl: string
  notes: string
  date: string
}

/** 1 when `a` is newer than `b`, -1 when older, 0 when equal; a part that is no number counts as 0. */
export function compareVersions(a: string, b: string): number {
  const pa = a.split('.').map(partNumber)
  const pb = b.split('.').map(partNumber)
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const x = pa[i] ?? 0
    const y = pb[i] ?? 0
    if (x > y) return 1
    if (x < y) return -1
  }
  return 0
}

function partNumber(part: string): number {
  const n = Number(part)
  return Number.isFinite(n) && part.trim() !== '' ? n : 0
}

/** The manifest's download key for the running system; every Mac takes the arm64 build. */
export function platformDownloadKey(userAgent: string = navigator.userAgent): DownloadKey {
  const ua = userAgent.toLowerCase()
  if (ua.includes('mac')) return 'mac_arm64'
  if (ua.includes('win')) return 'windows_x64'
  return 'linux_x64'
}

export function isUpdateDismissed(version: string): boolean {
  return readStorage(UPDATE_DISMISSED_KEY) === version
}

export function rememberDismissedUpdate(version: string): void {
  writeStorage(UPDATE_DISMISSED_KEY, version)
}

export interface CheckOptions {
  manifestUrl?: string
  fetch?: typeof fetch
  userAgent?: string
}

function noUpdate(current: string): UpdateInfo {
  return { available: false, currentVersion: current, latestVersion: current, downloadUrl: '', notes: '', date: '' }
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v)
const text = (v: unknown): string => (typeof v === 'string' ? v : '')

// Only web addresses are handed to the system's opener; anything else in a
// manifest (a file: or custom-scheme link) is dropped.
function webAddress(v: unknown): string {
  if (typeof v !== 'string') return ''
  try {
    const url = new URL(v)
    return url.protocol === 'https:' || url.protocol === 'http:' ? url.href : ''
  } catch {
    return ''
  }
}

/** Fetches the manifest and tells whether it announces a newer, undismissed version. Never rejects. */
export async function checkForUpdate(current: string, options: CheckOptions = {}): Promise<UpdateInfo> {
  const url = options.manifestUrl ?? updateManifestUrl
  if (!url) return noUpdate(current)
  const doFetch = options.fetch ?? fetch.bind(globalThis)
  try {
    const response = await doFetch(url, { method: 'GET', cache: 'no-store' })
    if (!response.ok) return noUpdate(current)
    const manifest: unknown = await response.json()
    if (!isObject(manifest) || typeof manifest.version !== 'string' || !isObject(manifest.downloads)) return noUpdate(current)
    const latest = manifest.version
    if (compareVersions(latest, current) <= 0 || isUpdateDismissed(latest)) return noUpdate(current)
    return {
      available: true,
      currentVersion: current,
      latestVersion: latest,
      downloadUrl: webAddress(manifest.downloads[platformDownloadKey(options.userAgent)]),
      notes: text(manifest.notes),
      date: text(manifest.date),
    }
  } catch {
    return noUpdate(current)
  }
}

/**
 * Checks once after 5 s and then every four hours, calling `onUpdate` for
 * every check that finds an update. The timers belong to this call alone,
 * so a second start (a remount) runs its own series and the returned stop
 * clears exactly its own.
 */
export function startUpdateChecks(current: string, onUpdate: (info: UpdateInfo) => void, options: CheckOptions = {}): () => void {
  let stopped = false
  const run = async () => {
    const info = await checkForUpdate(current, options)
    if (!stopped && info.available) onUpdate(info)
  }
  const first = setTimeout(() => void run(), FIRST_CHECK_DELAY_MS)
  const every = setInterval(() => void run(), updateCheckIntervalMs)
  return () => {
    stopped = true
    clearTimeout(first)
    clearInterval(every)
  }
}
