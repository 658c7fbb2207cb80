import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle, Kbd } from '../shell/components/ui'
import { MOD, shortcutSections } from './palette/shortcuts'
import { isMacPlatform } from '../shell/lib/platform'

export interface KeyboardShortcutsDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
}

export function KeyboardShortcutsDialog({ open, onOpenChange }: KeyboardShortcutsDialogProps) {
  const mod = isMacPlatform() ? '⌘' : 'Ctrl'
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-md" data-testid="shortcuts-dialog">
        <DialogHeader>
          <DialogTitle>Keyboard Shortcuts</DialogTitle>
          <DialogDescription>All available keyboard shortcuts for Tavelin.</DialogDescription>
        </DialogHeader>
        <div className="space-y-4">
          {shortcutSections.map((section) => (
            <section key={section.title}>
              <h4 className="mb-1 text-[11px] font-semibold tracking-wide text-muted-foreground uppercase">{section.title}</h4>
              <ul className="space-y-1">
                {section.items.map((item) => (
                  <li key={item.description} className="flex items-center justify-between text-sm">
                    <span>{item.description}</span>
                    <span className="flex gap-1">
                      {item.keys.map((k) => (
                        <Kbd key={k}>{k === MOD ? mod : k}</Kbd>
                      ))}
                    </span>
                  </li>
                ))}
              </ul>
            </section>
          ))}
        </div>
      </DialogContent>
    </Dialog>
  )
}
