// The root of the interface: runs the stores' start-up, then shows the
// frame (top bar, tab bar, sidebar, main area, assistant, status line) with
// the dialogs on top. Each part reads only the store slices it draws, so a
// keystroke in the editor re-renders the editor alone; the frame itself
// holds no records.
import { useCallback, useEffect, useState } from 'react'
import { TooltipProvider } from '../shell/components/ui'
import { onCloseHeld } from '../shell/lib/pending-saves'
import { useDataStore } from '../shell/stores/data-store'
import { useTabStore } from '../shell/stores/tab-store'
import { useAccountStore, syncWhenSignedIn } from '../sync/sync-store'
import { AssistantPanel, UpdateBanner } from '../assistant/AssistantScreens'
import { FrameEditorSession } from './FrameEditorSession'
import { FrameDialogs } from './FrameDialogs'
import { FrameContext, createFrameStore } from './frame-store'
import { FrameTabBar } from './FrameTabBar'
import { MainArea } from './MainArea'
import { SidebarColumn } from './SidebarColumn'
import { FailureScreen, LoadingScreen } from './StartupScreens'
import { FrameStatusLine } from './StatusLine'
import { TopBar } from './TopBar'
import { useFrameShortcuts } from './useFrameShortcuts'
import { errorText } from '../shell/lib/error-text'
import { prepareFonts } from './prepare-fonts'

export { SIDEBAR_MAX, SIDEBAR_MIN } from './SidebarColumn'

/** Shown when the window stayed open because an edit could not be saved. */
export const CLOSE_HELD_TEXT = 'an edit could not be saved; close the window again to close without it'

export function AppShell() {
  const [frame] = useState(createFrameStore)
  const [startupError, setStartupError] = useState<string | null>(null)
  const initialized = useDataStore((s) => s.initialized)

  // Start-up: data, then sessions, then sync; the frame shows once data is in.
  const runStartup = useCallback(async () => {
    setStartupError(null)
    try {
      await useDataStore.getState().init()
      await useTabStore.getState().loadSavedSessions()
      await useAccountStore.getState().init()
    } catch (err) {
      setStartupError(errorText(err))
    }
  }, [])
  useEffect(() => {
    void runStartup()
  }, [runStartup])

  useEffect(() => onCloseHeld(() => frame.getState().reportFailure('Close', CLOSE_HELD_TEXT, 'stopped')), [frame])

  useEffect(() => {
    const onFocus = () => {
      syncWhenSignedIn()
    }
    window.addEventListener('focus', onFocus)
    return () => window.removeEventListener('focus', onFocus)
  }, [])

  const screen = startupError !== null ? 'failure' : initialized ? 'frame' : 'loading'
  // Once, when the frame first shows: the first request opened then finds its fonts resolved.
  const framed = screen === 'frame'
  useEffect(() => (framed ? prepareFonts() : undefined), [framed])
  return (
    <FrameContext.Provider value={frame}>
      <FrameEditorSession>
        <TooltipProvider>
          <Shortcuts />
          {screen === 'failure' && <FailureScreen error={startupError ?? ''} onRetry={() => void runStartup()} />}
          {screen === 'loading' && <LoadingScreen />}
          {screen === 'frame' && (
            <div className="flex h-screen flex-col overflow-hidden bg-background" data-testid="frame">
              <UpdateBanner />
              <TopBar />
              <FrameTabBar />
              <div className="flex min-h-0 flex-1">
                <SidebarColumn />
                <MainArea />
                <AssistantPanel />
              </div>
              <FrameStatusLine />
            </div>
          )}
          <FrameDialogs />
        </TooltipProvider>
      </FrameEditorSession>
    </FrameContext.Provider>
  )
}

/** The global shortcuts, from the first render whatever the screen. */
function Shortcuts() {
  useFrameShortcuts()
  return null
}
