// The program's formatters of sizes and durations, one per place that shows
// them, since each place has its own rule. `toFixed` rounds binary
// approximations, so the status line's decimal rounding is done on integers
// to round exact ties up.

function roundHalfUp(value: number, decimals: number): string {
  const scale = 10 ** decimals
  const scaled = Math.round(value * scale + Number.EPSILON * scale)
  return (scaled / scale).toFixed(decimals)
}

export function formatDurationShort(ms: number): string {
  if (ms < 1000) return `${Math.round(ms)} ms`
  return `${roundHalfUp(ms / 1000, 2)} s`
}

/** The status line's size: "{n} B", "{n.n} KB" or "{n.nn} MB", exact ties rounded up. */
export function formatSizeShort(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`
  if (bytes < 1024 * 1024) return `${roundHalfUp(bytes / 1024, 1)} KB`
  return `${roundHalfUp(bytes / (1024 * 1024), 2)} MB`
}

const SIZE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB']

/** The response viewer's size: whole numbers without decimals, others with two ("1.50 KB"), up to TB. */
export function formatSize(bytes: number): string {
  if (bytes === 0) return '0 B'
  const index = Math.min(Math.floor(Math.log(Math.abs(bytes)) / Math.log(1024)), SIZE_UNITS.length - 1)
  const value = bytes / Math.pow(1024, index)
  return `${Number.isInteger(value) ? value : value.toFixed(2)} ${SIZE_UNITS[index]}`
}

/** A found file's size: "512 B", "1.5 KB", "2.0 MB" (one decimal, as `toFixed` rounds). */
export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`
}
