// Start of the crash-report client and the one direct report the interface
// makes (render failures). The project address is a build-time setting
// (VITE_CRASH_REPORT_DSN); while it is empty the client is never started and
// nothing leaves the machine.
//
// The client is imported only when it starts: the entry page preloads its
// script, but a page without a project address never runs it. Running it
// anyway (its module tables, integrations and conventions) kept about 1.5 MB
// of the web process alive for a client that was never started.
import type * as SentryModule from './client'
import { PROGRAM_VERSION } from '../version'
import { maskPostmanArgs, scrubBreadcrumb, scrubEvent, stripUrlsInText } from './scrub'

export const CRASH_REPORT_RELEASE = `tavelin-desktop@${PROGRAM_VERSION}`

export function crashReportDsn(): string {
  return (import.meta.env.VITE_CRASH_REPORT_DSN ?? '').trim()
}

// One report client for the page by design: the client library keeps one of its own.
let starting: Promise<boolean> | null = null
let client: typeof SentryModule | null = null

/**
 * Starts the client once; resolves whether it started and never rejects, so
 * a broken client cannot keep the interface from rendering.
 */
export function startCrashReporting(dsn: string = crashReportDsn()): Promise<boolean> {
  if (starting) return starting.then(() => false)
  if (dsn === '') return Promise.resolve(false)
  starting = import('./client').then(
    (Sentry) => initClient(Sentry, dsn),
    (err: unknown) => {
      console.error('Crash reporting could not start:', err)
      return false
    },
  )
  return starting
}

function initClient(Sentry: typeof SentryModule, dsn: string): boolean {
  try {
    Sentry.init({
      dsn,
      environment: 'production',
      release: CRASH_REPORT_RELEASE,
      dataCollection: {
        userInfo: false,
        cookies: false,
        httpHeaders: false,
        httpBodies: [],
        urlQueryParams: false,
        graphQL: { document: false, variables: false },
        genAI: { inputs: false, outputs: false },
        stackFrameVariables: false,
      },
      tracesSampleRate: 1,
      replaysSessionSampleRate: 0.1,
      replaysOnErrorSampleRate: 1,
      integrations: [
        Sentry.replayIntegration({
          maskAllText: true,
          maskAllInputs: true,
          blockAllMedia: true,
          beforeAddRecordingEvent: (event) => {
            const payload = (event as { data?: { payload?: { description?: unknown; message?: unknown } } }).data?.payload
            if (payload && typeof payload.description === 'string') {
              payload.description = maskPostmanArgs(stripUrlsInText(payload.description))
            }
            if (payload && typeof payload.message === 'string') payload.message = maskPostmanArgs(payload.message)
            return event
          },
        }),
        Sentry.browserTracingIntegration(),
        // Given no profile sample rate, so it records no profiles.
        Sentry.browserProfilingIntegration(),
      ],
      beforeSend: (event) => scrubEvent(event),
      beforeSendTransaction: (event) => scrubEvent(event),
      beforeBreadcrumb: (crumb) => scrubBreadcrumb(crumb),
    })
    client = Sentry
    return true
  } catch (err) {
    console.error('Crash reporting could not start:', err)
    return false
  }
}

/** Reports a render failure with the component stack; a failing report is dropped. */
export function reportRenderError(error: unknown, componentStack: string): void {
  try {
    // Without a started client there is nobody to send the report to.
    client?.captureException(error, { extra: { componentStack } })
  } catch {
    // The recovery screen shows either way.
  }
}
