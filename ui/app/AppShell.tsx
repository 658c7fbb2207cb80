// The root of the interface: runs the stores' start-up, then shows the
// frame (top bar, tab bar, sidebar, editor and response, status line) with
// the dialogs on top. Screens get data as props and report through the
// callbacks wired here; the frame itself holds no records.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { Globe } from 'lucide-react'
import { TooltipProvider } from '../shell/components/ui'
import { readAuth, readRows } from '../shell/lib/json'
import { readStorage, STORAGE_KEYS, writeStorage } from '../shell/lib/storage'
import { useDataStore } from '../shell/stores/data-store'
import { useTabStore } from '../shell/stores/tab-store'
import { useTheme } from '../shell/theme/theme'
import { TabBar } from '../shell/tabs/TabBar'
import { ManageWorkspacesDialog } from '../shell/workspaces/ManageWorkspacesDialog'
import { useSyncStore } from '../sync/sync-store'
import { AccountDialog, SyncConflictDialog, SyncPanel } from '../sync/SyncScreens'
import { useAssistantStore } from '../assistant/assistant-store'
import { AssistantPanel, SettingsDialog, UpdateBanner } from '../assistant/AssistantScreens'
import { Sidebar } from '../collections/Sidebar'
import { CollectionSettings } from '../collections/CollectionSettings'
import { ImportDialog } from '../collections/ImportDialog'
import { McpExportDialog } from '../collections/McpExportDialog'
import { OnboardingDialog } from '../collections/OnboardingDialog'
import type { EnvironmentSelectorHandle } from '../collections/EnvironmentSelector'
import { findInheritedAuth, mergeInheritedHeaders, mergeInheritedVariables } from '../collections/inheritance'
import { buildCollectionTree } from '../collections/tree'
import type { ChainCollection } from '../shell/lib/collection-types'
import { RequestEditor } from '../workbench/RequestEditor'
import { ResponsePanel } from '../workbench/ResponsePanel'
import { CommandPalette } from '../workbench/CommandPalette'
import { KeyboardShortcutsDialog } from '../workbench/KeyboardShortcutsDialog'
import { useSendRequest, type EditorFields, type EditorRequest, type HistorySink } from '../workbench/useSendRequest'
import { useGlobalShortcuts } from '../workbench/useGlobalShortcuts'
import type { RequestResponse } from '../workbench/transport/types'
import type { ConflictResolution } from '../shell/data/types'
import { deleteCollectionWithSubtree } from './collection-actions'
import { importFromDialog, importFromOnboarding, saveAsNewRequest } from './importers'
import { FailureScreen, LoadingScreen } from './StartupScreens'
import { StatusLine } from './StatusLine'
import { TopBar } from './TopBar'
import { editorFieldsToUpdate, useAutoSave } from './useAutoSave'

export const SIDEBAR_MIN = 180
export const SIDEBAR_MAX = 500
const SPLIT_MIN = 0.2
const SPLIT_MAX = 0.8

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v))
// Sends are recorded in the workspace active when the answer arrives.
const STORE_HISTORY: HistorySink = {
  activeWorkspaceId: () => useDataStore.getState().activeWorkspaceId,
  addHistoryEntry: (entry) => useDataStore.getState().addHistoryEntry(entry),
}
const ignore = () => {}
const quietly = (p: Promise<unknown>) => void p.catch(ignore)

/** Installs document listeners only while a drag is under way. */
function startDrag(onMove: (e: MouseEvent) => void, onEnd: () => void) {
  const up = () => {
    document.removeEventListener('mousemove', onMove)
    document.removeEventListener('mouseup', up)
    onEnd()
  }
  document.addEventListener('mousemove', onMove)
  document.addEventListener('mouseup', up)
}

