import { vi } from 'vitest'

const init = vi.fn()
const captureException = vi.fn()
const loads = vi.hoisted(() => ({ count: 0 }))
vi.mock('@sentry/react', () => {
  loads.count++
  return {
    init: (...a: unknown[]) => init(...a),
    replayIntegration: (o: unknown) => ({ name: 'replay', o }),
    browserTracingIntegration: () => ({ name: 'tracing' }),
    browserProfilingIntegration: () => ({ name: 'profiling' }),
    captureException: (...a: unknown[]) => captureException(...a),
  }
})

const DSN = 'https://0123456789abcdef0123456789abcdef@ingest.example/42'

beforeEach(() => {
  init.mockReset()
  captureException.mockReset()
  loads.count = 0
  vi.resetModules()
})

describe('startCrashReporting', () => {
  it('sends nothing while the project address is empty, and never loads the client', async () => {
    const { startCrashReporting, reportRenderError } = await import('./crash-report')
    expect(await startCrashReporting('')).toBe(false)
    expect(() => reportRenderError(new Error('boom'), 'at App')).not.toThrow()
    expect(init).not.toHaveBeenCalled()
    expect(captureException).not.toHaveBeenCalled()
    expect(loads.count).toBe(0)
  })

  it('starts once with the fixed options and masked replays', async () => {
    const { startCrashReporting, reportRenderError } = await import('./crash-report')
    const first = startCrashReporting(DSN)
    const second = startCrashReporting(DSN)
    expect(await first).toBe(true)
    expect(await second).toBe(false)
    expect(init).toHaveBeenCalledTimes(1)
    expect(loads.count).toBe(1)
    reportRenderError(new Error('boom'), 'at App')
    expect(captureException).toHaveBeenCalledWith(expect.any(Error), { extra: { componentStack: 'at App' } })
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
    await expect(startCrashReporting('nonsense')).resolves.toBe(false)
    expect(error).toHaveBeenCalled()
    error.mockRestore()
  })
})
