import { act, render, screen } from '@testing-library/react'
import { ThemeToggle } from './ThemeToggle'
import { readStoredTheme, useTheme } from './theme'

function Harness() {
  const { theme, toggleTheme } = useTheme()
  return <ThemeToggle theme={theme} onToggle={toggleTheme} />
}

beforeEach(() => {
  localStorage.clear()
  document.documentElement.className = 'dark'
})

describe('readStoredTheme', () => {
  it.each([
    [null, 'dark'],
    ['light', 'light'],
    ['dark', 'dark'],
    ['Light', 'dark'],
    ['', 'dark'],
    ['blue', 'dark'],
  ])('stored %j reads as %s', (stored, expected) => {
    if (stored !== null) localStorage.setItem('tavelin-theme', stored)
    expect(readStoredTheme()).toBe(expected)
  })
})

describe('useTheme with ThemeToggle', () => {
  it('starts dark with empty storage and offers light', () => {
    render(<Harness />)
    expect(screen.getByRole('button').title).toBe('Switch to light mode')
    expect(document.documentElement.className).toBe('dark')
  })

  it('a stored light theme replaces dark after the first render', () => {
    localStorage.setItem('tavelin-theme', 'light')
    render(<Harness />)
    expect(document.documentElement.classList.contains('light')).toBe(true)
    expect(document.documentElement.classList.contains('dark')).toBe(false)
    expect(screen.getByRole('button').title).toBe('Switch to dark mode')
  })

  it('two clicks return to the first theme and store it', () => {
    render(<Harness />)
    act(() => screen.getByRole('button').click())
    expect(localStorage.getItem('tavelin-theme')).toBe('light')
    act(() => screen.getByRole('button').click())
    expect(localStorage.getItem('tavelin-theme')).toBe('dark')
    expect(document.documentElement.className).toBe('dark')
  })
})
