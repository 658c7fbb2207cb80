// Formatters of the status line. `toFixed` rounds binary approximations, so
// the decimal rounding is done on integers to round exact ties up.

function roundHalfUp(value: number, decimals: number): string {
  const scale = 10 ** decimals
  const scaled = Math.round(value * scale + Number.EPSILON * scale)
  return (scaled / scale).toFixed(decimals)
}

export function formatDurationShort(ms: number): string {
  if (ms < 1000) return `${Math.round(ms)} ms`
  return `${roundHalfUp(ms / 1000, 2)} s`
}

export function formatSizeShort(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`
  if (bytes < 1024 * 1024) return `${roundHalfUp(bytes / 1024, 1)} KB`
  return `${roundHalfUp(bytes / (1024 * 1024), 2)} MB`
}
