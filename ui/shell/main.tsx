import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import './index.css'
import { startCrashReporting } from './crash/crash-report'
import { ErrorBoundary } from './crash/ErrorBoundary'
import { AppShell } from './frame/AppShell'

startCrashReporting()
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <ErrorBoundary>
      <AppShell />
    </ErrorBoundary>
  </StrictMode>,
)
