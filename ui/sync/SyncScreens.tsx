// The sync screens the frame mounts.
export { AccountDialog } from './AccountDialog'
export { SyncPanel } from './SyncPanel'
export { SyncStatusButton } from './SyncStatusButton'
export { SyncConflictDialog, ConflictCard, ConflictFieldDiff, type SyncConflictDialogProps } from './SyncConflictDialog'
