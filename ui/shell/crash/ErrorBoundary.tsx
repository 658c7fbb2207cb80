// Turns a render failure anywhere below it into a plain recovery screen and
// reports it. The screen uses inline styles only, so it shows even when the
// style sheet or a store is what failed.
import { Component, type ErrorInfo, type ReactNode } from 'react'
import { reportRenderError } from './crash-report'

const styles = {
  container: {
    display: 'flex',
    flexDirection: 'column',
    alignItems: 'center',
    justifyContent: 'center',
    height: '100vh',
    fontFamily: 'system-ui, -apple-system, sans-serif',
    color: '#888',
    gap: '16px',
  },
  heading: { fontSize: '18px', fontWeight: 600, color: '#ccc', margin: 0 },
  paragraph: { fontSize: '14px', margin: 0 },
  button: {
    padding: '8px 20px',
    fontSize: '13px',
    fontWeight: 500,
    border: '1px solid #444',
    borderRadius: '6px',
    background: 'transparent',
    color: '#ccc',
    cursor: 'pointer',
  },
} satisfies Record<string, React.CSSProperties>

export class ErrorBoundary extends Component<{ children: ReactNode }, { hasError: boolean }> {
  state = { hasError: false }

  static getDerivedStateFromError(): { hasError: boolean } {
    return { hasError: true }
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('Uncaught render error:', error, info)
    reportRenderError(error, info.componentStack ?? '')
  }

  render(): ReactNode {
    if (!this.state.hasError) return this.props.children
    return (
      <div style={styles.container} data-testid="recovery-screen">
        <h1 style={styles.heading}>Something went wrong</h1>
        <p style={styles.paragraph}>An unexpected error occurred. Please reload the application.</p>
        <button type="button" style={styles.button} onClick={() => window.location.reload()}>
          Reload
        </button>
      </div>
    )
  }
}
