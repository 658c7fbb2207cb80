// Stores a converted import through the data client as one batch: the back
// end writes it in one transaction, so a thousand-request import is one
// call, and a failure leaves nothing half-made. The caller lists once at
// the end.
import type { CoreDataApi } from '../../shell/data/memory'
import type { ImportBatchCollection } from '../../shell/data/types'
import type { ImportedCollection, ImportedEnvironment } from '../../shell/lib/collection-types'
import { errorTextOr } from '../../shell/lib/error-text'

/** The data client call an import makes. */
export type ImportStore = Pick<CoreDataApi, 'imports'>

export interface ImportOutcome {
  /** Ids of the collections created, in creation order. */
  collectionIds: string[]
  /** Ids of the requests created, in creation order. */
  requestIds: string[]
  environmentId: string | null
  /** The store's message when the batch failed, and then nothing was stored; null when all went through. */
  error: string | null
}

/** A converted collection as the batch takes it: lists and authentication as JSON text. */
export function batchOf(collection: ImportedCollection): ImportBatchCollection {
  const requests = collection.requests.map((r) => ({
    name: r.name,
    method: r.method,
    url: r.url,
    headers: JSON.stringify(r.headers),
    params: JSON.stringify(r.params),
    body: r.body,
    bodyType: r.bodyType,
    auth: JSON.stringify(r.auth),
  }))
  const subs = collection.subCollections ?? []
  return subs.length > 0 ? { name: collection.name, requests, subCollections: subs.map(batchOf) } : { name: collection.name, requests }
}

/**
 * Stores the collections depth first in list order (each collection, then
 * its requests, then its sub-collections under it), then the environment,
 * all in `workspaceId`, as one batch. Never rejects: a failure comes back
 * in `error`, with nothing stored.
 */
export async function storeImport(
  api: ImportStore,
  workspaceId: string,
  collections: ImportedCollection[],
  environment: ImportedEnvironment | null,
): Promise<ImportOutcome> {
  const variables = environment?.variables.map(({ key, value, enabled }) => ({ key, value, enabled }))
  try {
    const made = await api.imports.store(
      workspaceId,
      collections.map(batchOf),
      environment ? { name: environment.name, variables: JSON.stringify(variables) } : null,
    )
    return { ...made, error: null }
  } catch (err) {
    return { collectionIds: [], requestIds: [], environmentId: null, error: errorTextOr(err, 'the store gave no reason') }
  }
}
