/** The platform counts as Mac when its name, upper-cased, contains "MAC". */
export function isMacPlatform(platform: string = typeof navigator === 'undefined' ? '' : navigator.platform): boolean {
  return platform.toUpperCase().includes('MAC')
}

/** The name of the shortcut key in hints written out as text ("Send request (Ctrl+Enter)"). */
export function shortcutKeyName(platform?: string): 'Cmd' | 'Ctrl' {
  return isMacPlatform(platform) ? 'Cmd' : 'Ctrl'
}
