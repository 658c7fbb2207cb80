// The screens of the assistant and update-notice subsystem that the frame
// mounts. The settings dialog composes several features, so it lives in the
// frame itself (ui/app/settings).
export { AssistantPanel } from './AssistantPanel'
export { UpdateBanner } from './update/UpdateBanner'