export function AppShell() {
  const data = useDataStore()
  const tabStore = useTabStore()
  const sync = useSyncStore()
  const assistant = useAssistantStore()
  const { theme, toggleTheme } = useTheme()

  const [startupError, setStartupError] = useState<string | null>(null)
  const [sidebarWidth, setSidebarWidth] = useState(260)
  const [sidebarDrag, setSidebarDrag] = useState(false)
  const [split, setSplit] = useState(0.5)
  const [splitDrag, setSplitDrag] = useState(false)
  const [paletteOpen, setPaletteOpen] = useState(false)
  const [shortcutsOpen, setShortcutsOpen] = useState(false)
  const [importOpen, setImportOpen] = useState(false)
  const [manageOpen, setManageOpen] = useState(false)
  const [settingsOpen, setSettingsOpen] = useState(false)
  const [accountOpen, setAccountOpen] = useState(false)
  const [syncPanelOpen, setSyncPanelOpen] = useState(false)
  const [conflictsOpen, setConflictsOpen] = useState(false)
  const [onboardingOpen, setOnboardingOpen] = useState(false)
  const [mcpTarget, setMcpTarget] = useState<string | null>(null)
  // A rename started from the palette; the sidebar opens its field for it.
  const [renameTarget, setRenameTarget] = useState<{ collectionId: string; seq: number } | null>(null)
  const environmentSelector = useRef<EnvironmentSelectorHandle>(null)
  const onboardingChecked = useRef(false)
  const mainRef = useRef<HTMLDivElement>(null)

  // Start-up: data, then sessions, then sync; the frame shows once data is in.
  const runStartup = useCallback(async () => {
    setStartupError(null)
    try {
      await useDataStore.getState().init()
      await useTabStore.getState().loadSavedSessions()
      await useSyncStore.getState().init()
    } catch (err) {
      setStartupError(err instanceof Error ? err.message : String(err))
    }
  }, [])
  useEffect(() => {
    void runStartup()
  }, [runStartup])

  useEffect(() => {
    const onFocus = () => {
      const s = useSyncStore.getState()
      if (s.isAuthenticated) void s.syncNow()
    }
    window.addEventListener('focus', onFocus)
    return () => window.removeEventListener('focus', onFocus)
  }, [])

  // Derived values.
  const activeTab = tabStore.tabs.find((t) => t.id === tabStore.activeTabId) ?? null
  const editedRequestId = activeTab ? activeTab.requestId : data.selectedRequestId
  const editedRecord = useMemo(
    () => (editedRequestId ? (data.requests.find((r) => r.id === editedRequestId) ?? null) : null),
    [data.requests, editedRequestId],
  )
  const initialRequest = useMemo<EditorRequest | null>(
    () =>
      editedRecord && {
        id: editedRecord.id,
        name: editedRecord.name,
        method: editedRecord.method,
        url: editedRecord.url,
        headers: readRows(editedRecord.headers),
        params: readRows(editedRecord.params),
        body: editedRecord.body,
        bodyType: editedRecord.bodyType,
        auth: readAuth(editedRecord.auth),
        preScript: editedRecord.preScript ?? '',
      },
    [editedRecord],
  )
  const activeEnvironment = useMemo(() => {
    const env = data.activeEnvironmentId ? data.environments.find((e) => e.id === data.activeEnvironmentId) : undefined
    return env ? { ...env, variables: readRows(env.variables) } : null
  }, [data.environments, data.activeEnvironmentId])
  const chain = useMemo<ChainCollection[]>(
    () => data.collections.map(({ id, parentId, headers, auth, variables }) => ({ id, parentId, headers, auth, variables })),
    [data.collections],
  )
  const editedCollectionId = editedRecord?.collectionId ?? null
  const mergedVariables = useMemo(
    () => mergeInheritedVariables(editedCollectionId, chain, activeEnvironment?.variables ?? []),
    [editedCollectionId, chain, activeEnvironment],
  )
  const inheritedHeaders = useMemo(() => mergeInheritedHeaders(editedCollectionId, chain), [editedCollectionId, chain])
  const inheritedAuth = useMemo(() => findInheritedAuth(editedCollectionId, chain), [editedCollectionId, chain])
  const environmentList = useMemo(
    () => data.environments.map((e) => ({ id: e.id, name: e.name, variables: readRows(e.variables) })),
    [data.environments],
  )
  const tree = useMemo(() => buildCollectionTree(data.collections, data.requests), [data.collections, data.requests])
  const [methodMap, nameMap] = useMemo(() => {
    const methods: Record<string, string> = {}
    const names: Record<string, string> = {}
    for (const r of data.requests) {
      methods[r.id] = r.method
      names[r.id] = r.name
    }
    return [methods, names]
  }, [data.requests])

  const editor = useSendRequest({ initialRequest, variables: mergedVariables, inheritedHeaders, inheritedAuth, history: STORE_HISTORY })
  const shownResponse = (activeTab?.response as RequestResponse | null | undefined) ?? editor.response

  // Following the active tab: its request becomes the selection.
  const activeTabRequest = activeTab?.requestId
  useEffect(() => {
    if (activeTabRequest !== undefined) useDataStore.getState().selectRequest(activeTabRequest)
  }, [tabStore.activeTabId, activeTabRequest])

  useEffect(() => {
    if (editedRequestId) quietly(useDataStore.getState().loadResponseSchemas(editedRequestId))
  }, [editedRequestId])
  useEffect(() => {
    if (data.activeWorkspaceId) quietly(useDataStore.getState().loadErrorTemplates())
  }, [data.activeWorkspaceId])

  // Auto-save: only user edits start it, never loading another request.
  // A tab whose request is gone has no record and starts none.
  const { recordEdit, pendingValues } = useAutoSave(editedRecord ? editedRequestId : null, (id, patch) =>
    useDataStore.getState().updateRequest(id, patch),
  )
  const currentFields = (): EditorFields => ({
    method: editor.method,
    url: editor.url,
    headers: editor.headers,
    params: editor.params,
    body: editor.body,
    bodyType: editor.bodyType,
    auth: editor.auth,
    preScript: editor.preScript,
  })
  const edited =
    <K extends keyof EditorFields>(key: K, set: (v: EditorFields[K]) => void) =>
    (value: EditorFields[K]) => {
      set(value)
      recordEdit({ ...(pendingValues() ?? currentFields()), [key]: value })
    }

  // Tab loading mark and response: the tab a send started in is the one marked.
  const sendTab = useRef<string | null>(null)
  useEffect(() => {
    const tabs = useTabStore.getState()
    if (editor.isLoading) {
      sendTab.current = tabs.activeTabId
      if (sendTab.current) tabs.setTabLoading(sendTab.current, true)
    } else if (sendTab.current) {
      tabs.setTabLoading(sendTab.current, false)
      sendTab.current = null
    }
  }, [editor.isLoading])
  useEffect(() => {
    const tabs = useTabStore.getState()
    if (!editor.response || !tabs.activeTabId) return
    const tab = tabs.tabs.find((t) => t.id === tabs.activeTabId)
    if (tab && tab.response !== editor.response) tabs.setTabResponse(tab.id, editor.response)
  }, [editor.response])

  // Conflict rule: opens whenever the count changes to above zero.
  const conflictCount = sync.conflicts.length
  useEffect(() => {
    if (conflictCount > 0) setConflictsOpen(true)
  }, [conflictCount])

  // Onboarding rule: checked once, the first time the data is in.
  useEffect(() => {
    if (!data.initialized || onboardingChecked.current) return
    onboardingChecked.current = true
    const done = readStorage(STORAGE_KEYS.onboardingComplete)
    const s = useDataStore.getState()
    if (!done && s.collections.length === 0 && s.requests.length === 0) setOnboardingOpen(true)
  }, [data.initialized])

  // Actions wired into the screens.
  const openRequest = (id: string) => {
    const s = useDataStore.getState()
    s.selectRequest(id)
    useTabStore.getState().openTab(id, s.requests.find((r) => r.id === id)?.name ?? 'Request')
  }
  const deleteRequest = (id: string) => {
    const tabs = useTabStore.getState()
    for (const t of tabs.tabs.filter((x) => x.requestId === id)) useTabStore.getState().closeTab(t.id)
    quietly(useDataStore.getState().deleteRequest(id))
  }
  const renameRequest = (id: string, name: string) => {
    quietly(useDataStore.getState().updateRequest(id, { name }))
    const tab = useTabStore.getState().tabs.find((t) => t.requestId === id)
    if (tab) useTabStore.getState().renameTab(tab.id, name)
  }
  const saveNow = () => {
    if (editedRecord && editedRequestId) {
      quietly(useDataStore.getState().updateRequest(editedRequestId, editorFieldsToUpdate(currentFields())))
    }
    const s = useSyncStore.getState()
    if (s.isAuthenticated) void s.syncNow()
  }
  const resolveConflict = async (conflictId: string, resolution: ConflictResolution) => {
    await useSyncStore.getState().resolveConflict(conflictId, resolution)
    const s = useDataStore.getState()
    quietly(s.refreshCollections())
    quietly(s.refreshRequests())
    quietly(s.refreshEnvironments())
    if (useSyncStore.getState().conflicts.length === 0) setConflictsOpen(false)
  }
  const closeOnboarding = (open: boolean) => {
    setOnboardingOpen(open)
    if (!open) writeStorage(STORAGE_KEYS.onboardingComplete, '1')
  }
  const createRequestIn = (collectionId: string, name: string, method: string) =>
    quietly(useDataStore.getState().createRequest(collectionId, name, method))
  const newFolder = (parentId?: string) => quietly(useDataStore.getState().createCollection('New Folder', parentId))

  useGlobalShortcuts(
    {
      onSendRequest: () => void editor.execute(),
      onNewRequest: () => {
        if (tree[0]) createRequestIn(tree[0].id, 'New Request', 'GET')
      },
      onNewCollection: () => newFolder(),
      onOpenCommandPalette: () => setPaletteOpen(true),
      onFocusUrl: () => {
        const input = [...document.querySelectorAll('input')].find(
          (i) => /URL|url/.test(i.getAttribute('placeholder') ?? '') || i.name === 'url',
        )
        input?.focus()
      },
      onSaveRequest: saveNow,
      onDuplicateRequest: () => {
        if (editedRequestId) quietly(useDataStore.getState().duplicateRequest(editedRequestId))
      },
      onCloseRequest: () => {
        const id = useTabStore.getState().activeTabId
        if (id) useTabStore.getState().closeTab(id)
      },
      onSwitchEnvironment: () => environmentSelector.current?.openList(),
      onOpenSettings: ignore,
      onOpenShortcutsHelp: () => setShortcutsOpen(true),
      onToggleAssistant: () => useAssistantStore.getState().toggle(),
    },
    setPaletteOpen,
  )

  const onSidebarHandle = (e: React.MouseEvent) => {
    e.preventDefault()
    setSidebarDrag(true)
    startDrag(
      (m) => setSidebarWidth(clamp(m.clientX, SIDEBAR_MIN, SIDEBAR_MAX)),
      () => setSidebarDrag(false),
    )
  }
  const onSplitHandle = (e: React.MouseEvent) => {
    e.preventDefault()
    setSplitDrag(true)
    startDrag(
      (m) => {
        const box = mainRef.current?.getBoundingClientRect()
        if (box && box.height > 0) setSplit(clamp((m.clientY - box.top) / box.height, SPLIT_MIN, SPLIT_MAX))
      },
      () => setSplitDrag(false),
    )
  }

  const screen = startupError !== null ? 'failure' : data.initialized ? 'frame' : 'loading'
  const selectedCollection = data.selectedCollectionId ? data.collections.find((c) => c.id === data.selectedCollectionId) : undefined
  const ws = data.activeWorkspaceId

  const renderMain = () => {
    if (selectedCollection) {
      return (
        <CollectionSettings
          collectionId={selectedCollection.id}
          name={selectedCollection.name}
          headers={selectedCollection.headers}
          auth={selectedCollection.auth}
          variables={selectedCollection.variables}
          onUpdate={(patch) => quietly(useDataStore.getState().updateCollection(selectedCollection.id, patch))}
        />
      )
    }
    if (editedRequestId && !editedRecord) {
      return (
        <div className="flex flex-1 items-center justify-center text-sm text-muted-foreground" data-testid="request-not-found">
          Request not found
        </div>
      )
    }
    if (editedRequestId) {
      return (
        <>
          <div className="overflow-auto" style={{ height: `${split * 100}%` }}>
            <RequestEditor
              method={editor.method}
              url={editor.url}
              headers={editor.headers}
              params={editor.params}
              body={editor.body}
              bodyType={editor.bodyType}
              auth={editor.auth}
              preScript={editor.preScript}
              onMethodChange={edited('method', editor.setMethod)}
              onUrlChange={edited('url', editor.setUrl)}
              onHeadersChange={edited('headers', editor.setHeaders)}
              onParamsChange={edited('params', editor.setParams)}
              onBodyChange={edited('body', editor.setBody)}
              onBodyTypeChange={edited('bodyType', editor.setBodyType)}
              onAuthChange={edited('auth', editor.setAuth)}
              onPreScriptChange={edited('preScript', editor.setPreScript)}
              isLoading={editor.isLoading}
              onSend={() => void editor.execute()}
              variables={mergedVariables}
            />
          </div>
          <div
            className="resize-handle h-1 shrink-0 cursor-row-resize"
            data-dragging={splitDrag ? 'true' : undefined}
            onMouseDown={onSplitHandle}
            data-testid="split-handle"
          />
          <div className="overflow-auto border-t" style={{ height: `${(1 - split) * 100}%` }}>
            <ResponsePanel
              response={shownResponse}
              isLoading={editor.isLoading}
              history={data.history}
              onClearHistory={() => quietly(useDataStore.getState().clearHistory())}
              schemas={data.responseSchemas}
              errorTemplates={data.errorTemplates}
              // The form waits for these and shows their failure itself.
              onCreateSchema={
                editedRequestId && ws
                  ? (d) => useDataStore.getState().createResponseSchema({ requestId: editedRequestId, workspaceId: ws, ...d })
                  : undefined
              }
              onDeleteSchema={(id) => quietly(useDataStore.getState().deleteResponseSchema(id))}
              onCreateErrorTemplate={ws ? (d) => useDataStore.getState().createErrorTemplate({ workspaceId: ws, ...d }) : undefined}
              onCancel={editor.cancel}
            />
          </div>
        </>
      )
    }
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-2 text-muted-foreground" data-testid="main-placeholder">
        <Globe className="size-12 text-muted-foreground/30" strokeWidth={1} />
        <p className="text-sm">Select a request from the sidebar to open it in a tab</p>
        <p className="text-xs text-muted-foreground/60">Right-click tabs to rename, group, or save sessions</p>
      </div>
    )
  }

  return (
    <TooltipProvider>
      {screen === 'failure' && <FailureScreen error={startupError ?? ''} onRetry={() => void runStartup()} />}
      {screen === 'loading' && <LoadingScreen />}
      {screen === 'frame' && (
        <div className="flex h-screen flex-col overflow-hidden bg-background" data-testid="frame">
          <UpdateBanner />
          <TopBar
            theme={theme}
            onToggleTheme={toggleTheme}
            onManageWorkspaces={() => setManageOpen(true)}
            onOpenSettings={() => setSettingsOpen(true)}
            onOpenSyncPanel={() => setSyncPanelOpen(true)}
            onOpenAccount={() => setAccountOpen(true)}
            isAuthenticated={sync.isAuthenticated}
            assistantOpen={assistant.isOpen}
            onToggleAssistant={assistant.toggle}
            environment={{
              ref: environmentSelector,
              environments: environmentList,
              activeEnvironmentId: data.activeEnvironmentId,
              onSelect: (id) => quietly(useDataStore.getState().setActiveEnvironment(id)),
              onCreateEnvironment: async (name) => {
                await useDataStore.getState().createEnvironment(name)
              },
              onUpdateEnvironment: (id, name, variables) => useDataStore.getState().updateEnvironment(id, name, variables),
              onDeleteEnvironment: (id) => useDataStore.getState().deleteEnvironment(id),
            }}
          />
          <TabBar
            requestMethods={methodMap}
            requestNames={nameMap}
            onRenameRequest={renameRequest}
            onDuplicateRequest={(id) => quietly(useDataStore.getState().duplicateRequest(id))}
            onSaveAsRequest={(id, name) => quietly(saveAsNewRequest(id, name))}
          />
          <div className="flex min-h-0 flex-1">
            <div className="h-full shrink-0 border-r bg-sidebar" style={{ width: sidebarWidth }}>
              <Sidebar
                collections={tree}
                activeRequestId={editedRequestId ?? ''}
                activeCollectionId={data.selectedCollectionId}
                sessions={tabStore.savedSessions}
                onSelectRequest={openRequest}
                onSelectCollection={(id) => useDataStore.getState().selectCollection(id)}
                onAddCollection={newFolder}
                onAddRequest={(collectionId) => createRequestIn(collectionId, 'New Request', 'GET')}
                onDeleteRequest={deleteRequest}
                onRenameRequest={renameRequest}
                onDuplicateRequest={(id) => quietly(useDataStore.getState().duplicateRequest(id))}
                onRenameCollection={(id, name) => quietly(useDataStore.getState().updateCollection(id, { name }))}
                onMoveCollection={(id, parentId, sortOrder) => quietly(useDataStore.getState().moveCollection(id, parentId, sortOrder))}
                onDeleteCollection={(id) => quietly(deleteCollectionWithSubtree(tree, id))}
                onImportCollection={() => setImportOpen(true)}
                onExportMcp={setMcpTarget}
                onSaveSession={tabStore.saveSession}
                onRestoreSession={tabStore.restoreSession}
                onDeleteSession={tabStore.deleteSession}
                onRenameSession={tabStore.renameSession}
                onDuplicateSession={tabStore.duplicateSession}
                renameTarget={renameTarget}
              />
            </div>
            <div
              className="resize-handle w-1 shrink-0 cursor-col-resize"
              data-dragging={sidebarDrag ? 'true' : undefined}
              onMouseDown={onSidebarHandle}
              data-testid="sidebar-handle"
            />
            <div ref={mainRef} className="flex min-w-0 flex-1 flex-col" data-testid="main-area">
              {renderMain()}
            </div>
            <AssistantPanel />
          </div>
          <StatusLine
            response={shownResponse}
            pendingChanges={sync.isAuthenticated ? sync.pendingChanges : null}
            tabCount={tabStore.tabs.length}
            environmentName={activeEnvironment?.name ?? null}
          />
        </div>
      )}
      <CommandPalette
        open={paletteOpen}
        onOpenChange={setPaletteOpen}
        collections={tree}
        environments={environmentList}
        activeRequestId={editedRequestId ?? ''}
        activeEnvironmentId={data.activeEnvironmentId ?? ''}
        onSendRequest={() => void editor.execute()}
        onNewRequest={(collectionId) => createRequestIn(collectionId, 'New Request', 'GET')}
        onNewMethodRequest={(collectionId, method) => createRequestIn(collectionId, `New ${method} Request`, method)}
        onDuplicateRequest={(id) => quietly(useDataStore.getState().duplicateRequest(id))}
        onDeleteRequest={deleteRequest}
        onNewCollection={() => newFolder()}
        onImportCollection={() => setImportOpen(true)}
        onRenameCollection={(collectionId) => setRenameTarget((t) => ({ collectionId, seq: (t?.seq ?? 0) + 1 }))}
        onSelectRequest={openRequest}
        onSelectEnvironment={(id) => quietly(useDataStore.getState().setActiveEnvironment(id))}
        onNewEnvironment={() => environmentSelector.current?.startCreate()}
        onOpenShortcutsHelp={() => setShortcutsOpen(true)}
      />
      <KeyboardShortcutsDialog open={shortcutsOpen} onOpenChange={setShortcutsOpen} />
      <McpExportDialog open={mcpTarget !== null} onClose={() => setMcpTarget(null)} collectionId={mcpTarget ?? ''} workspaceId={ws ?? ''} />
      <ImportDialog open={importOpen} onOpenChange={setImportOpen} onImport={(c, e, w) => quietly(importFromDialog(c, e, w))} />
      <ManageWorkspacesDialog open={manageOpen} onOpenChange={setManageOpen} />
      <SettingsDialog open={settingsOpen} onOpenChange={setSettingsOpen} />
      <SyncPanel open={syncPanelOpen} onOpenChange={setSyncPanelOpen} />
      <AccountDialog open={accountOpen} onOpenChange={setAccountOpen} />
      <SyncConflictDialog conflicts={sync.conflicts} onResolve={resolveConflict} open={conflictsOpen} onOpenChange={setConflictsOpen} />
      <OnboardingDialog
        open={onboardingOpen}
        onOpenChange={closeOnboarding}
        onImport={importFromOnboarding}
        onOpenAssistant={() => useAssistantStore.getState().setOpen(true)}
        onOpenImportDialog={() => setImportOpen(true)}
      />
    </TooltipProvider>
  )
}
