// The screens of the assistant, settings and update-notice subsystem that
// the frame mounts. The settings dialog is a stand-in until it lands.
import { PlaceholderDialog } from '../shell/components/PlaceholderDialog'

export { AssistantPanel } from './AssistantPanel'
export { UpdateBanner } from './update/UpdateBanner'

export function SettingsDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  return <PlaceholderDialog open={open} onOpenChange={onOpenChange} title="Settings" testId="settings-dialog" />
}
