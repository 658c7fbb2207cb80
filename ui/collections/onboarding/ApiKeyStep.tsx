// The API-key sub-flow: the key and the state of the connection live here,
// so that going back to the choices and in again keeps the key filled in.
// Rendered only while its step is shown; mounted while the guide is.
import { useEffect, useRef, useState } from 'react'
import { DataApi } from '../../shell/data/api'
import type { PostmanWorkspace } from '../../shell/data/types'
import { OnboardingApiKeyView, type ApiState } from './OnboardingApiKeyView'
import { importWorkspace, verifyAndListWorkspaces, type OnImport } from './flows'

export function ApiKeyStep(props: {
  active: boolean
  onImport: OnImport
  /** Something was stored. */
  onImported: () => void
  onBack: () => void
  onContinue: () => void
}) {
  const [apiKey, setApiKey] = useState('')
  const [api, setApi] = useState<ApiState>({ state: 'input' })
  // Aborted when the guide closes, so that a running import stores nothing more.
  const closing = useRef<AbortController | null>(null)
  useEffect(() => {
    const controller = new AbortController()
    closing.current = controller
    return () => controller.abort()
  }, [])

  const connect = async () => {
    if (apiKey.trim() === '') return
    setApi({ state: 'verifying' })
    const outcome = await verifyAndListWorkspaces(DataApi, apiKey, (state) => setApi({ state }))
    setApi(outcome)
  }

  const chooseWorkspace = async (workspace: PostmanWorkspace) => {
    if (apiKey.trim() === '') return
    setApi({ state: 'importing', workspaceName: workspace.name })
    const signal = closing.current?.signal
    const outcome = await importWorkspace(DataApi, apiKey, workspace, props.onImport, signal)
    if (outcome.state === 'stopped' || signal?.aborted) return
    if (outcome.state === 'done') {
      if (outcome.imported) props.onImported()
      setApi({ state: 'done', collections: outcome.collections, requests: outcome.requests, problems: outcome.problems ?? [] })
    } else {
      setApi(outcome)
    }
  }

  if (!props.active) return null
  return (
    <OnboardingApiKeyView
      api={api}
      apiKey={apiKey}
      onApiKeyChange={setApiKey}
      onConnect={() => void connect()}
      onChooseWorkspace={(w) => void chooseWorkspace(w)}
      onBack={() => {
        setApi({ state: 'input' })
        props.onBack()
      }}
      onContinue={props.onContinue}
    />
  )
}
