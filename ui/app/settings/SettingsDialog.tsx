// The settings dialog: the sync account and server address, the
// assistant's key, and an import of Postman export files found on disk.
// It composes three features (sync, assistant, collections), so it lives in
// the frame above them. The frame mounts it once: the scan, its selection and
// the last import message survive closing; the two text fields do not.
import { useEffect, useState } from 'react'
import { Button, Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle, Input, ScrollArea } from '../../shell/components/ui'
import { DataApi } from '../../shell/data/api'
import type { PostmanFileInfo } from '../../shell/data/types'
import { cn } from '../../shell/lib/utils'
import { useAccountStore, useCycleStore } from '../../sync/sync-store'
import { carriesSecretsSafely, PLAIN_HTTP_NOTE } from '../../shell/lib/secure-address'
import { useAssistantStore } from '../../assistant/assistant-store'
import { logoSvg } from '../../assistant/logo'
import { importScannedFiles } from './import-scanned'
import { thrownMessageOr } from '../../shell/lib/error-text'
import { formatFileSize } from '../../shell/lib/format'

export const SETTINGS_VERSION_LINE = 'Tavelin v0.1.0'
const KEY_PLACEHOLDER_STORED = '••••••••••••'
const KEY_PLACEHOLDER_EMPTY = 'sk-ant-...'
const SERVER_PLACEHOLDER = 'https://sync.example.com'

type ScanStatus = 'idle' | 'scanning' | 'done' | 'error'


