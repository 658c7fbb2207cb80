import type { Theme } from './theme'

const SUN_RAYS =
  'M8 1.5v1.5M8 13v1.5M1.5 8H3M13 8h1.5M3.17 3.17l1.06 1.06M11.77 11.77l1.06 1.06M3.17 12.83l1.06-1.06M11.77 4.23l1.06-1.06'
const MOON = 'M13.5 8.5a5.5 5.5 0 1 1-6-6 4 4 0 0 0 6 6z'

/** Switches the theme; shows a sun while dark and a moon while light. */
export function ThemeToggle({ theme, onToggle, ...rest }: { theme: Theme; onToggle: () => void } & React.ComponentProps<'button'>) {
  const target = theme === 'dark' ? 'light' : 'dark'
  return (
    <button
      type="button"
      title={`Switch to ${target} mode`}
      data-testid="theme-toggle"
      className="rounded-md p-1.5 text-muted-foreground transition-colors hover:bg-accent hover:text-foreground"
      {...rest}
      onClick={onToggle}
    >
      <svg width="16" height="16" viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" strokeLinejoin="round">
        {theme === 'dark' ? (
          <>
            <circle cx="8" cy="8" r="3" />
            <path d={SUN_RAYS} />
          </>
        ) : (
          <path d={MOON} />
        )}
      </svg>
    </button>
  )
}
