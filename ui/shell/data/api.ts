// The data client: one call per data command, grouped by area. Methods add
// nothing but four argument defaults (collections.create parentId,
// requests.list collectionId, environments.setActive environmentId: null;
// history.list limit: 50), so that those keys are always sent.
import { hasIpcBridge } from '../ipc'
import { callCommand as call, callCommandJsonText as callJsonText } from './commands'
import { wire } from '../ipc/transport/wire'
import { jsonPartsInSlices, splitInSlices } from '../lib/sliced-json'
import { MemoryDataApi, type CoreDataApi } from './memory'
import type {
  AddHistoryData,
  ApplyRemoteResult,
  PushBatches,
  Collection,
  ConflictResolution,
  CreateErrorTemplateData,
  CreateResponseSchemaData,
  Environment,
  ErrorTemplate,
  HistoryBody,
  HistoryEntry,
  ImportBatchCollection,
  ImportBatchEnvironment,
  ImportBatchResult,
  PostmanCollectionInfo,
  PostmanFileInfo,
  PostmanWorkspace,
  ReorderItem,
  ResponseSchema,
  SavedRequest,
  SyncConflict,
  SyncOperation,
  SyncStatus,
  UpdateCollectionData,
  UpdateErrorTemplateData,
  UpdateRequestData,
  UpdateResponseSchemaData,
  Workspace,
} from './types'

export { hasIpcBridge }

/**
 * What `store_import` answers: each list of ids as one text, the ids joined
 * by commas. A list of three hundred thousand strings took the transport's
 * parse a quarter of a second in one task; one string is read in a moment,
 * and then cut a slice per frame.
 */
interface ImportBatchAnswer extends Omit<ImportBatchResult, 'collectionIds' | 'requestIds'> {
  collectionIds: string
  requestIds: string
}

/** How a pulled answer is applied: the session it belongs to and where the next pull starts. */
export interface PullApplyOptions {
  /** The session (`begin_account_sync`) the pull was sent for; an older one applies nothing more. */
  generation?: number
  /** Where the next pull starts, epoch milliseconds on the server's clock. */
  nextSince?: number
}

/** What `begin_account_sync` answers. */
export interface AccountSyncStart {
  switched: boolean
  pending: number
  generation?: number
  /** This data directory was found to be a copy of another installation's and took a device id of its own. */
  deviceRenewed?: boolean
}

function withGeneration<T extends Record<string, unknown>>(args: T, generation: number | undefined): T {
  return generation === undefined ? args : { ...args, generation }
}

function pullApplyArgs<T extends Record<string, unknown>>(args: T, how: PullApplyOptions): T {
  const out: Record<string, unknown> = withGeneration(args, how.generation)
  if (how.nextSince !== undefined) out.nextSince = how.nextSince
  return out as T
}

async function importBatchResult(answer: ImportBatchAnswer): Promise<ImportBatchResult> {
  if (answer === null || typeof answer !== 'object' || typeof answer.collectionIds !== 'string' || typeof answer.requestIds !== 'string') {
    throw new Error('The store answered the import in a form the window does not read')
  }
  return { ...answer, collectionIds: await splitInSlices(answer.collectionIds, ','), requestIds: await splitInSlices(answer.requestIds, ',') }
}

