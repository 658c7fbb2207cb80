import { Dialog, DialogContent, DialogHeader, DialogTitle, Kbd } from '../shell/components/ui'

const ROWS: Array<[string, string]> = [
  ['Command palette', '⌘ K'],
  ['Send request', '⌘ ↵'],
  ['Save', '⌘ S'],
  ['Settings', '⌘ ,'],
  ['Shortcuts', '⌘ /'],
]

export function KeyboardShortcutsDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent data-testid="shortcuts-dialog">
        <DialogHeader>
          <DialogTitle>Keyboard Shortcuts</DialogTitle>
        </DialogHeader>
        <ul className="space-y-1 text-sm">
          {ROWS.map(([label, keys]) => (
            <li key={label} className="flex justify-between">
              <span>{label}</span>
              <Kbd>{keys}</Kbd>
            </li>
          ))}
        </ul>
      </DialogContent>
    </Dialog>
  )
}