const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`

export interface SettingsDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
}

export function SettingsDialog({ open, onOpenChange }: SettingsDialogProps) {
  const apiUrl = useAccountStore((s) => s.apiUrl)

  const [scanStatus, setScanStatus] = useState<ScanStatus>('idle')
  const [files, setFiles] = useState<PostmanFileInfo[]>([])
  const [scanError, setScanError] = useState('')
  const [selected, setSelected] = useState<string[]>([])
  const [importing, setImporting] = useState(false)
  const [result, setResult] = useState('')
  const [serverField, setServerField] = useState('')
  const [serverSaved, setServerSaved] = useState(false)
  const [keyField, setKeyField] = useState('')
  const [keySaved, setKeySaved] = useState(false)

  useEffect(() => {
    if (!open) return
    setServerField(apiUrl ?? '')
    setKeyField('')
    setServerSaved(false)
    setKeySaved(false)
  }, [open, apiUrl])

  const scan = async () => {
    setScanStatus('scanning')
    setScanError('')
    setResult('')
    try {
      const found = await DataApi.postmanScanner.scan()
      setFiles(found)
      setSelected(found.map((f) => f.path))
      setScanStatus('done')
    } catch (e) {
      setScanError(thrownMessageOr(e, 'Scan failed'))
      setScanStatus('error')
    }
  }

  const runImport = async () => {
    if (selected.length === 0) return
    setImporting(true)
    setResult('')
    try {
      const counts = await importScannedFiles(selected, files)
      setResult(`Imported ${plural(counts.collections, 'collection')} with ${plural(counts.requests, 'request')}`)
    } catch (e) {
      setResult(`Error: ${thrownMessageOr(e, 'Import failed')}`)
    } finally {
      setImporting(false)
    }
  }

  const toggle = (path: string) => setSelected((s) => (s.includes(path) ? s.filter((p) => p !== path) : [...s, path]))

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-[480px]" data-testid="settings-dialog">
        <DialogHeader>
          <DialogTitle>Settings</DialogTitle>
          <DialogDescription>{SETTINGS_VERSION_LINE}</DialogDescription>
        </DialogHeader>

        <div className="flex items-center gap-3">
          <span className="flex size-10 items-center justify-center [&_svg]:size-10" dangerouslySetInnerHTML={{ __html: logoSvg }} />
          <div>
            <div className="font-semibold">Tavelin</div>
            <div className="text-xs text-muted-foreground">The API client that respects your workflow</div>
          </div>
        </div>

        <SyncSection
          field={serverField}
          saved={serverSaved}
          onField={(v) => {
            setServerField(v)
            setServerSaved(false)
          }}
          onSaved={() => setServerSaved(true)}
        />

        <AssistantSection
          field={keyField}
          saved={keySaved}
          onField={(v) => {
            setKeyField(v)
            setKeySaved(false)
          }}
          onSaved={() => {
            setKeySaved(true)
            setKeyField('')
          }}
        />

        <section className="space-y-2" aria-label="Import">
          <h3 className="text-sm font-semibold">Import</h3>
          <p className="text-xs text-muted-foreground">Scan your Downloads, Desktop, and Documents for Postman export files.</p>
          <Button size="sm" variant="outline" disabled={scanStatus === 'scanning'} onClick={() => void scan()}>
            {scanStatus === 'scanning' ? 'Scanning...' : 'Scan for Postman Files'}
          </Button>
          {scanStatus === 'error' && <p className="text-xs text-destructive">{scanError}</p>}
          {result && <p className={cn('text-xs', result.startsWith('Error') ? 'text-destructive' : 'text-green-500')}>{result}</p>}
          {scanStatus === 'done' && files.length > 0 && (
            <>
              <ScrollArea className="max-h-[200px] rounded-md border">
                <ul className="p-1" data-testid="scanned-files">
                  {files.map((f) => (
                    <li key={f.path} className="flex items-center gap-2 px-2 py-1 text-xs">
                      <input type="checkbox" checked={selected.includes(f.path)} onChange={() => toggle(f.path)} aria-label={f.fileName} />
                      <span className="min-w-0 flex-1 truncate" title={f.fileName}>
                        {f.fileName}
                      </span>
                      <span className="shrink-0 text-muted-foreground">{formatFileSize(f.sizeBytes)}</span>
                    </li>
                  ))}
                </ul>
              </ScrollArea>
              <Button size="sm" disabled={selected.length === 0 || importing} onClick={() => void runImport()}>
                {importing ? 'Importing...' : `Import ${plural(selected.length, 'file')}`}
              </Button>
            </>
          )}
          {scanStatus === 'done' && files.length === 0 && <p className="text-xs text-muted-foreground">No Postman files found.</p>}
        </section>
      </DialogContent>
    </Dialog>
  )
}

interface FieldProps {
  field: string
  saved: boolean
  onField: (value: string) => void
  onSaved: () => void
}

function SyncSection({ field, saved, onField, onSaved }: FieldProps) {
  const isAuthenticated = useAccountStore((s) => s.isAuthenticated)
  const user = useAccountStore((s) => s.user)
  const signOut = useAccountStore((s) => s.signOut)
  const syncStatus = useCycleStore((s) => s.syncStatus)
  const pendingChanges = useCycleStore((s) => s.pendingChanges)
  const syncNow = useCycleStore((s) => s.syncNow)
  const lastSyncedAt = useCycleStore((s) => s.lastSyncedAt)
  const setApiUrl = useAccountStore((s) => s.setApiUrl)

  const state =
    syncStatus === 'syncing'
      ? { text: 'Syncing...', tone: 'text-blue-500' }
      : syncStatus === 'error'
        ? { text: 'Error', tone: 'text-destructive' }
        : syncStatus === 'offline'
          ? { text: 'Offline', tone: 'text-amber-500' }
          : pendingChanges > 0
            ? { text: `${pendingChanges} pending`, tone: '' }
            : { text: 'Synced', tone: 'text-green-500' }

  return (
    <section className="space-y-2" aria-label="Cloud Sync">
      <h3 className="text-sm font-semibold">Cloud Sync</h3>
      {isAuthenticated ? (
        <>
          <div className="flex items-center gap-3">
            <span className="flex size-8 items-center justify-center rounded-full bg-primary text-sm font-semibold text-primary-foreground">
              {user?.name ? user.name.charAt(0).toUpperCase() : '?'}
            </span>
            <div className="min-w-0 flex-1">
              <div className="truncate text-sm">{user?.name}</div>
              <div className="truncate text-xs text-muted-foreground">{user?.email}</div>
            </div>
            <Button size="sm" variant="outline" onClick={() => void signOut()}>
              Sign Out
            </Button>
          </div>
          <div className="flex items-center gap-2 text-xs">
            <span>
              Status: <span className={state.tone}>{state.text}</span>
            </span>
            <Button size="sm" variant="ghost" disabled={syncStatus === 'syncing'} onClick={() => void syncNow()}>
              Sync Now
            </Button>
          </div>
          {lastSyncedAt ? <p className="text-xs text-muted-foreground">Last synced: {new Date(lastSyncedAt).toLocaleString()}</p> : null}
        </>
      ) : (
        <>
          <label className="block text-xs font-medium" htmlFor="settings-server-url">
            API Server URL
          </label>
          <div className="flex gap-2">
            <Input id="settings-server-url" value={field} placeholder={SERVER_PLACEHOLDER} onChange={(e) => onField(e.target.value)} />
            <Button
              size="sm"
              onClick={() => {
                // A failed save is not shown: the button stays "Save".
                void setApiUrl(field).then(onSaved, () => {})
              }}
            >
              {saved ? 'Saved' : 'Save'}
            </Button>
          </div>
          {/^http:/i.test(field.trim()) && !carriesSecretsSafely(field.trim()) && (
            <p className="text-xs text-amber-500" data-testid="insecure-server-note">
              {PLAIN_HTTP_NOTE}
            </p>
          )}
          <p className="text-xs text-muted-foreground">Set this to your self-hosted Tavelin API server, then sign in to enable cloud sync.</p>
        </>
      )}
    </section>
  )
}

function AssistantSection({ field, saved, onField, onSaved }: FieldProps) {
  const apiKey = useAssistantStore((s) => s.apiKey)
  const setApiKey = useAssistantStore((s) => s.setApiKey)
  const keyError = useAssistantStore((s) => s.keyError)
  const stored = Boolean(apiKey)
  // The store reports a refused key in its error and never throws: only a
  // key it took is "Saved".
  const save = async (key: string) => {
    await setApiKey(key)
    if (!useAssistantStore.getState().keyError) onSaved()
  }

  return (
    <section className="space-y-2" aria-label="AI Assistant">
      <h3 className="text-sm font-semibold">AI Assistant</h3>
      <label className="block text-xs font-medium" htmlFor="settings-api-key">
        Anthropic API Key
      </label>
      <div className="flex gap-2">
        <Input
          id="settings-api-key"
          type="password"
          autoComplete="off"
          value={field}
          placeholder={stored ? KEY_PLACEHOLDER_STORED : KEY_PLACEHOLDER_EMPTY}
          onChange={(e) => onField(e.target.value)}
        />
        <Button
          size="sm"
          disabled={field.trim() === ''}
          onClick={() => {
            void save(field.trim())
          }}
        >
          {saved ? 'Saved' : 'Save'}
        </Button>
      </div>
      <div className="flex items-center gap-2 text-xs">
        <span>
          Status: {stored ? <span className="text-green-500">Connected</span> : <span className="text-amber-500">Not configured</span>}
        </span>
        {stored && (
          <Button size="sm" variant="ghost" onClick={() => void setApiKey('')}>
            Remove Key
          </Button>
        )}
      </div>
      {keyError && (
        <p className="text-xs text-destructive" role="alert" data-testid="settings-key-error">
          {keyError}
        </p>
      )}
      <p className="text-xs text-muted-foreground">Your API key is stored locally and only sent to Anthropic's API. Uses Claude Sonnet 4.6.</p>
    </section>
  )
}
