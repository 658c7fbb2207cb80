// Stand-ins for the assistant panel and the settings dialog until they land;
// the update notice is real.
import { PlaceholderDialog } from '../shell/components/PlaceholderDialog'
import { useAssistantStore } from './assistant-store'

export { UpdateBanner } from './update/UpdateBanner'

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
