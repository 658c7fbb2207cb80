import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import '../shell/index.css'
import { startCrashReporting } from '../shell/crash/crash-report'
import { ErrorBoundary } from '../shell/crash/ErrorBoundary'
import { installPendingSaveFlush } from '../shell/lib/pending-saves'
import { AppShell } from './AppShell'

function mount(): void {
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <ErrorBoundary>
        <AppShell />
      </ErrorBoundary>
    </StrictMode>,
  )
}

const crashReporting = startCrashReporting()
installPendingSaveFlush()
// Mounted once the client has started (or found no project address), so
// that a failure of the first render is reported too.
void crashReporting.then(mount)
