import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import '../shell/index.css'
import { startCrashReporting } from '../shell/crash/crash-report'
import { ErrorBoundary } from '../shell/crash/ErrorBoundary'
import { installPendingSaveFlush } from '../shell/lib/pending-saves'
import { AppShell } from './AppShell'

startCrashReporting()
installPendingSaveFlush()
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <ErrorBoundary>
      <AppShell />
    </ErrorBoundary>
  </StrictMode>,
)
