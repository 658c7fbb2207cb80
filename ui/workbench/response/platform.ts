/** The platform counts as Mac when its name, upper-cased, contains "MAC". */
export function isMacPlatform(platform: string = typeof navigator === 'undefined' ? '' : navigator.platform): boolean {
  return platform.toUpperCase().includes('MAC')
}