export const DataApi = {
  workspaces: {
    list: () => call<Workspace[]>('list_workspaces'),
    create: (name: string) => call<Workspace>('create_workspace', { name }),
    update: (id: string, name: string) => call<Workspace>('update_workspace', { id, name }),
    delete: (id: string) => call<null>('delete_workspace', { id }),
  },
  collections: {
    list: (workspaceId: string) => call<Collection[]>('list_collections', { workspaceId }),
    create: (workspaceId: string, name: string, parentId?: string | null) =>
      call<Collection>('create_collection', { workspaceId, name, parentId: parentId ?? null }),
    update: (id: string, data: UpdateCollectionData) => call<Collection>('update_collection', { id, data }),
    delete: (id: string) => call<null>('delete_collection', { id }),
    move: (id: string, parentId: string | null, sortOrder: number) =>
      call<null>('move_collection', { id, parentId, sortOrder }),
    reorder: (items: ReorderItem[]) => call<null>('reorder_collections', { items }),
  },
  requests: {
    list: (workspaceId: string, collectionId?: string | null) =>
      call<SavedRequest[]>('list_requests', { workspaceId, collectionId: collectionId ?? null }),
    create: (workspaceId: string, collectionId: string | null, name: string, method: string) =>
      call<SavedRequest>('create_request', { workspaceId, collectionId, name, method }),
    get: (id: string) => call<SavedRequest>('get_request', { id }),
    update: (id: string, data: UpdateRequestData) => call<SavedRequest>('update_request', { id, data }),
    delete: (id: string) => call<null>('delete_request', { id }),
    duplicate: (id: string) => call<SavedRequest>('duplicate_request', { id }),
    reorder: (items: ReorderItem[]) => call<null>('reorder_requests', { items }),
  },
  environments: {
    list: (workspaceId: string) => call<Environment[]>('list_environments', { workspaceId }),
    create: (workspaceId: string, name: string) => call<Environment>('create_environment', { workspaceId, name }),
    update: (id: string, name: string, variables: string) =>
      call<Environment>('update_environment', { id, name, variables }),
    delete: (id: string) => call<null>('delete_environment', { id }),
    setActive: (workspaceId: string, environmentId?: string | null) =>
      call<null>('set_active_environment', { workspaceId, environmentId: environmentId ?? null }),
    getActive: (workspaceId: string) => call<Environment | null>('get_active_environment', { workspaceId }),
  },
  history: {
    list: (workspaceId: string, limit?: number | null) =>
      call<HistoryEntry[]>('list_history', { workspaceId, limit: limit ?? 50 }),
    add: (data: AddHistoryData) => call<HistoryEntry>('add_history_entry', { data }),
    clear: (workspaceId: string) => call<null>('clear_history', { workspaceId }),
    // The window's own: entries without response bodies, one body on demand,
    // and a write that does not echo the (possibly huge) entry back.
    listHeads: (workspaceId: string, limit?: number | null) =>
      call<HistoryEntry[]>('list_history_heads', { workspaceId, limit: limit ?? 50 }),
    // The body stays with the back end; the viewer reads it as bytes.
    body: (id: string): Promise<HistoryBody> =>
      call<string | null>('hold_history_body', { id }).then((bodyHandle) => (bodyHandle === null ? null : { bodyHandle })),
    record: (data: AddHistoryData, bodyHandle?: string) =>
      call<null>('record_history_entry', bodyHandle === undefined ? { data } : { data, bodyHandle }),
    recordListingHeads: (data: AddHistoryData, limit: number, bodyHandle?: string) =>
      call<HistoryEntry[]>('record_history_entry', bodyHandle === undefined ? { data, headsLimit: limit } : { data, bodyHandle, headsLimit: limit }),
  },
  // The window's own: a whole import stored in one transaction, or nothing of it.
  imports: {
    // The arguments of a large import are written out a slice per frame
    // and handed to the bridge as text: written in the call's own task they
    // held the window for seconds.
    store: async (
      workspaceId: string,
      collections: ImportBatchCollection[],
      environment: ImportBatchEnvironment | ImportBatchEnvironment[] | null,
      newWorkspace?: string | null,
    ) =>
      importBatchResult(
        await callJsonText<ImportBatchAnswer>(
          'store_import',
          await jsonPartsInSlices(newWorkspace ? { newWorkspace, collections, environment } : { workspaceId, collections, environment }, 'collections', wire.partBytes),
        ),
      ),
  },
  responseSchemas: {
    list: (requestId: string) => call<ResponseSchema[]>('list_response_schemas', { requestId }),
    create: (data: CreateResponseSchemaData) => call<ResponseSchema>('create_response_schema', { data }),
    update: (id: string, data: UpdateResponseSchemaData) => call<ResponseSchema>('update_response_schema', { id, data }),
    delete: (id: string) => call<null>('delete_response_schema', { id }),
  },
  errorTemplates: {
    list: (workspaceId: string) => call<ErrorTemplate[]>('list_error_templates', { workspaceId }),
    create: (data: CreateErrorTemplateData) => call<ErrorTemplate>('create_error_template', { data }),
    update: (id: string, data: UpdateErrorTemplateData) => call<ErrorTemplate>('update_error_template', { id, data }),
    delete: (id: string) => call<null>('delete_error_template', { id }),
  },
  postmanScanner: {
    scan: () => call<PostmanFileInfo[]>('scan_postman_files'),
    readFile: (path: string) => call<string>('read_file_contents', { path }),
  },
  postmanAppData: {
    extract: () => call<string>('extract_postman_app_data'),
    // The window's own: the same text, held by the back end for the import
    // worker to read as bytes (bytes: its UTF-8 length).
    hold: () => call<{ handle: string; bytes: number }>('hold_postman_app_data'),
  },
  postmanApi: {
    verifyKey: (apiKey: string) => call<unknown>('postman_verify_key', { apiKey }),
    listWorkspaces: (apiKey: string) => call<PostmanWorkspace[]>('postman_list_workspaces', { apiKey }),
    listCollections: (apiKey: string, workspaceId: string) =>
      call<PostmanCollectionInfo[]>('postman_list_collections', { apiKey, workspaceId }),
    getCollection: (apiKey: string, collectionId: string) =>
      call<string>('postman_get_collection', { apiKey, collectionId }),
    listEnvironments: (apiKey: string, workspaceId: string) =>
      call<string>('postman_list_environments', { apiKey, workspaceId }),
  },
  sync: {
    getStatus: () => call<SyncStatus>('get_sync_status'),
    getPendingOperations: () => call<SyncOperation[]>('get_pending_operations'),
    markSynced: (operations: SyncOperation[]) => call<null>('mark_operations_synced', { operations }),
    applyRemote: (operations: SyncOperation[]) => call<ApplyRemoteResult>('apply_remote_sync', { operations }),
    // The cycle's forms: operation data stays text on the page, so no
    // integer of a stored JSON text is rounded by the page's numbers.
    getPushBatches: (generation?: number) => call<PushBatches>('get_push_batches', withGeneration({}, generation)),
    markPushedBatch: (body: string) => call<null>('mark_pushed_batch', { body }),
    markPushedBatches: (bodies: string[]) => call<null>('mark_pushed_batch', { bodies }),
    /** Marks the batches (counted from 1) of the set kept under `handle`. */
    markPushedByHandle: (handle: string, batches: number[], generation?: number) =>
      call<{ marked?: number } | null>('mark_pushed_batch', withGeneration({ handle, batches }, generation)),
    releasePushBatches: (handle: string) => call<null>('release_push_batches', { handle }),
    applyPulledAnswer: (answer: string, pulledAt: number, how: PullApplyOptions = {}) =>
      call<ApplyRemoteResult>('apply_pulled_answer', pullApplyArgs({ answer, pulledAt }, how)),
    // A large pull answer crosses in parts, then is applied where it was staged.
    stagePulledPart: (pullId: string, part: string) => call<null>('stage_pulled_part', { pullId, part }),
    applyStagedAnswer: (pullId: string, pulledAt: number, how: PullApplyOptions = {}) =>
      call<ApplyRemoteResult>('apply_pulled_answer', pullApplyArgs({ pullId, pulledAt }, how)),
    discardPulledAnswer: (pullId: string) => call<null>('discard_pulled_answer', { pullId }),
    getPullSince: () => call<string | null>('get_pull_since'),
    beginAccountSync: (accountId: string) =>
      call<AccountSyncStart>('begin_account_sync', { accountId }),
    getDeviceId: () => call<string>('get_device_id'),
    setAuthToken: (token: string) => call<null>('set_auth_token', { token }),
    getAuthToken: () => call<string | null>('get_auth_token'),
    clearAuthToken: () => call<null>('clear_auth_token'),
    setApiUrl: (url: string) => call<null>('set_api_url', { url }),
    getApiUrl: () => call<string | null>('get_api_url'),
    getConflicts: () => call<SyncConflict[]>('get_sync_conflicts'),
    resolveConflict: (conflictId: string, resolution: ConflictResolution) =>
      call<null>('resolve_sync_conflict', { conflictId, resolution }),
  },
} as const

export type DataApiType = typeof DataApi

/** The back end inside the desktop shell, the in-memory store elsewhere; decided at every call. */
export function dataApi(): CoreDataApi {
  return hasIpcBridge() ? DataApi : MemoryDataApi
}
