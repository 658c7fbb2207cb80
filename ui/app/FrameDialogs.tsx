// The dialogs over the frame, each mounted at all times and shown by its
// flag in the frame store. Each dialog reads only its own flag, so opening
// one re-renders that one.
import { useDataStore } from '../shell/stores/data-store'
import { readStorage, STORAGE_KEYS, writeStorage } from '../shell/lib/storage'
import { ManageWorkspacesDialog } from '../frame/workspaces/ManageWorkspacesDialog'
import type { ConflictResolution } from '../shell/data/types'
import { AccountDialog, SyncConflictDialog, SyncPanel } from '../sync/SyncScreens'
import { useCycleStore } from '../sync/sync-store'
import { SettingsDialog } from './settings/SettingsDialog'
import { useAssistantStore } from '../assistant/assistant-store'
import { ImportDialog } from '../collections/ImportDialog'
import { McpExportDialog } from '../collections/McpExportDialog'
import { OnboardingDialog } from '../collections/OnboardingDialog'
import { CommandPalette } from '../workbench/CommandPalette'
import { KeyboardShortcutsDialog } from '../workbench/KeyboardShortcutsDialog'
import { useEffect, useRef } from 'react'
import * as act from './actions'
import { useCollectionTree, useEnvironmentList } from './derived'
import { useEditedRequest, useEditorSession } from '../workbench/session/session-context'
import { track, useFrame, useFrameStore, type DialogName } from './frame-store'
import { importFromDialog, importFromOnboarding } from './importers'

/** The open flag of one dialog and its setter. */
function useDialog(name: DialogName): [boolean, (open: boolean) => void] {
  const frame = useFrameStore()
  const open = useFrame((s) => s.dialogs[name])
  return [open, (next: boolean) => frame.getState().setDialog(name, next)]
}

function Palette() {
  const frame = useFrameStore()
  const [open, setOpen] = useDialog('palette')
  const tree = useCollectionTree()
  const environments = useEnvironmentList()
  const { session } = useEditorSession()
  const editedRequestId = useEditedRequest().id
  const activeEnvironmentId = useDataStore((s) => s.activeEnvironmentId)
  const show = frame.getState().setDialog
  return (
    <CommandPalette
      open={open}
      onOpenChange={setOpen}
      collections={tree}
      environments={environments}
      activeRequestId={editedRequestId ?? ''}
      activeEnvironmentId={activeEnvironmentId ?? ''}
      onSendRequest={() => void session.send()}
      onNewRequest={(collectionId) => act.createRequestIn(frame, collectionId)}
      onNewMethodRequest={(collectionId, method) => act.createRequestIn(frame, collectionId, `New ${method} Request`, method)}
      onDuplicateRequest={(id) => act.duplicateRequest(frame, id)}
      onDeleteRequest={(id) => act.deleteRequest(frame, id)}
      onNewCollection={() => act.createFolder(frame)}
      onImportCollection={() => show('import', true)}
      onRenameCollection={(collectionId) => frame.getState().renameCollection(collectionId)}
      onSelectRequest={act.openRequest}
      onSelectEnvironment={(id) => act.selectEnvironment(frame, id)}
      onNewEnvironment={() => frame.getState().environmentSelector.current?.startCreate()}
      onOpenShortcutsHelp={() => show('shortcuts', true)}
    />
  )
}

function Shortcuts() {
  const [open, setOpen] = useDialog('shortcuts')
  return <KeyboardShortcutsDialog open={open} onOpenChange={setOpen} />
}

function McpExport() {
  const frame = useFrameStore()
  const target = useFrame((s) => s.mcpTarget)
  const ws = useDataStore((s) => s.activeWorkspaceId)
  return <McpExportDialog open={target !== null} onClose={() => frame.getState().setMcpTarget(null)} collectionId={target ?? ''} workspaceId={ws ?? ''} />
}

function Import() {
  const frame = useFrameStore()
  const [open, setOpen] = useDialog('import')
  const tab = useFrame((s) => s.importTab)
  // The dialog does not wait for its importer; a failure shows in the status line.
  return <ImportDialog open={open} tab={tab} onOpenChange={setOpen} onImport={(c, e, w) => track(frame, 'Import', importFromDialog(c, e, w), 'stopped')} />
}

function ManageWorkspaces() {
  const [open, setOpen] = useDialog('manageWorkspaces')
  return <ManageWorkspacesDialog open={open} onOpenChange={setOpen} />
}

function Settings() {
  const [open, setOpen] = useDialog('settings')
  return <SettingsDialog open={open} onOpenChange={setOpen} />
}

function Panel() {
  const [open, setOpen] = useDialog('syncPanel')
  return <SyncPanel open={open} onOpenChange={setOpen} />
}

function Account() {
  const [open, setOpen] = useDialog('account')
  return <AccountDialog open={open} onOpenChange={setOpen} />
}

function Conflicts() {
  const frame = useFrameStore()
  const [open, setOpen] = useDialog('conflicts')
  const conflicts = useCycleStore((s) => s.conflicts)
  // Opens whenever the count changes to above zero.
  const count = conflicts.length
  useEffect(() => {
    if (count > 0) frame.getState().setDialog('conflicts', true)
  }, [count, frame])
  const resolve = async (conflictId: string, resolution: ConflictResolution) => {
    await useCycleStore.getState().resolveConflict(conflictId, resolution)
    const s = useDataStore.getState()
    track(frame, 'Refresh', s.refreshCollections())
    track(frame, 'Refresh', s.refreshRequests())
    track(frame, 'Refresh', s.refreshEnvironments())
    if (useCycleStore.getState().conflicts.length === 0) setOpen(false)
  }
  return <SyncConflictDialog conflicts={conflicts} onResolve={resolve} open={open} onOpenChange={setOpen} />
}

function Onboarding() {
  const frame = useFrameStore()
  const [open, setOpen] = useDialog('onboarding')
  const initialized = useDataStore((s) => s.initialized)
  const checked = useRef(false)
  // Checked once, the first time the data is in.
  useEffect(() => {
    if (!initialized || checked.current) return
    checked.current = true
    const done = readStorage(STORAGE_KEYS.onboardingComplete)
    const s = useDataStore.getState()
    if (!done && s.collections.length === 0 && s.requests.length === 0) frame.getState().setDialog('onboarding', true)
  }, [initialized, frame])
  return (
    <OnboardingDialog
      open={open}
      onOpenChange={(next) => {
        setOpen(next)
        if (!next) writeStorage(STORAGE_KEYS.onboardingComplete, '1')
      }}
      onImport={importFromOnboarding}
      onOpenAssistant={() => useAssistantStore.getState().setOpen(true)}
      onOpenImportDialog={() => frame.getState().openImport('openapi')}
    />
  )
}

export function FrameDialogs() {
  return (
    <>
      <Palette />
      <Shortcuts />
      <McpExport />
      <Import />
      <ManageWorkspaces />
      <Settings />
      <Panel />
      <Account />
      <Conflicts />
      <Onboarding />
    </>
  )
}
