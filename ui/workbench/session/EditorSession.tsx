// The editor session as the frame's parts read it: the frame creates one
// session (`createEditorSession`) and provides it here; the editor, the response pane, the status line and the shortcuts
// read it through these hooks. Nothing here reads the edited fields unless
// asked, so a keystroke re-renders only the parts that show them.
import { createContext, useContext, useEffect, useMemo, useRef, useSyncExternalStore, type ReactNode, type RefObject } from 'react'
import type { SendFlowState } from '../send/sendFlow'
import type { RequestResponse } from '../transport/types'
import type { EditedRequest, EditorSession } from './editor-session'

interface SessionContextValue {
  session: EditorSession
  /** The editor's URL field, for the focus shortcut. */
  urlRef: RefObject<HTMLInputElement | null>
}

const SessionContext = createContext<SessionContextValue | null>(null)

export function EditorSessionProvider({ session, children }: { session: EditorSession; children: ReactNode }) {
  useEffect(() => session.start(), [session])
  const urlRef = useRef<HTMLInputElement | null>(null)
  const value = useMemo(() => ({ session, urlRef }), [session])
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
 * caller re-renders only when that value changes (by identity).
 */
export function useEditorValue<T>(select: (state: SendFlowState) => T): T {
  const { flow } = useEditorSession().session
  return useSyncExternalStore(flow.subscribe, () => select(flow.getState()))
}

/** The response shown for the edited request: the last one answered in the shown tab. */
export function useShownResponse(): RequestResponse | null {
  return useEditorValue((s) => s.response)
}
