// What each global shortcut does in the frame. The handlers read the stores
// when a key is pressed, so this hook re-renders with nothing.
import { useDataStore } from '../shell/stores/data-store'
import { useTabStore } from '../shell/stores/tab-store'
import { useAssistantStore } from '../assistant/assistant-store'
import { buildCollectionTree } from '../collections/tree'
import { useGlobalShortcuts } from '../workbench/useGlobalShortcuts'
import * as act from './actions'
import { useEditorSession } from '../workbench/session/session-context'
import { useFrameStore } from './frame-store'

export function useFrameShortcuts(): void {
  const frame = useFrameStore()
  const { session, urlRef } = useEditorSession()
  const show = frame.getState().setDialog
  useGlobalShortcuts(
    {
      onSendRequest: () => void session.send(),
      onNewRequest: () => {
        const s = useDataStore.getState()
        const first = buildCollectionTree(s.collections, s.requests)[0]
        if (first) act.createRequestIn(frame, first.id)
      },
      onNewCollection: () => act.createFolder(frame),
      onOpenCommandPalette: () => show('palette', true),
      onFocusUrl: () => urlRef.current?.focus(),
      onSaveRequest: session.saveNow,
      onDuplicateRequest: () => {
        const { id } = session.edited()
        if (id) act.duplicateRequest(frame, id)
      },
      onCloseRequest: () => {
        const id = useTabStore.getState().activeTabId
        if (id) useTabStore.getState().closeTab(id)
      },
      onSwitchEnvironment: () => frame.getState().environmentSelector.current?.openList(),
      onOpenSettings: () => show('settings', true),
      onOpenShortcutsHelp: () => show('shortcuts', true),
      onToggleAssistant: () => useAssistantStore.getState().toggle(),
    },
    (open) => show('palette', open),
  )
}
