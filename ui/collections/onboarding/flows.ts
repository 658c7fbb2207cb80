// The onboarding's three ways to bring Postman data in, as plain async
// functions over the data client's Postman groups and the frame's importer,
// so that they run and are tested without React.
//
// Every path converts through the same Postman converter as the import
// dialog and hands the result to `onImport`, awaiting each call. Command
// failures reject with plain strings, failures raised in the interface with
// Error objects; the paths tell the two apart where their views differ.
// The API key is only ever an argument here: nothing stores or logs it.
import type { DataApiType } from '../../shell/data/api'
import type { PostmanFileInfo, PostmanWorkspace } from '../../shell/data/types'
import type { ImportedCollection, ImportedEnvironment, ImportedRequest } from '../../shell/lib/collection-types'
import { convertPostmanCollection, convertPostmanDocument, convertPostmanEnvironment } from '../import/postman'
import { errorText, interfaceTextOr } from '../../shell/lib/error-text'

export type PostmanSources = Pick<DataApiType, 'postmanScanner' | 'postmanAppData' | 'postmanApi'>
/** Stores collections and an environment, or a list of environments, as one batch. */
export type OnImport = (collections: ImportedCollection[], environment: ImportedEnvironment | ImportedEnvironment[] | null) => Promise<void>

/** The counts of a desktop-data extraction. */
export interface ExtractionStats {
  collectionsFound: number
  environmentsFound: number
  foldersFound: number
  requestsFound: number
  totalBytesScanned: number
  /** Records of the store that could not be read (damaged, or in a form not read). */
  damagedRecordsSkipped: number
}

/** What an import stored: top-level collections, requests at every depth, environments. */
export interface StoredCounts {
  collections: number
  requests: number
  environments: number
}

/**
 * `problems`: what could not be imported, one text per failure, present
 * only when there was any. `stopped`: the guide was closed on the way, and
 * nothing more was stored.
 */
export type AppDataOutcome =
  | { state: 'not-found' }
  | { state: 'error'; message: string }
  | { state: 'done'; stats: ExtractionStats; stored: StoredCounts; imported: boolean; problems?: string[] }
  | { state: 'stopped' }

export type VerifyOutcome = { state: 'select-workspace'; workspaces: PostmanWorkspace[] } | { state: 'error'; message: string }

export type WorkspaceOutcome =
  | { state: 'done'; collections: number; requests: number; imported: boolean; problems?: string[] }
  | { state: 'error'; message: string }
  | { state: 'stopped' }

/** Ends a flow that the closing of the guide has overtaken. */
class Stopped extends Error {}

// Before each store call: once the guide is closed nothing more is stored.
function checkOpen(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw new Stopped()
}

const withProblems = (problems: string[]) => (problems.length > 0 ? { problems } : {})

/** The converter's complaints about one source, each headed by the source's name. */
const problemsOf = (source: string, errors: string[]) => errors.map((e) => `${source}: ${e}`)

function collectionName(doc: unknown): string {
  return isObject(doc) && isObject(doc.info) && typeof doc.info.name === 'string' && doc.info.name !== '' ? doc.info.name : 'Unnamed collection'
}

type JsonObject = Record<string, unknown>

const isObject = (v: unknown): v is JsonObject => typeof v === 'object' && v !== null && !Array.isArray(v)

/** A converted collection cut down to the fields the importer reads. */
export function reduceCollection(c: ImportedCollection): ImportedCollection {
  const requests = c.requests.map(
    ({ name, method, url, headers, params, body, bodyType, auth }): ImportedRequest => ({ name, method, url, headers, params, body, bodyType, auth }),
  )
  const subs = (c.subCollections ?? []).map(reduceCollection)
  return subs.length > 0 ? { name: c.name, requests, subCollections: subs } : { name: c.name, requests }
}

/** Requests at every depth of `collections`. */
export function countRequests(collections: ImportedCollection[]): number {
  return collections.reduce((n, c) => n + c.requests.length + countRequests(c.subCollections ?? []), 0)
}

// ---- Desktop data ---------------------------------------------------------

/** Where the desktop application keeps its data on this platform. */
export const APP_DATA_FOLDER = '~/.config/Postman'

const LOOSE_REQUESTS_NAME = 'Imported from Postman'

// The desktop application stores a request's body mode under names of its
// own; the collection format that the converter reads uses these.
const BODY_MODES: Record<string, string> = {
  raw: 'raw',
  params: 'formdata',
  formdata: 'formdata',
  urlencoded: 'urlencoded',
  graphql: 'graphql',
  binary: 'file',
  file: 'file',
}

