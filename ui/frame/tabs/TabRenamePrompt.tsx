// Asks whether renaming a tab also renames its request: a small dialog
// under the tab bar. Holds the keyboard focus on the highlighted option;
// Escape renames the tab only, a press outside closes it unchanged.
import { useEffect, useRef } from 'react'
import { Dialog, DialogPanel, DialogTitle } from '../../shell/components/ui'
import { cn } from '../../shell/lib/utils'
import { renameOptions, type RenameAction } from './rename'

export interface RenamePromptState {
  tabId: string
  requestId: string
  newName: string
  requestName: string
}

function RenameOption(props: { keyLabel: string; label: string; description: string; highlighted: boolean; onRun: () => void; buttonRef?: React.Ref<HTMLButtonElement> }) {
  return (
    <button
      ref={props.buttonRef}
      type="button"
      onClick={props.onRun}
      className={cn('flex w-full items-start gap-2 rounded-md px-2 py-1.5 text-left text-xs outline-none', props.highlighted ? 'bg-accent' : 'hover:bg-accent/50')}
    >
      <span className="mt-0.5 flex size-4 shrink-0 items-center justify-center rounded-[4px] bg-secondary text-[9px]">{props.keyLabel}</span>
      <span className="min-w-0">
        <span className="block font-medium">{props.label}</span>
        <span className="block truncate text-[10px] text-muted-foreground">{props.description}</span>
      </span>
    </button>
  )
}

export function TabRenamePrompt(props: {
  prompt: RenamePromptState
  highlighted: number
  onHighlight: (index: number) => void
  onRun: (action: RenameAction) => void
  onDismiss: () => void
}) {
  const { prompt, highlighted, onHighlight, onRun, onDismiss } = props
  const options = renameOptions(prompt.requestName)
  const focused = useRef<HTMLButtonElement>(null)

  useEffect(() => {
    focused.current?.focus()
  }, [highlighted])

  const onKeyDown = (e: React.KeyboardEvent) => {
    // A key held down since before the prompt opened (the Enter that
    // committed the new label) repeats into it; only a fresh press chooses.
    if (e.repeat) {
      e.preventDefault()
      e.stopPropagation()
      return
    }
    const n = options.length
    if (e.key === 'ArrowDown') onHighlight((highlighted + 1) % n)
    else if (e.key === 'ArrowUp') onHighlight((highlighted - 1 + n) % n)
    else if (e.key === 'Enter') onRun(options[highlighted].action)
    else {
      const byKey = options.find((o) => o.key === e.key)
      if (!byKey) return
      onRun(byKey.action)
    }
    e.preventDefault()
    e.stopPropagation()
  }

  return (
    // Not modal: the rest of the window stays as it is; only a mouse press
    // outside closes the prompt, a focus that wanders off does not.
    <Dialog open modal={false} onOpenChange={(open) => !open && onDismiss()}>
      <DialogPanel
        data-testid="tab-rename-prompt"
        aria-describedby={undefined}
        onKeyDown={onKeyDown}
        onOpenAutoFocus={(e) => e.preventDefault()}
        onCloseAutoFocus={(e) => e.preventDefault()}
        onFocusOutside={(e) => e.preventDefault()}
        onEscapeKeyDown={(e) => {
          e.preventDefault()
          onRun('tab-only')
        }}
        className="absolute top-full left-1/2 mt-1 w-72 -translate-x-1/2 p-1"
      >
        <DialogTitle className="px-2 py-1 text-[10px] leading-normal font-semibold tracking-normal text-muted-foreground uppercase">
          Rename “{prompt.newName}”
        </DialogTitle>
        {options.map((o, i) => (
          <RenameOption
            key={o.key}
            keyLabel={o.key}
            label={o.label}
            description={o.description}
            highlighted={i === highlighted}
            onRun={() => onRun(o.action)}
            buttonRef={i === highlighted ? focused : undefined}
          />
        ))}
      </DialogPanel>
    </Dialog>
  )
}
