// The desktop-data sub-flow: its extraction state lives here, so that going
// back to the choices and in again shows the outcome without extracting
// twice. Rendered only while its step is shown; mounted while the guide is.
import { useRef, useState } from 'react'
import { DataApi } from '../../shell/data/api'
import { OnboardingAppDataView, type AppDataState } from './OnboardingAppDataView'
import { importAppData, type ExtractionStats, type OnImport } from './flows'

export function AppDataStep(props: {
  active: boolean
  onImport: OnImport
  /** Something was stored. */
  onImported: () => void
  onBack: () => void
  onUseApiKey: () => void
  onFindFiles: () => void
  onContinue: () => void
}) {
  const [state, setState] = useState<AppDataState>('idle')
  const [stats, setStats] = useState<ExtractionStats | null>(null)
  const [error, setError] = useState('')

  // Once per opening, even when a development render runs effects twice.
  const started = useRef(false)
  const start = async () => {
    if (started.current) return
    started.current = true
    setState('extracting')
    const outcome = await importAppData(DataApi, props.onImport)
    if (outcome.state === 'done') {
      setStats(outcome.stats)
      if (outcome.imported) props.onImported()
    }
    if (outcome.state === 'error') setError(outcome.message)
    setState(outcome.state)
  }

  if (!props.active) return null
  return (
    <OnboardingAppDataView
      state={state}
      stats={stats}
      error={error}
      onStart={() => void start()}
      onBack={props.onBack}
      onUseApiKey={props.onUseApiKey}
      onFindFiles={props.onFindFiles}
      onContinue={props.onContinue}
    />
  )
}
