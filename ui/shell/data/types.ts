// The types the data client passes. The records and the store commands'
// argument records are written from the back end's record description into
// records.ts and named here as well, so callers import every type from here.
export type {
  AddHistoryData,
  Collection,
  CreateErrorTemplateData,
  CreateResponseSchemaData,
  Environment,
  ErrorTemplate,
  HistoryEntry,
  ReorderItem,
  ResponseSchema,
  SavedRequest,
  UpdateCollectionData,
  UpdateErrorTemplateData,
  UpdateRequestData,
  UpdateResponseSchemaData,
  Workspace,
} from './records'
import type { SavedRequest } from './records'

/**
 * One history entry's response body as the window reads it: the text, a
 * handle under which the desktop shell holds it (read as bytes, see
 * `workbench/transport/held-body.ts`), or null for none.
 */
export type HistoryBody = string | { bodyHandle: string } | null

/** One entry of the row lists kept as JSON text (headers, params, variables, form fields). */
export interface KeyValueRow {
  key: string
  value: string
  /** Missing in some stored rows: it then counts wherever the rule is "not false". */
  enabled?: boolean
  description?: string
  /** Only in the rows of a form-data body: "text" or "file". */
  type?: string
}

/** The kinds of authentication the editors offer. */
export type AuthType = 'none' | 'bearer' | 'basic' | 'api-key'

/** The authentication object kept as JSON text in requests and collections. */
export interface AuthConfig {
  /**
   * An `AuthType`; missing in the stored default "{}". Stored text may hold
   * any other word, which applies no authentication and is kept as it is.
   */
  type?: string
  bearer?: { token: string }
  basic?: { username: string; password: string }
  /** `addTo` is "header" or "query"; the editors show a missing one as "header". */
  apiKey?: { key: string; value: string; addTo?: string }
}

export interface PostmanFileInfo {
  path: string
  fileName: string
  fileType: 'collection' | 'environment' | 'export'
  sizeBytes: number
  modifiedAt: number
}

export interface PostmanWorkspace {
  id: string
  name: string
  type: string | null
}

export interface PostmanCollectionInfo {
  id: string
  name: string
  uid: string | null
}

export interface SyncStatus {
  pendingCount: number
  lastSyncedAt: string | null
  isSyncing: boolean
}

export interface SyncOperation {
  entityType: 'workspace' | 'collection' | 'request' | 'environment' | 'response_schema' | 'error_template'
  entityId: string
  action: 'create' | 'update' | 'delete'
  data: Record<string, unknown> | null
  timestamp: string
  clientId: string
}

export interface SyncConflict {
  id: string
  entityType: string
  entityId: string
  entityName: string
  localData: unknown
  remoteData: unknown
  localTimestamp: number
  remoteTimestamp: string
  createdAt: number
}

export interface ApplyRemoteResult {
  appliedCount: number
  /** Rows written or deleted, where it differs from appliedCount: operations skipped as already held change nothing. */
  changedCount?: number
  errors: string[]
  conflicts: SyncConflict[]
  /** Pulled operations kept for a later batch because their parent row has not arrived. */
  heldCount?: number
  /** The whole answer was applied and the pull position moved (false with errors: partly applied). */
  complete?: boolean
  /** Operations of the answer that this device pushed itself. */
  ownCount?: number
  /** Operations this version cannot apply (a kind or action it does not know), passed over. */
  skippedCount?: number
  /** What was passed over, the first few. */
  skipped?: string[]
}

/** The pending operations as push request bodies (JSON text), at most 25 operations each. */
export interface PushBatches {
  count: number
  batches: string[]
  /** Where the back end keeps these batches: the page marks them by number under it. */
  handle?: string | null
}

export type ConflictResolution = 'keep_local' | 'keep_remote' | 'keep_both'

/**
 * One request of an import batch: the columns an import sets, lists and
 * authentication as JSON text, as an update takes them; the others start at
 * their defaults.
 */
export type ImportBatchRequest = Pick<SavedRequest, 'name' | 'method' | 'url' | 'headers' | 'params' | 'body' | 'bodyType' | 'auth'>

/** One collection of an import batch, with the collections below it. */
export interface ImportBatchCollection {
  name: string
  requests: ImportBatchRequest[]
  subCollections?: ImportBatchCollection[]
}

/** An environment of an import batch; `variables` is JSON text of {key, value, enabled} rows. */
export interface ImportBatchEnvironment {
  name: string
  variables: string
}

/** The ids an import batch created, in creation order. */
export interface ImportBatchResult {
  collectionIds: string[]
  requestIds: string[]
  environmentId: string | null
  /**
   * Given by a store that stamps every row of a batch with one time and
   * counts the sort orders up from these: the window can then hold the new
   * rows without listing them again.
   */
  storedAt?: number
  firstCollectionOrder?: number
  firstRequestOrder?: number
  /** The workspace the batch went into: the one it made, when it was given a new workspace's name. */
  workspaceId?: string
}
