// The first-run guide: a welcome, the assistant, a choice of how to bring
// existing work in (the Postman desktop data, the Postman API with a key,
// export files on disk, or an OpenAPI document through the import dialog)
// and a page of tips. Everything it imports goes through `onImport`, one
// awaited call at a time; a failing call shows the step's error view.
import { useRef, useState } from 'react'
import { ArrowRight, CheckCircle2, Command, FileJson, Package, Sparkles, Zap } from 'lucide-react'
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, Kbd } from '../shell/components/ui'
import { DataApi, hasIpcBridge } from '../shell/data/api'
import type { PostmanFileInfo, PostmanWorkspace } from '../shell/data/types'
import type { ImportedCollection, ImportedEnvironment } from '../shell/lib/collection-types'
import { cn } from '../shell/lib/utils'
import { OnboardingApiKeyView, type ApiState } from './onboarding/OnboardingApiKeyView'
import { OnboardingAppDataView, type AppDataState } from './onboarding/OnboardingAppDataView'
import { OnboardingFileScanView, type ScanState } from './onboarding/OnboardingFileScanView'
import { importAppData, importFiles, importWorkspace, scanFiles, verifyAndListWorkspaces, type ExtractionStats } from './onboarding/flows'
import { errorText } from '../shell/lib/error-text'

export interface OnboardingDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  /** Stores one import; awaited, and a rejection fails the step that made it. */
  onImport: (collections: ImportedCollection[], environment: ImportedEnvironment | null) => Promise<void>
  /** Opens the assistant panel; without it the assistant step offers only "Next". */
  onOpenAssistant?: () => void
  /** Opens the import dialog; without it the OpenAPI choice is not offered. */
  onOpenImportDialog?: () => void
}

type Step = 'welcome' | 'assistant' | 'import' | 'import-postman-app' | 'import-postman-api' | 'import-files' | 'ready'

const MAIN_STEPS: Step[] = ['welcome', 'assistant', 'import', 'ready']

const isMac = () => typeof navigator !== 'undefined' && navigator.platform.includes('Mac')

/** The first-run dialog; at most 480 px wide. Its state starts over each time it opens. */
export function OnboardingDialog(props: OnboardingDialogProps) {
  return (
    <Dialog open={props.open} onOpenChange={props.onOpenChange}>
      <DialogContent data-testid="onboarding-dialog" className="max-w-[480px]">
        {props.open && <OnboardingSteps {...props} />}
      </DialogContent>
    </Dialog>
  )
}

