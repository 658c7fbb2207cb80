import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import { Send } from 'lucide-react'
import './index.css'
import { hasIpcBridge } from './ipc'
import { startCrashReporting } from './crash/crash-report'
import { loadTransport } from '../workbench/transport/RequestTransport'

function FirstScreen() {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3">
      <Send className="size-8 text-primary" />
      <p className="text-sm text-muted-foreground">Tavelin {hasIpcBridge() ? 'desktop' : 'browser'}</p>
      <button className="text-xs underline" onClick={() => void loadTransport().catch(() => {})}>
        Check transport
      </button>
    </div>
  )
}

startCrashReporting()
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <FirstScreen />
  </StrictMode>,
)
