// The tab bar as the frame wires it: the request maps for badges and rename
// decisions, and the request actions it reports.
import { TabBar } from '../frame/tabs/TabBar'
import * as act from './actions'
import { useRequestMaps } from './derived'
import { useFrameStore } from './frame-store'

export function FrameTabBar() {
  const frame = useFrameStore()
  const { methods, names } = useRequestMaps()
  return (
    <TabBar
      requestMethods={methods}
      requestNames={names}
      onRenameRequest={(id, name) => act.renameRequest(frame, id, name)}
      onDuplicateRequest={(id) => act.duplicateRequest(frame, id)}
      onSaveAsRequest={(id, name) => act.saveAsNew(frame, id, name)}
    />
  )
}
