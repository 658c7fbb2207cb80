// The parts of the crash-report library that the interface uses, as one
// module that is imported when the client starts. Naming them keeps the
// rest of the library out of the build; the bundler puts this module into
// the crash-report script with the library (vite.config.ts).
export { browserProfilingIntegration, browserTracingIntegration, captureException, init, replayIntegration } from '@sentry/react'
