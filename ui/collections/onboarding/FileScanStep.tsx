// The export-file sub-flow: scans each time its step is shown, then imports
// the selection. Rendered only while its step is shown; mounted while the
// guide is.
import { useEffect, useState } from 'react'
import { DataApi, hasIpcBridge } from '../../shell/data/api'
import type { PostmanFileInfo } from '../../shell/data/types'
import { OnboardingFileScanView, type ScanState } from './OnboardingFileScanView'
import { failureMessage, importFiles, scanFiles, type OnImport } from './flows'

export function FileScanStep(props: {
  active: boolean
  onImport: OnImport
  /** Something was stored. */
  onImported: () => void
  /** The import went through, or the user skips. */
  onDone: () => void
}) {
  const [scan, setScan] = useState<ScanState>({ state: 'idle' })
  const [selected, setSelected] = useState<string[]>([])
  const [importing, setImporting] = useState(false)
  const [importError, setImportError] = useState('')

  useEffect(() => {
    if (!props.active) return
    setScan({ state: 'scanning' })
    setImportError('')
    void scanFiles(DataApi, hasIpcBridge()).then((outcome) => {
      if (outcome.state === 'done') setSelected(outcome.files.map((f) => f.path))
      setScan(outcome)
    })
  }, [props.active])

  const importSelected = async (files: PostmanFileInfo[]) => {
    setImporting(true)
    setImportError('')
    try {
      if (await importFiles(DataApi, files, selected, props.onImport)) props.onImported()
      setImporting(false)
      props.onDone()
    } catch (reason) {
      setImporting(false)
      setImportError(failureMessage(reason))
    }
  }

  if (!props.active) return null
  return (
    <OnboardingFileScanView
      scan={scan}
      selected={selected}
      importing={importing}
      importError={importError}
      onToggle={(path) => setSelected((s) => (s.includes(path) ? s.filter((p) => p !== path) : [...s, path]))}
      onToggleAll={() => {
        if (scan.state !== 'done') return
        setSelected((s) => (s.length === scan.files.length ? [] : scan.files.map((f) => f.path)))
      }}
      onImport={() => {
        if (scan.state === 'done') void importSelected(scan.files)
      }}
      onSkip={props.onDone}
    />
  )
}
