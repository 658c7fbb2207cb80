// Stores a converted import through the data client as one batch: the back
// end writes it in one transaction, so a thousand-request import is one
// call, and a failure leaves nothing half-made. When the store's answer says
// how it stamped the rows, the new rows are made here as a listing would
// answer them; otherwise the caller lists once at the end.
import type { CoreDataApi } from '../../shell/data/memory'
import { emptyCollectionRecord, emptyRequestRecord, type Collection, type SavedRequest } from '../../shell/data/records'
import type { ImportBatchCollection, ImportBatchResult } from '../../shell/data/types'
import type { ImportedCollection, ImportedEnvironment } from '../../shell/lib/collection-types'
import { errorTextOr } from '../../shell/lib/error-text'
import { forEachInSlices, mapInSlices } from '../../shell/lib/sliced-json'

/** The data client call an import makes. */
export type ImportStore = Pick<CoreDataApi, 'imports'>

export interface ImportOutcome {
  /** Ids of the collections created, in creation order. */
  collectionIds: string[]
  /** Ids of the requests created, in creation order. */
  requestIds: string[]
  environmentId: string | null
  /** The workspace the rows went into (the new one, when one was asked for); null when the batch failed. */
  workspaceId: string | null
  /**
   * The new rows as the store lists them, in creation order; null when the
   * store's answer does not say how it stamped them (then list them).
   */
  stored: StoredRows | null
  /** The store's message when the batch failed, and then nothing was stored; null when all went through. */
  error: string | null
}

export interface StoredRows {
  collections: Collection[]
  requests: SavedRequest[]
}

/**
 * The rows a batch made, built from what was sent and the store's answer:
 * ids in creation order (each collection, its requests, then its
 * sub-collections), one time for every row, sort orders counting up. Null
 * when the answer lacks the stamp or does not fit the batch, or the orders
 * leave the range a number holds exactly.
 */
export function storedRows(workspaceId: string, batch: ImportBatchCollection[], made: ImportBatchResult): StoredRows | null {
  const rows = rowBuilder(workspaceId, made)
  if (rows === null) return null
  for (const c of batch) if (!rows.add(c)) return null
  return rows.finish()
}

/** `storedRows`, a few collections per slice: three hundred thousand rows were one long task. */
export async function storedRowsInSlices(workspaceId: string, batch: ImportBatchCollection[], made: ImportBatchResult): Promise<StoredRows | null> {
  const rows = rowBuilder(workspaceId, made)
  if (rows === null) return null
  let fits = true
  await forEachInSlices(batch, (c) => {
    if (fits) fits = rows.add(c)
  })
  return fits ? rows.finish() : null
}

/** Builds the rows of `storedRows` one top-level collection at a time. */
function rowBuilder(workspaceId: string, made: ImportBatchResult): { add(c: ImportBatchCollection): boolean; finish(): StoredRows | null } | null {
  const { storedAt, firstCollectionOrder, firstRequestOrder } = made
  if (!Number.isSafeInteger(storedAt) || !Number.isSafeInteger(firstCollectionOrder) || !Number.isSafeInteger(firstRequestOrder)) return null
  const rows: StoredRows = { collections: [], requests: [] }
  const time = storedAt as number
  const walk = (list: ImportBatchCollection[], parentId: string | null): boolean => {
    for (const c of list) {
      const id = made.collectionIds[rows.collections.length]
      if (id === undefined) return false
      const sortOrder = (firstCollectionOrder as number) + rows.collections.length
      rows.collections.push(emptyCollectionRecord({ id, workspaceId, name: c.name, parentId, sortOrder, createdAt: time, updatedAt: time }))
      for (const r of c.requests) {
        const rid = made.requestIds[rows.requests.length]
        if (rid === undefined) return false
        rows.requests.push(
          emptyRequestRecord({
            id: rid,
            collectionId: id,
            workspaceId,
            name: r.name,
            method: r.method,
            url: r.url,
            headers: r.headers,
            params: r.params,
            body: r.body,
            bodyType: r.bodyType,
            auth: r.auth,
            sortOrder: (firstRequestOrder as number) + rows.requests.length,
            createdAt: time,
            updatedAt: time,
          }),
        )
      }
      if (!walk(c.subCollections ?? [], id)) return false
    }
    return true
  }
  return {
    add: (c) => walk([c], null),
    finish: () => {
      if (rows.collections.length !== made.collectionIds.length || rows.requests.length !== made.requestIds.length) return null
      const last = Math.max((firstCollectionOrder as number) + rows.collections.length, (firstRequestOrder as number) + rows.requests.length)
      return Number.isSafeInteger(last) ? rows : null
    },
  }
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

/** An environment as the batch takes it: its rows as JSON text. */
const environmentOf = (e: ImportedEnvironment) => ({
  name: e.name,
  variables: JSON.stringify(e.variables.map(({ key, value, enabled }) => ({ key, value, enabled }))),
})

/**
 * Stores the collections depth first in list order (each collection, then
 * its requests, then its sub-collections under it), then the environments
 * in list order, all in `workspaceId`, as one batch; with `newWorkspace`,
 * in a new workspace of that name made by the same batch. Never rejects: a
 * failure comes back in `error`, with nothing stored, not even the new
 * workspace.
 */
export async function storeImport(
  api: ImportStore,
  workspaceId: string,
  collections: ImportedCollection[],
  environment: ImportedEnvironment | ImportedEnvironment[] | null,
  newWorkspace: string | null = null,
): Promise<ImportOutcome> {
  const environments = environment === null ? [] : Array.isArray(environment) ? environment : [environment]
  try {
    // Three texts per request: a frame between slices.
    const batch = await mapInSlices(collections, batchOf)
    const envs = environments.map(environmentOf)
    const made = await api.imports.store(workspaceId, batch, Array.isArray(environment) ? envs : (envs[0] ?? null), newWorkspace)
    const { collectionIds, requestIds, environmentId } = made
    const into = made.workspaceId ?? workspaceId
    return { collectionIds, requestIds, environmentId, workspaceId: into, stored: await storedRowsInSlices(into, batch, made), error: null }
  } catch (err) {
    return { collectionIds: [], requestIds: [], environmentId: null, workspaceId: null, stored: null, error: errorTextOr(err, 'the store gave no reason') }
  }
}
