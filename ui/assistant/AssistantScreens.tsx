// The screens of the assistant, settings and update-notice subsystem that
// the frame mounts. The settings dialog and the update notice are
// stand-ins until they land.
import { PlaceholderDialog } from '../shell/components/PlaceholderDialog'

export { AssistantPanel } from './AssistantPanel'

export function SettingsDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  return <PlaceholderDialog open={open} onOpenChange={onOpenChange} title="Settings" testId="settings-dialog" />
}

/** Shows nothing until a newer version is found. */
export function UpdateBanner() {
  return null
}