function OnboardingSteps({ onOpenChange, onImport, onOpenAssistant, onOpenImportDialog }: OnboardingDialogProps) {
  const [step, setStep] = useState<Step>('welcome')
  const [imported, setImported] = useState(false)
  const [appState, setAppState] = useState<AppDataState>('idle')
  const [appStats, setAppStats] = useState<ExtractionStats | null>(null)
  const [appError, setAppError] = useState('')
  const [apiKey, setApiKey] = useState('')
  const [api, setApi] = useState<ApiState>({ state: 'input' })
  const [scan, setScan] = useState<ScanState>({ state: 'idle' })
  const [selected, setSelected] = useState<string[]>([])
  const [importingFiles, setImportingFiles] = useState(false)
  const [filesError, setFilesError] = useState('')

  // Once per opening, even when a development render runs effects twice.
  const appDataStarted = useRef(false)
  const startAppData = async () => {
    if (appDataStarted.current) return
    appDataStarted.current = true
    setAppState('extracting')
    const outcome = await importAppData(DataApi, onImport)
    if (outcome.state === 'done') {
      setAppStats(outcome.stats)
      if (outcome.imported) setImported(true)
    }
    if (outcome.state === 'error') setAppError(outcome.message)
    setAppState(outcome.state)
  }

  const connect = async () => {
    if (apiKey.trim() === '') return
    setApi({ state: 'verifying' })
    const outcome = await verifyAndListWorkspaces(DataApi, apiKey, (state) => setApi({ state }))
    setApi(outcome)
  }

  const chooseWorkspace = async (workspace: PostmanWorkspace) => {
    if (apiKey.trim() === '') return
    setApi({ state: 'importing', workspaceName: workspace.name })
    const outcome = await importWorkspace(DataApi, apiKey, workspace, onImport)
    if (outcome.state === 'done') {
      if (outcome.imported) setImported(true)
      setApi({ state: 'done', collections: outcome.collections, requests: outcome.requests })
    } else {
      setApi(outcome)
    }
  }

  const startFiles = async () => {
    setStep('import-files')
    setScan({ state: 'scanning' })
    setFilesError('')
    const outcome = await scanFiles(DataApi, hasIpcBridge())
    if (outcome.state === 'done') setSelected(outcome.files.map((f) => f.path))
    setScan(outcome)
  }

  const importSelected = async (files: PostmanFileInfo[]) => {
    setImportingFiles(true)
    setFilesError('')
    try {
      if (await importFiles(DataApi, files, selected, onImport)) setImported(true)
      setImportingFiles(false)
      setStep('ready')
    } catch (reason) {
      setImportingFiles(false)
      setFilesError(errorText(reason))
    }
  }

  const mod = isMac() ? '⌘' : 'Ctrl'
  const dot = MAIN_STEPS.indexOf(step === 'import-postman-app' || step === 'import-postman-api' || step === 'import-files' ? 'import' : step)

  return (
    <div className="grid gap-4" data-step={step}>
      {step === 'welcome' && (
        <>
          <div className="flex flex-col items-center gap-3 pt-2 text-center">
            <div className="flex size-12 items-center justify-center rounded-xl bg-primary/10 text-primary" aria-hidden>
              <Zap className="size-6" />
            </div>
            <DialogTitle className="text-xl">Welcome to Tavelin</DialogTitle>
            <DialogDescription>A fast, AI-native API client</DialogDescription>
          </div>
          <DialogFooter className="sm:justify-center">
            <Button onClick={() => setStep('assistant')}>
              Get Started <ArrowRight />
            </Button>
          </DialogFooter>
        </>
      )}

      {step === 'assistant' && (
        <>
          <DialogHeader>
            <DialogTitle>Meet Your AI Assistant</DialogTitle>
            <DialogDescription>
              Ask Claude about your APIs. Search endpoints, get suggestions, and debug responses -- all from the side panel.
            </DialogDescription>
          </DialogHeader>
          <div className="rounded-lg border bg-muted/40 p-3 text-sm">
            <div className="mb-2 flex items-center gap-1.5 text-xs font-medium text-muted-foreground">
              <Sparkles className="size-3.5" /> AI Assistant
            </div>
            <p className="italic">"Show me all endpoints that return user data"</p>
            <p className="mt-2 text-muted-foreground">Found 3 matching endpoints in "Users" collection</p>
          </div>
          <DialogFooter>
            {onOpenAssistant && (
              <Button
                onClick={() => {
                  onOpenAssistant()
                  setStep('import')
                }}
              >
                Try It
              </Button>
            )}
            <Button variant={onOpenAssistant ? 'secondary' : 'default'} onClick={() => setStep('import')}>
              Next
            </Button>
          </DialogFooter>
        </>
      )}

      {step === 'import' && (
        <>
          <DialogHeader>
            <DialogTitle>Import Your APIs</DialogTitle>
            <DialogDescription>Bring your existing work into Tavelin</DialogDescription>
          </DialogHeader>
          <div className="grid gap-2">
            <Choice icon={<Package />} title="Import from Postman" line="Auto-detect local data or use API key" onClick={() => setStep('import-postman-app')} />
            {onOpenImportDialog && (
              <Choice
                icon={<FileJson />}
                title="Import OpenAPI Spec"
                line="Load a Swagger / OpenAPI file"
                onClick={() => {
                  onOpenImportDialog()
                  setStep('ready')
                }}
              />
            )}
            <Choice icon={<ArrowRight />} title="Start Fresh" line="Build your first request from scratch" onClick={() => setStep('ready')} />
          </div>
        </>
      )}

      {step === 'import-postman-app' && (
        <OnboardingAppDataView
          state={appState}
          stats={appStats}
          error={appError}
          onStart={() => void startAppData()}
          onBack={() => setStep('import')}
          onUseApiKey={() => setStep('import-postman-api')}
          onFindFiles={() => void startFiles()}
          onContinue={() => setStep('ready')}
        />
      )}

      {step === 'import-postman-api' && (
        <OnboardingApiKeyView
          api={api}
          apiKey={apiKey}
          onApiKeyChange={setApiKey}
          onConnect={() => void connect()}
          onChooseWorkspace={(w) => void chooseWorkspace(w)}
          onBack={() => {
            setApi({ state: 'input' })
            setStep('import')
          }}
          onContinue={() => setStep('ready')}
        />
      )}

      {step === 'import-files' && (
        <OnboardingFileScanView
          scan={scan}
          selected={selected}
          importing={importingFiles}
          importError={filesError}
          onToggle={(path) => setSelected((s) => (s.includes(path) ? s.filter((p) => p !== path) : [...s, path]))}
          onToggleAll={() => {
            if (scan.state !== 'done') return
            setSelected((s) => (s.length === scan.files.length ? [] : scan.files.map((f) => f.path)))
          }}
          onImport={() => {
            if (scan.state === 'done') void importSelected(scan.files)
          }}
          onSkip={() => setStep('ready')}
        />
      )}

      {step === 'ready' && (
        <>
          <div className="flex flex-col items-center gap-2 text-center">
            <CheckCircle2 className="size-10 text-primary" aria-hidden />
            <DialogTitle>You're Ready</DialogTitle>
            <DialogDescription>
              {imported ? 'Your APIs are imported. Here are some tips to get you moving.' : 'Here are some tips to get you moving.'}
            </DialogDescription>
          </div>
          <ul className="grid gap-2 text-sm">
            <li className="flex items-center gap-3">
              <Kbd>{`${mod}+K`}</Kbd> Open command palette
            </li>
            <li className="flex items-center gap-3">
              <Kbd>{`${mod}+\u21B5`}</Kbd> Send request
            </li>
            <li className="flex items-center gap-3">
              <Command className="size-4 text-muted-foreground" aria-hidden /> AI assistant in the right panel
            </li>
          </ul>
          <DialogFooter>
            <Button onClick={() => onOpenChange(false)}>Start Building</Button>
          </DialogFooter>
        </>
      )}

      {dot >= 0 && (
        <div className="flex justify-center gap-1.5" aria-hidden data-testid="onboarding-progress">
          {MAIN_STEPS.map((s, i) => (
            <span
              key={s}
              className={cn('h-1.5 rounded-full transition-all', i === dot ? 'w-5 bg-primary' : i < dot ? 'w-1.5 bg-primary/50' : 'w-1.5 bg-muted')}
            />
          ))}
        </div>
      )}
    </div>
  )
}

function Choice({ icon, title, line, onClick }: { icon: React.ReactNode; title: string; line: string; onClick: () => void }) {
  return (
    <button type="button" onClick={onClick} className="flex items-center gap-3 rounded-lg border p-3 text-left hover:bg-accent [&_svg]:size-5 [&_svg]:text-muted-foreground">
      {icon}
      <span>
        <span className="block text-sm font-medium">{title}</span>
        <span className="block text-xs text-muted-foreground">{line}</span>
      </span>
    </button>
  )
}
