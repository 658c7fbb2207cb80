// Dark or light, chosen by one class on the root element; the choice is kept
// under "tavelin-theme". Anything stored other than exactly "light" or
// "dark" means dark.
import { useCallback, useEffect, useState } from 'react'
import { readStorage, STORAGE_KEYS, writeStorage } from '../lib/storage'

export type Theme = 'dark' | 'light'

export function readStoredTheme(): Theme {
  const value = readStorage(STORAGE_KEYS.theme)
  return value === 'light' || value === 'dark' ? value : 'dark'
}

export function applyTheme(theme: string): void {
  const root = document.documentElement
  if (theme === 'light') {
    root.classList.remove('dark')
    root.classList.add('light')
  } else {
    root.classList.remove('light')
    root.classList.add('dark')
  }
}

export function useTheme() {
  const [theme, setState] = useState<Theme>(readStoredTheme)

  useEffect(() => {
    applyTheme(theme)
  }, [theme])

  const toggleTheme = useCallback(() => {
    setState((current) => {
      const next: Theme = current === 'dark' ? 'light' : 'dark'
      writeStorage(STORAGE_KEYS.theme, next)
      return next
    })
  }, [])

  const setTheme = useCallback((value: Theme) => {
    setState(value)
    writeStorage(STORAGE_KEYS.theme, value)
  }, [])

  return { theme, toggleTheme, setTheme }
}
