// Turns converted collections and environments into records. The records
// are stored first without listing in between (`storeImport`), then the
// active workspace's lists are read once, so a large import is not
// quadratic; the final state is what listing after every step would give:
// the new collections expanded and the newest request selected. A store call
// that fails ends the import, which rejects with that call's message (the
// frame shows "Import stopped: {message}"); what was created stays and is
// listed.
import type { ImportedCollection, ImportedEnvironment } from '../shell/lib/collection-types'
import { storeImport } from '../collections/import/store-import'
import { dataApi } from '../shell/data/api'
import { removeStorage, STORAGE_KEYS, writeStorage } from '../shell/lib/storage'
import { useDataStore } from '../shell/stores/data-store'
import { scheduleSync } from '../shell/stores/schedule-sync'
import { useTabStore } from '../shell/stores/tab-store'

const data = () => useDataStore.getState()

/** Stores collections and an environment in the active workspace, then lists once. */
export async function importIntoActiveWorkspace(collections: ImportedCollection[], environment: ImportedEnvironment | null): Promise<void> {
  const ws = data().activeWorkspaceId
  if (!ws) return
  const outcome = await storeImport(dataApi(), ws, collections, environment)
  const s = data()
  await Promise.all([
    outcome.collectionIds.length > 0 ? s.refreshCollections() : null,
    outcome.requestIds.length > 0 ? s.refreshRequests() : null,
    outcome.environmentId !== null ? s.refreshEnvironments() : null,
  ])
  if (data().activeWorkspaceId === ws && outcome.collectionIds.length > 0) {
    const expanded = new Set([...data().expandedCollections, ...outcome.collectionIds])
    const lastRequest = outcome.requestIds.at(-1)
    useDataStore.setState(lastRequest ? { expandedCollections: expanded, selectedRequestId: lastRequest } : { expandedCollections: expanded })
  }
  if (outcome.collectionIds.length > 0) scheduleSync()
  // Rejects with plain text, as the data client does.
  if (outcome.error !== null) throw outcome.error
}

/** The import dialog's importer: optionally into a new workspace, which becomes active first. */
export async function importFromDialog(
  collections: ImportedCollection[],
  environment: ImportedEnvironment | null,
  workspaceName: string | null,
): Promise<void> {
  if (workspaceName) {
    const id = (await data().createWorkspace(workspaceName)) ?? data().workspaces.at(-1)?.id
    if (id) {
      await data().setActiveWorkspace(id)
      useTabStore.getState().closeAllTabs()
      writeStorage(STORAGE_KEYS.activeWorkspace, id)
    }
  }
  await importIntoActiveWorkspace(collections, environment)
}

/** The text of an onboarding import that has no workspace to go into. */
export const NO_WORKSPACE_TO_IMPORT_INTO = 'There is no open workspace to import into'

/**
 * The onboarding's importer; every completed run marks the onboarding done.
 * Without an active workspace nothing could be stored: that rejects, so the
 * guide shows its error view and stays unmarked, rather than reporting an
 * import that made nothing. The guide stores one source in several runs
 * (its environments first): a failed run takes back the mark an earlier run
 * of the same import set, so the guide comes back until an import goes
 * through or the user closes it.
 */
export async function importFromOnboarding(collections: ImportedCollection[], environment: ImportedEnvironment | null): Promise<void> {
  if (!data().activeWorkspaceId) throw new Error(NO_WORKSPACE_TO_IMPORT_INTO)
  try {
    await importIntoActiveWorkspace(collections, environment)
  } catch (reason) {
    removeStorage(STORAGE_KEYS.onboardingComplete)
    throw reason
  }
  writeStorage(STORAGE_KEYS.onboardingComplete, '1')
}

/** Duplicates a request under "{name} (copy)" and opens the copy in a tab. */
export async function saveAsNewRequest(id: string, name: string): Promise<void> {
  const copyId = (await data().duplicateRequest(id)) ?? data().requests.at(-1)?.id
  if (!copyId) return
  const label = `${name} (copy)`
  const renamed = data().updateRequest(copyId, { name: label })
  useTabStore.getState().openTab(copyId, label)
  await renamed
}
