// The export-file sub-flow: scans each time its step is shown, then imports
// the selection. Rendered only while its step is shown; mounted while the
// guide is.
import { useEffect, useRef, useState } from 'react'
import { DataApi, hasIpcBridge } from '../../shell/data/api'
import type { PostmanFileInfo } from '../../shell/data/types'
import { Button, DialogFooter } from '../../shell/components/ui'
import { OnboardingFileScanView, type ScanState } from './OnboardingFileScanView'
import { ProblemList, ViewHeader } from './parts'
import { importFiles, scanFiles, type OnImport } from './flows'
import { errorText } from '../../shell/lib/error-text'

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
  // Files that could not be imported; shown after an import until the user goes on.
  const [problems, setProblems] = useState<{ list: string[]; storedAny: boolean } | null>(null)
  // Aborted when the guide closes, so that a running import stores nothing more.
  const closing = useRef<AbortController | null>(null)
  useEffect(() => {
    const controller = new AbortController()
    closing.current = controller
    return () => controller.abort()
  }, [])

  useEffect(() => {
    if (!props.active) return
    setScan({ state: 'scanning' })
    setImportError('')
    setProblems(null)
    void scanFiles(DataApi, hasIpcBridge()).then((outcome) => {
      if (outcome.state === 'done') setSelected(outcome.files.map((f) => f.path))
      setScan(outcome)
    })
  }, [props.active])

  const importSelected = async (files: PostmanFileInfo[]) => {
    setImporting(true)
    setImportError('')
    const found: string[] = []
    const signal = closing.current?.signal
    try {
      const stored = await importFiles(DataApi, files, selected, props.onImport, { signal, onProblem: (p) => found.push(p) })
      if (signal?.aborted) return
      if (stored) props.onImported()
      setImporting(false)
      if (found.length > 0) setProblems({ list: found, storedAny: stored })
      else props.onDone()
    } catch (reason) {
      if (signal?.aborted) return
      setImporting(false)
      setImportError(errorText(reason))
    }
  }

  if (!props.active) return null
  if (problems && !importError) {
    return (
      <>
        <ViewHeader
          title="Import from Files"
          description={problems.storedAny ? 'Some files could not be imported; the others were stored.' : 'None of the selected files could be imported.'}
        />
        <ProblemList problems={problems.list} />
        <DialogFooter>
          <Button onClick={props.onDone}>Continue</Button>
        </DialogFooter>
      </>
    )
  }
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
