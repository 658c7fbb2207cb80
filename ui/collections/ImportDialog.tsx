// "Import Collection": pick a Postman collection or an OpenAPI document, see
// what it holds, and hand the converted collections to the frame's importer.
// Reading and converting run in the import worker; the dialog paints
// "Parsing..." before the work starts. The preview shows as soon as the
// worker has converted the file; the converted collections are asked of the
// worker once it has painted. The dialog closes as soon as it has
// handed the import over and waits for nothing: how the import ends is the
// frame's to tell.
import { useEffect, useRef, useState, type ChangeEvent } from 'react'
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Input,
  Tabs,
  TabsList,
  TabsTrigger,
} from '../shell/components/ui'
import type { ImportedCollection, ImportedEnvironment } from '../shell/lib/collection-types'
import { afterPaint } from '../shell/lib/frames'
import { convertOffThread, prepareImportWorker } from './import/convert-off-thread'
import { FileDropZone } from './import/FileDropZone'
import { errorTextOr } from '../shell/lib/error-text'
import { counted, type ConvertResult, type ImportKind, type ImportPreview } from './import/preview'

export interface ImportDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  /** The tab shown when the dialog opens; "postman" when not given. */
  tab?: ImportKind
  /** The frame's importer; called once per import and not awaited. */
  onImport: (collections: ImportedCollection[], environment: ImportedEnvironment | null, workspaceName: string | null) => void
}

const ZONES: Record<ImportKind, { accept: string; description: string }> = {
  postman: { accept: '.json', description: 'Postman Collection v2.1 (.json)' },
  openapi: { accept: '.json,.yaml,.yml', description: 'OpenAPI 3.x spec (.json, .yaml)' },
}

const WARNINGS_SHOWN = 5

function copyTree(collections: ImportedCollection[]): ImportedCollection[] {
  return collections.map((c) => ({ name: c.name, requests: c.requests, subCollections: copyTree(c.subCollections ?? []) }))
}

function Preview({ preview }: { preview: ImportPreview }) {
  const hidden = preview.warnings.length - WARNINGS_SHOWN
  return (
    <div className="space-y-3 rounded-md border p-3 text-sm" data-testid="import-preview">
      <div className="flex items-center justify-between gap-2">
        <span className="truncate font-medium" data-testid="import-file-name">{preview.fileName}</span>
        <span className="shrink-0 text-xs text-muted-foreground">{preview.kind.toUpperCase()}</span>
      </div>
      <div className="flex gap-4 text-xs text-muted-foreground" data-testid="import-counts">
        <span>{counted(preview.collections, 'collection')}</span>
        <span>{counted(preview.requests, 'request')}</span>
        {preview.variables > 0 && <span>{counted(preview.variables, 'variable')}</span>}
      </div>
      <ul className="max-h-[160px] space-y-0.5 overflow-y-auto" data-testid="import-lines">
        {preview.lines.map((line, i) => (
          <li key={i} className="flex justify-between gap-2 text-xs">
            <span className="truncate whitespace-pre">{line.name}</span>
            <span className="shrink-0 text-muted-foreground">
              {line.requests} {line.requests === 1 ? 'req' : 'reqs'}
            </span>
          </li>
        ))}
      </ul>
      {preview.warnings.length > 0 && (
        <div className="rounded-md border border-amber-500/40 bg-amber-500/10 p-2 text-xs" data-testid="import-warnings">
          <div className="mb-1 font-medium">Warnings ({preview.warnings.length})</div>
          <ul className="space-y-0.5">
            {preview.warnings.slice(0, WARNINGS_SHOWN).map((w, i) => (
              <li key={i} className="break-words">{w}</li>
            ))}
          </ul>
          {hidden > 0 && <div className="mt-1 text-muted-foreground">...and {hidden} more</div>}
        </div>
      )}
    </div>
  )
}

