// The desktop-data sub-flow: its extraction state lives here, so that going
// back to the choices and in again shows the outcome without extracting
// twice. Rendered only while its step is shown; mounted while the guide is.
import { useEffect, useRef, useState } from 'react'
import { DataApi } from '../../shell/data/api'
import { OnboardingAppDataView, type AppDataState } from './OnboardingAppDataView'
import { importAppData, type OnImport, type StoredCounts } from './flows'
import { readExtractionOffThread } from './read-off-thread'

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
  const [stored, setStored] = useState<StoredCounts | null>(null)
  const [problems, setProblems] = useState<string[]>([])
  const [damaged, setDamaged] = useState(0)
  const [error, setError] = useState('')
  // Aborted when the guide closes, so that a running import stores nothing more.
  const closing = useRef<AbortController | null>(null)
  useEffect(() => {
    const controller = new AbortController()
    closing.current = controller
    return () => controller.abort()
  }, [])

  // Once per opening, even when a development render runs effects twice.
  const started = useRef(false)
  const start = async () => {
    if (started.current) return
    started.current = true
    setState('extracting')
    const signal = closing.current?.signal
    const outcome = await importAppData(DataApi, props.onImport, signal, readExtractionOffThread)
    if (outcome.state === 'stopped' || signal?.aborted) return
    if (outcome.state === 'done') {
      setStored(outcome.stored)
      setProblems(outcome.problems ?? [])
      setDamaged(outcome.stats.damagedRecordsSkipped)
      if (outcome.imported) props.onImported()
    }
    if (outcome.state === 'error') setError(outcome.message)
    setState(outcome.state)
  }

  if (!props.active) return null
  return (
    <OnboardingAppDataView
      state={state}
      stored={stored}
      problems={problems}
      damaged={damaged}
      error={error}
      onStart={() => void start()}
      onBack={props.onBack}
      onUseApiKey={props.onUseApiKey}
      onFindFiles={props.onFindFiles}
      onContinue={props.onContinue}
    />
  )
}
