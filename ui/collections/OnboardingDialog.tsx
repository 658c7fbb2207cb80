// The first-run guide: a welcome, the assistant, a choice of how to bring
// existing work in (the Postman desktop data, the Postman API with a key,
// export files on disk, or an OpenAPI document through the import dialog)
// and a page of tips. Everything it imports goes through `onImport`, one
// awaited call at a time; a failing call shows the step's error view.
import { useState } from 'react'
import { ArrowRight, CheckCircle2, FileJson, Package, Sparkles, Zap } from 'lucide-react'
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, Kbd } from '../shell/components/ui'
import type { ImportedCollection, ImportedEnvironment } from '../shell/lib/collection-types'
import { cn } from '../shell/lib/utils'
import { ApiKeyStep } from './onboarding/ApiKeyStep'
import { AppDataStep } from './onboarding/AppDataStep'
import { FileScanStep } from './onboarding/FileScanStep'
import { isMacPlatform } from '../shell/lib/platform'

export interface OnboardingDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  /** Stores one import; awaited, and a rejection fails the step that made it. */
  onImport: (collections: ImportedCollection[], environment: ImportedEnvironment | ImportedEnvironment[] | null) => Promise<void>
  /** Opens the assistant panel; without it the assistant step offers only "Next". */
  onOpenAssistant?: () => void
  /** Opens the import dialog; without it the OpenAPI choice is not offered. */
  onOpenImportDialog?: () => void
}

type Step = 'welcome' | 'assistant' | 'import' | 'import-postman-app' | 'import-postman-api' | 'import-files' | 'ready'

const MAIN_STEPS: Step[] = ['welcome', 'assistant', 'import', 'ready']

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
  const markImported = () => setImported(true)

  const mod = isMacPlatform() ? '⌘' : 'Ctrl'
  const dot = MAIN_STEPS.indexOf(step === 'import-postman-app' || step === 'import-postman-api' || step === 'import-files' ? 'import' : step)

  return (
    <div className="grid min-w-0 grid-cols-1 gap-4" data-step={step}>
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

      <AppDataStep
        active={step === 'import-postman-app'}
        onImport={onImport}
        onImported={markImported}
        onBack={() => setStep('import')}
        onUseApiKey={() => setStep('import-postman-api')}
        onFindFiles={() => setStep('import-files')}
        onContinue={() => setStep('ready')}
      />
      <ApiKeyStep
        active={step === 'import-postman-api'}
        onImport={onImport}
        onImported={markImported}
        onBack={() => setStep('import')}
        onContinue={() => setStep('ready')}
      />
      <FileScanStep active={step === 'import-files'} onImport={onImport} onImported={markImported} onDone={() => setStep('ready')} />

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
              <Sparkles className="size-4 text-muted-foreground" aria-hidden /> AI assistant in the right panel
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