/** The import dialog; stays mounted while closed, keeping only the new-workspace choice. */
export function ImportDialog({ open, onOpenChange, onImport, tab: openingTab = 'postman' }: ImportDialogProps) {
  const [tab, setTab] = useState<ImportKind>(openingTab)
  // Each opening starts on the tab the opener asked for.
  const [wasOpen, setWasOpen] = useState(open)
  if (open !== wasOpen) {
    setWasOpen(open)
    if (open) setTab(openingTab)
  }
  const [result, setResult] = useState<ConvertResult | null>(null)
  const [preview, setPreview] = useState<ImportPreview | null>(null)
  const [error, setError] = useState<string | null>(null)
  const [parsing, setParsing] = useState(false)
  const [newWorkspace, setNewWorkspace] = useState(true)
  const [workspaceName, setWorkspaceName] = useState('')
  const fileInputRef = useRef<HTMLInputElement | null>(null)
  // How to have the shown preview's collections, while they are not here.
  const coming = useRef<(() => Promise<ConvertResult>) | null>(null)
  // A conversion that finishes after a reset or a newer file is dropped.
  const generation = useRef(0)
  useEffect(() => {
    if (open) prepareImportWorker()
  }, [open])

  const reset = () => {
    generation.current++
    setResult(null)
    coming.current = null
    setPreview(null)
    setError(null)
    setParsing(false)
    setWorkspaceName('')
    if (fileInputRef.current) fileInputRef.current.value = ''
  }

  const close = () => {
    reset()
    setTab('postman')
    onOpenChange(false)
  }

  const onFileChange = async (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0]
    if (!file) return
    const mine = ++generation.current
    const kind = tab
    setParsing(true)
    setError(null)
    setPreview(null)
    setResult(null)
    coming.current = null
    const outcome = await convertOffThread(kind, file)
    if (mine !== generation.current) return
    setParsing(false)
    if (!outcome.ok) {
      setError(outcome.error)
      return
    }
    setPreview(outcome.preview)
    setWorkspaceName(outcome.workspaceName)
    coming.current = outcome.result
  }

  // Once the preview has painted, its collections are asked for.
  useEffect(() => {
    if (!preview) return
    const mine = generation.current
    void afterPaint().then(() => {
      if (mine !== generation.current || !coming.current) return
      coming.current().then(
        (r) => {
          if (mine === generation.current) setResult(r)
        },
        (err: unknown) => {
          if (mine === generation.current) setError(errorTextOr(err, 'Failed to parse file'))
        },
      )
    })
  }, [preview])

  const handOver = (result: ConvertResult, preview: ImportPreview) => {
    const collections =
      preview.kind === 'postman' ? copyTree(result.collections) : result.collections.map((c) => ({ name: c.name, requests: c.requests }))
    const env = 'environment' in result && result.environment ? { name: result.environment.name, variables: result.environment.variables } : null
    const name = workspaceName.trim()
    onImport(collections, env, newWorkspace && name !== '' ? name : null)
    close()
  }

  const runImport = () => {
    if (!preview || preview.requests === 0) return
    if (result) {
      handOver(result, preview)
      return
    }
    // A click in the moment before the collections arrive imports them as they do.
    const mine = generation.current
    void coming.current?.().then(
      (r) => {
        if (mine === generation.current) handOver(r, preview)
      },
      (err: unknown) => {
        if (mine === generation.current) setError(errorTextOr(err, 'Failed to parse file'))
      },
    )
  }

  const zone = ZONES[tab]
  return (
    <Dialog open={open} onOpenChange={(o) => (o ? onOpenChange(true) : close())}>
      <DialogContent className="max-w-[520px]" data-testid="import-dialog">
        <DialogHeader>
          <DialogTitle>Import Collection</DialogTitle>
          <DialogDescription>Import requests from a Postman Collection or OpenAPI spec file.</DialogDescription>
        </DialogHeader>
        <Tabs
          value={tab}
          onValueChange={(v) => {
            reset()
            setTab(v as ImportKind)
          }}
        >
          <TabsList className="grid w-full grid-cols-2">
            <TabsTrigger value="postman">Postman</TabsTrigger>
            <TabsTrigger value="openapi">OpenAPI</TabsTrigger>
          </TabsList>
        </Tabs>
        <FileDropZone accept={zone.accept} description={zone.description} fileInputRef={fileInputRef} onChange={(e) => void onFileChange(e)} isLoading={parsing} />
        {error !== null && (
          <div className="rounded-md border border-destructive/50 bg-destructive/10 p-3 text-sm whitespace-pre-line text-destructive" role="alert" data-testid="import-error">
            {error}
          </div>
        )}
        {preview && <Preview preview={preview} />}
        {preview && (
          <div className="space-y-2 text-sm">
            <label className="flex items-center gap-2">
              <input type="checkbox" checked={newWorkspace} onChange={(e) => setNewWorkspace(e.target.checked)} data-testid="import-new-workspace" />
              Import into a new workspace
            </label>
            {newWorkspace ? (
              <Input value={workspaceName} onChange={(e) => setWorkspaceName(e.target.value)} placeholder="Workspace name..." data-testid="import-workspace-name" />
            ) : (
              <p className="text-xs text-muted-foreground">Collections will be added to the current workspace</p>
            )}
          </div>
        )}
        <DialogFooter>
          <Button variant="outline" onClick={close}>
            Cancel
          </Button>
          <Button onClick={runImport} disabled={!preview || preview.requests === 0} data-testid="import-button">
            {preview ? `Import (${preview.requests} requests)` : 'Import'}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  )
}
