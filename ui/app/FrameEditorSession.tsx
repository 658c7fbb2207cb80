// The frame's part of the editor session: it creates the session with what
// lives above the workbench (the collection chain's inheritance, the history
// sink, where save failures are reported, the sync an explicit save starts)
// and loads what the edited request's panes list, and the send transport
// ahead of the first send.
import { useEffect, useMemo, useState, type ReactNode } from 'react'
import type { KeyValueRow } from '../shell/data/types'
import type { ChainCollection } from '../shell/lib/collection-types'
import { parseRows } from '../shell/lib/rows'
import { useDataStore, type DataState } from '../shell/stores/data-store'
import { syncWhenSignedIn } from '../sync/sync-store'
import { findInheritedAuth, mergeInheritedHeaders, mergeInheritedVariables } from '../collections/inheritance'
import { PAGE_SERVICES } from '../workbench/send/services'
import { createEditorSession, type SendScope } from '../workbench/session/session-store'
import { EditorSessionProvider, useEditedRequest } from '../workbench/session/session-context'
import { track, useFrameStore } from './frame-store'

const NO_ROWS: KeyValueRow[] = []

function chainOf(collections: DataState['collections']): ChainCollection[] {
  return collections.map(({ id, parentId, headers, auth, variables }) => ({ id, parentId, headers, auth, variables }))
}

function environmentRows(s: Pick<DataState, 'environments' | 'activeEnvironmentId'>): KeyValueRow[] {
  const env = s.activeEnvironmentId ? s.environments.find((e) => e.id === s.activeEnvironmentId) : undefined
  return env ? parseRows(env.variables) : NO_ROWS
}

/** What a request in `collectionId` inherits, from the data store as it is now. */
function scopeNow(collectionId: string | null): SendScope {
  const s = useDataStore.getState()
  const chain = chainOf(s.collections)
  return {
    variables: mergeInheritedVariables(collectionId, chain, environmentRows(s)),
    inheritedHeaders: mergeInheritedHeaders(collectionId, chain),
    inheritedAuth: findInheritedAuth(collectionId, chain),
  }
}

export function FrameEditorSession({ children }: { children: ReactNode }) {
  const frame = useFrameStore()
  const [session] = useState(() =>
    createEditorSession({
      services: PAGE_SERVICES,
      // Sends are recorded in the workspace active when the answer arrives.
      history: {
        activeWorkspaceId: () => useDataStore.getState().activeWorkspaceId,
        addHistoryEntry: (entry, bodyHandle) => useDataStore.getState().addHistoryEntry(entry, bodyHandle),
      },
      scope: scopeNow,
      save: (id, patch) => useDataStore.getState().updateRequest(id, patch),
      onSaveFailure: (error) => frame.getState().reportFailure('Save', error),
      onSaved: () => frame.getState().clearFailure('Save'),
      afterSaveNow: syncWhenSignedIn,
    }),
  )
  return (
    <EditorSessionProvider session={session}>
      <PaneLoads />
      {children}
    </EditorSessionProvider>
  )
}

/** Variables in scope of the edited request, for the editor's highlighting. */
export function useEditedVariables(): KeyValueRow[] {
  const { collectionId } = useEditedRequest()
  const collections = useDataStore((s) => s.collections)
  const environments = useDataStore((s) => s.environments)
  const activeEnvironmentId = useDataStore((s) => s.activeEnvironmentId)
  const chain = useMemo(() => chainOf(collections), [collections])
  const environment = useMemo(() => environmentRows({ environments, activeEnvironmentId }), [environments, activeEnvironmentId])
  return useMemo(() => mergeInheritedVariables(collectionId, chain, environment), [collectionId, chain, environment])
}

// The edited request's schemas and the workspace's error templates.
function PaneLoads() {
  const frame = useFrameStore()
  const { id } = useEditedRequest()
  const activeWorkspaceId = useDataStore((s) => s.activeWorkspaceId)
  useEffect(() => {
    if (id) track(frame, 'Loading schemas', useDataStore.getState().loadResponseSchemas(id))
  }, [id, frame])
  // The send transport is a module of its own, loaded on first use; once a
  // request is open it is fetched ahead, so that the first send does not
  // wait for it. Loading it never fails (it falls back to the page's fetch).
  useEffect(() => {
    if (id) void PAGE_SERVICES.loadTransport()
  }, [id])
  useEffect(() => {
    if (activeWorkspaceId) track(frame, 'Loading error templates', useDataStore.getState().loadErrorTemplates())
  }, [activeWorkspaceId, frame])
  return null
}
