// The editor session as the frame's parts read it: the frame creates one
// session (`createEditorSession`) and provides it here; the editor, the response pane, the status line and the shortcuts
// read it through these hooks. Nothing here reads the edited fields unless
// asked, so a keystroke re-renders only the parts that show them.
import { createContext, useContext, useEffect, useMemo, useRef, useSyncExternalStore, type ReactNode, type RefObject } from 'react'
import type { SendFlowState } from '../send/sendFlow'
import type { RequestResponse } from '../transport/types'
import type { EditedRequest, EditorSession } from './session-store'

interface SessionContextValue {
  session: EditorSession
  /** The editor's URL field, for the focus shortcut. */
  urlRef: RefObject<HTMLInputElement | null>
  /**
   * Tells a listener when the editor's state may have changed: a change in
   * the flow, or a switch of edited request, which loads the flow without
   * a word of its own and is told through the session.
   */
  subscribeState: (listener: () => void) => () => void
}

const SessionContext = createContext<SessionContextValue | null>(null)

export function EditorSessionProvider({ session, children }: { session: EditorSession; children: ReactNode }) {
  useEffect(() => session.start(), [session])
  const urlRef = useRef<HTMLInputElement | null>(null)
  const value = useMemo(() => {
    const subscribeState = (listener: () => void) => {
      const stops = [session.flow.subscribe(listener), session.subscribe(listener)]
      return () => stops.forEach((stop) => stop())
    }
    return { session, urlRef, subscribeState }
  }, [session])
  return <SessionContext.Provider value={value}>{children}</SessionContext.Provider>
}

export function useEditorSession(): SessionContextValue {
  const value = useContext(SessionContext)
  if (!value) throw new Error('useEditorSession outside the editor session')
  return value
}

/** Which request is edited; re-renders only when that changes. */
export function useEditedRequest(): EditedRequest {
  const { session } = useEditorSession()
  return useSyncExternalStore(session.subscribe, session.edited)
}

/**
 * One value of the editor's state (fields, response, loading flag); the
 * caller re-renders only when that value changes (by identity), also when
 * nothing above it re-renders on a switch of request.
 */
export function useEditorValue<T>(select: (state: SendFlowState) => T): T {
  const { session, subscribeState } = useEditorSession()
  return useSyncExternalStore(subscribeState, () => select(session.flow.getState()))
}

/** The response shown for the edited request: the last one answered in the shown tab. */
export function useShownResponse(): RequestResponse | null {
  return useEditorValue((s) => s.response)
}
