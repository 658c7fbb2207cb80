import { vi } from 'vitest'
import { render, screen } from '@testing-library/react'

const report = vi.fn()
vi.mock('./crash-report', () => ({ reportRenderError: (...a: unknown[]) => report(...a) }))
const { ErrorBoundary } = await import('./ErrorBoundary')

function Thrower(): never {
  throw new Error('render failed')
}

describe('ErrorBoundary', () => {
  it('replaces the tree with the recovery screen, logs once and reports with the component stack', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    render(
      <ErrorBoundary>
        <div>
          <Thrower />
        </div>
      </ErrorBoundary>,
    )
    expect(screen.getByRole('heading', { name: 'Something went wrong' })).toBeInTheDocument()
    expect(screen.getByRole('button', { name: 'Reload' })).toBeInTheDocument()
    expect(error.mock.calls.filter((c) => c[0] === 'Uncaught render error:')).toHaveLength(1)
    expect(report).toHaveBeenCalledTimes(1)
    expect(report.mock.calls[0][0]).toEqual(new Error('render failed'))
    expect(report.mock.calls[0][1]).toContain('Thrower')
    error.mockRestore()
  })

  it('renders its children while nothing fails', () => {
    render(
      <ErrorBoundary>
        <p>fine</p>
      </ErrorBoundary>,
    )
    expect(screen.getByText('fine')).toBeInTheDocument()
  })
})