function rowsOf(value: unknown): JsonObject[] | undefined {
  return Array.isArray(value) ? value.filter(isObject) : undefined
}

/**
 * One stored request (either an item with a `request` member or a request
 * object of the desktop application's own) as an item of the collection
 * format, so that it goes through the same conversion as an export file.
 */
export function desktopRequestItem(stored: JsonObject): JsonObject {
  const request = isObject(stored.request) ? stored.request : stored
  const name = typeof stored.name === 'string' ? stored.name : typeof request.name === 'string' ? request.name : 'Untitled'
  const method = typeof request.method === 'string' && request.method !== '' ? request.method : 'GET'
  const header = rowsOf(request.header) ?? rowsOf(request.headers) ?? []
  let url: unknown = ''
  if (typeof request.url === 'string') {
    const query = rowsOf(request.queryParams)
    url = query && query.length > 0 ? { raw: request.url, query } : request.url
  } else if (isObject(request.url)) {
    url = request.url
  }
  const item: JsonObject = { name, request: { method, url, header, ...(request.auth !== undefined ? { auth: request.auth } : {}) } }
  const body = desktopBody(request)
  if (body) (item.request as JsonObject).body = body
  return item
}

function desktopBody(request: JsonObject): JsonObject | undefined {
  const stored = request.body
  if (isObject(stored) && typeof stored.mode === 'string') {
    return { ...stored, mode: BODY_MODES[stored.mode] ?? stored.mode }
  }
  const declared = typeof request.bodyMode === 'string' ? request.bodyMode : typeof request.dataMode === 'string' ? request.dataMode : undefined
  const mode = declared ? (BODY_MODES[declared] ?? declared) : undefined
  const raw = typeof stored === 'string' ? stored : typeof request.rawModeData === 'string' ? request.rawModeData : undefined
  if (mode === 'formdata' || mode === 'urlencoded') {
    const rows = rowsOf(request.data) ?? rowsOf(stored) ?? []
    return { mode, [mode]: rows }
  }
  if (mode === 'graphql') {
    const g = isObject(request.graphqlModeData) ? request.graphqlModeData : isObject(stored) ? stored : {}
    return { mode, graphql: g }
  }
  if (raw !== undefined) return { mode: mode ?? 'raw', raw }
  return undefined
}

function parseExtraction(text: string): { collections: unknown[]; environments: unknown[]; requests: unknown[]; stats: ExtractionStats } {
  const parsed = JSON.parse(text) as JsonObject
  const list = (v: unknown) => (Array.isArray(v) ? v : [])
  const s = isObject(parsed.stats) ? parsed.stats : {}
  const num = (v: unknown) => (typeof v === 'number' ? v : 0)
  return {
    collections: list(parsed.collections),
    environments: list(parsed.environments),
    requests: list(parsed.requests),
    stats: {
      collectionsFound: num(s.collectionsFound),
      environmentsFound: num(s.environmentsFound),
      foldersFound: num(s.foldersFound),
      requestsFound: num(s.requestsFound),
      totalBytesScanned: num(s.totalBytesScanned),
      damagedRecordsSkipped: num(s.damagedRecordsSkipped),
    },
  }
}

/**
 * What an extraction holds, converted and ready to store: `environments` in
 * the order they are stored (those the collections carry, then the found
 * ones), then `collections` in one call.
 */
export interface ExtractionRead {
  stats: ExtractionStats
  environments: ImportedEnvironment[]
  collections: ImportedCollection[]
  problems: string[]
}

/**
 * Tells whether a parsed collection is a copy of one seen before: the same
 * text when written out. Writing out every collection of a large store
 * costs seconds, so a collection is written out only once another one
 * shares its name, id and count of items (copies share all three), which
 * in a store without copies is never.
 */
function copyCheck(): (collection: unknown) => boolean {
  const byOutline = new Map<string, { first: unknown; texts: Set<string> | null }>()
  return (collection) => {
    const info = isObject(collection) && isObject(collection.info) ? collection.info : {}
    const items = isObject(collection) && Array.isArray(collection.item) ? collection.item.length : -1
    const outline = JSON.stringify([info.name ?? null, info._postman_id ?? null, items])
    const seen = byOutline.get(outline)
    if (!seen) {
      byOutline.set(outline, { first: collection, texts: null })
      return false
    }
    seen.texts ??= new Set([JSON.stringify(seen.first)])
    const text = JSON.stringify(collection)
    if (seen.texts.has(text)) return true
    seen.texts.add(text)
    return false
  }
}

