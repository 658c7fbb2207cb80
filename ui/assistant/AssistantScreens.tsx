// Stand-ins for the assistant panel, the settings dialog and the update
// notice until that subsystem lands.
import { PlaceholderDialog } from '../shell/components/PlaceholderDialog'
import { useAssistantStore } from './assistant-store'

export const ASSISTANT_PANEL_WIDTH = 380

export function AssistantPanel() {
  const isOpen = useAssistantStore((s) => s.isOpen)
  if (!isOpen) return null
  return (
    <aside className="flex h-full shrink-0 flex-col border-l p-3 text-sm text-muted-foreground" style={{ width: ASSISTANT_PANEL_WIDTH }} data-testid="assistant-panel">
      Assistant
    </aside>
  )
}

export function SettingsDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  return <PlaceholderDialog open={open} onOpenChange={onOpenChange} title="Settings" testId="settings-dialog" />
}

/** Shows nothing until a newer version is found. */
export function UpdateBanner() {
  return null
}
