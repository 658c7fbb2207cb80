// The tab bar as the frame wires it: the request maps for badges and rename
// decisions, and the request actions it reports.
import { TabBar } from '../shell/tabs/TabBar'
import { useTabStore } from '../shell/stores/tab-store'
import * as act from './actions'
import { useRequestMaps } from './derived'
import { useFrameStore } from './frame-store'

export function FrameTabBar() {
  const frame = useFrameStore()
  const { methods, names } = useRequestMaps()
  const hasTabs = useTabStore((s) => s.tabs.length > 0)
  return (
    <>
      <TabBar
        requestMethods={methods}
        requestNames={names}
        onRenameRequest={(id, name) => act.renameRequest(frame, id, name)}
        onDuplicateRequest={(id) => act.duplicateRequest(frame, id)}
        onSaveAsRequest={(id, name) => act.saveAsNew(frame, id, name)}
      />
      {/* The bar's place stays taken while it draws nothing: opening the
          first tab must not push the sidebar down under the pointer, or the
          second click of a double-click lands on the row above. */}
      {!hasTabs && <div aria-hidden className="h-9 shrink-0 border-b bg-card" data-testid="tab-bar-space" />}
    </>
  )
}