/**
 * Parses and converts an extraction's JSON text: every distinct collection
 * (the store keeps copies of one collection in several files), or, with no
 * collection, the loose requests as one collection "Imported from Postman".
 * Null when nothing was found; throws when the text is not JSON. Pure, so
 * that the import worker runs it away from the page's thread; there
 * `onCollections` takes the collections as they are converted, and the
 * answer's list stays empty.
 */
export function readExtraction(text: string, onCollections?: (collections: ImportedCollection[]) => void): ExtractionRead | null {
  const result = parseExtraction(text)
  if (result.stats.collectionsFound === 0 && result.stats.requestsFound === 0) return null
  const list: ImportedCollection[] = []
  let converted = 0
  const add = (collections: ImportedCollection[]) => {
    converted += collections.length
    if (onCollections) onCollections(collections)
    else list.push(...collections)
  }
  const environments: ImportedEnvironment[] = []
  const problems: string[] = []
  const isCopy = copyCheck()
  for (const collection of result.collections) {
    if (isCopy(collection)) continue
    // Converted as parsed: the object reads the same as its text would.
    const result = convertPostmanDocument(collection)
    add(result.collections.map(reduceCollection))
    problems.push(...problemsOf(collectionName(collection), result.errors))
    if (result.environment) environments.push(result.environment)
  }
  if (result.requests.length > 0 && converted === 0) {
    const items = result.requests.filter(isObject).map(desktopRequestItem)
    const doc = { info: { name: LOOSE_REQUESTS_NAME }, item: items }
    const loose = convertPostmanCollection(JSON.stringify(doc))
    add(loose.collections.map(reduceCollection))
    problems.push(...problemsOf(LOOSE_REQUESTS_NAME, loose.errors))
  }
  for (const environment of result.environments) {
    if (!isObject(environment) || !Array.isArray(environment.values)) continue
    const found = convertPostmanEnvironment(JSON.stringify(environment))
    if (found) environments.push(found)
  }
  return { stats: result.stats, environments, collections: list, problems }
}

/** Reads the extraction: on the page by default; the guide hands in the import worker's reading. */
export type ExtractionReader = (api: PostmanSources) => Promise<ExtractionRead | null>

export const readExtractionHere: ExtractionReader = async (api) => readExtraction(await api.postmanAppData.extract())

/**
 * Extracts the desktop application's data and imports it: the environments
 * first, all in one call (one a call made each call cost more than the
 * last: hundreds took minutes), then every distinct collection in one call
 * (see `readExtraction`).
 */
export async function importAppData(
  api: PostmanSources,
  onImport: OnImport,
  signal?: AbortSignal,
  read: ExtractionReader = readExtractionHere,
): Promise<AppDataOutcome> {
  let imported = false
  const stored: StoredCounts = { collections: 0, requests: 0, environments: 0 }
  const store = async (collections: ImportedCollection[], environments: ImportedEnvironment[]) => {
    checkOpen(signal)
    await onImport(collections, environments)
    imported = true
    stored.collections += collections.length
    stored.requests += countRequests(collections)
    stored.environments += environments.length
  }
  try {
    const result = await read(api)
    if (!result) return { state: 'not-found' }
    if (result.environments.length > 0) await store([], result.environments)
    if (result.collections.length > 0) await store(result.collections, [])
    return { state: 'done', stats: result.stats, stored, imported, ...withProblems(result.problems) }
  } catch (reason) {
    if (reason instanceof Stopped) return { state: 'stopped' }
    const message = errorText(reason)
    if (message.includes('not found') || message.includes('No Postman')) return { state: 'not-found' }
    return { state: 'error', message }
  }
}

// ---- API key --------------------------------------------------------------

/** Checks the key and lists the account's workspaces. `onProgress` hears "loading-workspaces". */
export async function verifyAndListWorkspaces(api: PostmanSources, apiKey: string, onProgress: (state: 'loading-workspaces') => void): Promise<VerifyOutcome> {
  try {
    await api.postmanApi.verifyKey(apiKey)
    onProgress('loading-workspaces')
    const workspaces = await api.postmanApi.listWorkspaces(apiKey)
    return { state: 'select-workspace', workspaces }
  } catch (reason) {
    return { state: 'error', message: interfaceTextOr(reason, 'Failed to verify API key') }
  }
}

/**
 * Imports every collection and environment of one Postman workspace:
 * collections fetched and converted one after another (an environment that
 * a collection carries is imported at once), then the workspace's
 * environments, each by its own call (a failure there only ends that part),
 * then all collections in one call.
 */
