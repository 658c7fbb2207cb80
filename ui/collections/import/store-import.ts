// Stores a converted import through the data client without listing anything
// in between: a list after every create would make a thousand-request import
// quadratic. The caller lists once at the end, which gives the same records
// as listing after every step.
import type { CoreDataApi } from '../../shell/data/memory'
import type { ImportedCollection, ImportedEnvironment } from '../../shell/lib/collection-types'
import { errorTextOr } from '../../shell/lib/error-text'

/** The data client calls an import makes. */
export interface ImportStore {
  collections: Pick<CoreDataApi['collections'], 'create'>
  requests: Pick<CoreDataApi['requests'], 'create' | 'update'>
  environments: Pick<CoreDataApi['environments'], 'create' | 'update'>
}

export interface ImportOutcome {
  /** Ids of the collections created, in creation order. */
  collectionIds: string[]
  /** Ids of the requests created, in creation order. */
  requestIds: string[]
  environmentId: string | null
  /** The message of the store call that failed, after which nothing more was stored; null when all went through. */
  error: string | null
}

/**
 * Stores the collections depth first in list order (each collection, then its
 * requests created and filled in, then its sub-collections under it), then
 * the environment, all in `workspaceId`. Never rejects: the first failing
 * call ends the import and its message comes back in `error`; what was
 * created before it stays.
 */
export async function storeImport(
  api: ImportStore,
  workspaceId: string,
  collections: ImportedCollection[],
  environment: ImportedEnvironment | null,
): Promise<ImportOutcome> {
  const outcome: ImportOutcome = { collectionIds: [], requestIds: [], environmentId: null, error: null }

  const tree = async (list: ImportedCollection[], parentId: string | null): Promise<void> => {
    for (const collection of list) {
      const created = await api.collections.create(workspaceId, collection.name, parentId)
      outcome.collectionIds.push(created.id)
      for (const r of collection.requests) {
        const request = await api.requests.create(workspaceId, created.id, r.name, r.method)
        outcome.requestIds.push(request.id)
        await api.requests.update(request.id, {
          url: r.url,
          headers: JSON.stringify(r.headers),
          params: JSON.stringify(r.params),
          body: r.body,
          bodyType: r.bodyType,
          auth: JSON.stringify(r.auth),
        })
      }
      if (collection.subCollections && collection.subCollections.length > 0) await tree(collection.subCollections, created.id)
    }
  }

  try {
    await tree(collections, null)
    if (environment) {
      const created = await api.environments.create(workspaceId, environment.name)
      outcome.environmentId = created.id
      const variables = environment.variables.map(({ key, value, enabled }) => ({ key, value, enabled }))
      await api.environments.update(created.id, environment.name, JSON.stringify(variables))
    }
  } catch (err) {
    outcome.error = errorTextOr(err, 'the store gave no reason')
  }
  return outcome
}
