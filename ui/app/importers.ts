// Turns converted collections and environments into records, one awaited
// step after another, so records are created in the order of the imported
// lists. Each step acts on the active workspace of its moment. Ids come from
// the create actions; the last listed record is only a fallback.
import type { ImportedCollection, ImportedEnvironment } from '../shell/lib/collection-types'
import { STORAGE_KEYS, writeStorage } from '../shell/lib/storage'
import { useDataStore } from '../shell/stores/data-store'
import { useTabStore } from '../shell/stores/tab-store'

const data = () => useDataStore.getState()

export async function importTree(collections: ImportedCollection[], parentId?: string): Promise<void> {
  for (const collection of collections) {
    const id = await data().createCollection(collection.name, parentId)
    if (!id) continue
    for (const r of collection.requests) {
      const requestId = await data().createRequest(id, r.name, r.method)
      if (!requestId) continue
      await data().updateRequest(requestId, {
        url: r.url,
        headers: JSON.stringify(r.headers),
        params: JSON.stringify(r.params),
        body: r.body,
        bodyType: r.bodyType,
        auth: JSON.stringify(r.auth),
      })
    }
    if (collection.subCollections && collection.subCollections.length > 0) {
      await importTree(collection.subCollections, id)
    }
  }
}

export async function importEnvironment(environment: ImportedEnvironment): Promise<void> {
  const id = (await data().createEnvironment(environment.name)) ?? data().environments.at(-1)?.id
  if (!id) return
  const variables = environment.variables.map(({ key, value, enabled }) => ({ key, value, enabled }))
  await data().updateEnvironment(id, environment.name, JSON.stringify(variables))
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
  await importTree(collections)
  if (environment) await importEnvironment(environment)
}

/** The onboarding's importer; every completed run marks the onboarding done. */
export async function importFromOnboarding(collections: ImportedCollection[], environment: ImportedEnvironment | null): Promise<void> {
  await importTree(collections)
  if (environment) await importEnvironment(environment)
  writeStorage(STORAGE_KEYS.onboardingComplete, '1')
}

/** Duplicates a request under "{name} (copy)" and opens the copy in a tab. */
export async function saveAsNewRequest(id: string, name: string): Promise<void> {
  const copyId = (await data().duplicateRequest(id)) ?? data().requests.at(-1)?.id
  if (!copyId) return
  const label = `${name} (copy)`
  void data().updateRequest(copyId, { name: label }).catch(() => {})
  useTabStore.getState().openTab(copyId, label)
}
