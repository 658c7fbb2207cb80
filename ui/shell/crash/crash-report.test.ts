import { vi } from 'vitest'

const init = vi.fn()
vi.mock('@sentry/react', () => ({
  init: (...a: unknown[]) => init(...a),
  replayIntegration: (o: unknown) => ({ name: 'replay', o }),
  browserTracingIntegration: () => ({ name: 'tracing' }),
  browserProfilingIntegration: () => ({ name: 'profiling' }),
  captureException: vi.fn(),
}))

beforeEach(() => {
  init.mockReset()
  vi.resetModules()
})

describe('startCrashReporting', () => {
  it('sends nothing while the project address is empty', async () => {
    const { startCrashReporting } = await import('./crash-report')
    expect(startCrashReporting('')).toBe(false)
    expect(init).not.toHaveBeenCalled()
  })

  it('starts once with the fixed options and masked replays', async () => {
    const { startCrashReporting } = await import('./crash-report')
    expect(startCrashReporting('https://0123456789abcdef0123456789abcdef@ingest.example/42')).toBe(true)
    startCrashReporting('https://0123456789abcdef0123456789abcdef@ingest.example/42')
    expect(init).toHaveBeenCalledTimes(1)
    const options = init.mock.calls[0][0]
    expect(options).toMatchObject({
      environment: 'production',
      release: 'tavelin-desktop@0.5.0',
      tracesSampleRate: 1,
      replaysSessionSampleRate: 0.1,
      replaysOnErrorSampleRate: 1,
    })
    expect(options.profilesSampleRate).toBeUndefined()
    expect(options.integrations[0].o).toMatchObject({ maskAllText: true, maskAllInputs: true, blockAllMedia: true })
  })

  it('a client that throws at start leaves the page running', async () => {
    init.mockImplementation(() => {
      throw new Error('bad dsn')
    })
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { startCrashReporting } = await import('./crash-report')
    expect(() => startCrashReporting('nonsense')).not.toThrow()
    error.mockRestore()
  })
})