export async function importWorkspace(
  api: PostmanSources,
  apiKey: string,
  workspace: PostmanWorkspace,
  onImport: OnImport,
  signal?: AbortSignal,
): Promise<WorkspaceOutcome> {
  let imported = false
  const problems: string[] = []
  const store = async (collections: ImportedCollection[], environment: ImportedEnvironment | null) => {
    checkOpen(signal)
    await onImport(collections, environment)
    imported = true
  }
  try {
    const list: ImportedCollection[] = []
    let requests = 0
    for (const info of await api.postmanApi.listCollections(apiKey, workspace.id)) {
      checkOpen(signal)
      const text = await api.postmanApi.getCollection(apiKey, info.uid ?? info.id)
      const converted = convertPostmanCollection(text)
      const reduced = converted.collections.map(reduceCollection)
      list.push(...reduced)
      requests += countRequests(reduced)
      problems.push(...problemsOf(info.name, converted.errors))
      if (converted.environment && converted.environment.variables.length > 0) await store([], converted.environment)
    }
    try {
      checkOpen(signal)
      const environments = JSON.parse(await api.postmanApi.listEnvironments(apiKey, workspace.id)) as unknown
      for (const environment of Array.isArray(environments) ? environments : []) {
        if (!isObject(environment) || !Array.isArray(environment.values)) continue
        const converted = convertPostmanEnvironment(JSON.stringify(environment))
        if (converted) await store([], converted)
      }
    } catch (reason) {
      if (reason instanceof Stopped) throw reason
      // The environments are extra: the collections are imported all the same.
    }
    if (list.length > 0) await store(list, null)
    return { state: 'done', collections: list.length, requests, imported, ...withProblems(problems) }
  } catch (reason) {
    if (reason instanceof Stopped) return { state: 'stopped' }
    return { state: 'error', message: interfaceTextOr(reason, 'Import failed') }
  }
}

// ---- Export files ---------------------------------------------------------

export type ScanOutcome = { state: 'done'; files: PostmanFileInfo[] } | { state: 'error'; message: string }

/**
 * Lists the export files; without a back end (a plain browser) the list is
 * empty. With one, every failure of the scan is shown as it is: guessing
 * from its words that the bridge is missing would hide a real failure.
 */
export async function scanFiles(api: PostmanSources, hasBackEnd: boolean): Promise<ScanOutcome> {
  if (!hasBackEnd) return { state: 'done', files: [] }
  try {
    return { state: 'done', files: await api.postmanScanner.scan() }
  } catch (reason) {
    return { state: 'error', message: errorText(reason) }
  }
}

export interface FileImportOptions {
  /** Hears what could not be imported, one text per failure, headed by the file's name. */
  onProblem?: (problem: string) => void
  /** Aborted when the guide closes: nothing is stored after that. */
  signal?: AbortSignal
}

/**
 * Reads the selected files in selection order and imports them in one call:
 * the collections of every collection file, and one environment (a later
 * one replaces an earlier one). Export files are read and not used. A file
 * that cannot be read or converted is reported and the others are stored;
 * only when no file could be read at all does it reject, with the first
 * read failure. Rejects when the import fails; resolves false when there
 * was nothing to import.
 */
export async function importFiles(
  api: PostmanSources,
  files: PostmanFileInfo[],
  selected: string[],
  onImport: OnImport,
  options: FileImportOptions = {},
): Promise<boolean> {
  const byPath = new Map(files.map((f) => [f.path, f]))
  const list: ImportedCollection[] = []
  let environment: ImportedEnvironment | null = null
  let readAny = false
  let firstReadFailure: unknown = undefined
  const report = (file: PostmanFileInfo, problem: string) => options.onProblem?.(`${file.fileName}: ${problem}`)
  for (const path of selected) {
    const file = byPath.get(path)
    if (!file) continue
    let text: string
    try {
      text = await api.postmanScanner.readFile(path)
      readAny = true
    } catch (reason) {
      firstReadFailure ??= reason
      report(file, errorText(reason))
      continue
    }
    if (file.fileType === 'collection') {
      const converted = convertPostmanCollection(text)
      list.push(...converted.collections.map(reduceCollection))
      for (const e of converted.errors) report(file, e)
      if (converted.environment && converted.environment.variables.length > 0) environment = converted.environment
    } else if (file.fileType === 'environment') {
      const converted = convertPostmanEnvironment(text)
      if (converted) environment = converted
      else report(file, NOT_AN_ENVIRONMENT)
    }
  }
  if (!readAny && firstReadFailure !== undefined) throw firstReadFailure
  if (list.length === 0 && !environment) return false
  if (options.signal?.aborted) return false
  await onImport(list, environment)
  return true
}

/** The problem of an environment file that holds no list of values. */
export const NOT_AN_ENVIRONMENT = 'Not a Postman environment: no list of values'

