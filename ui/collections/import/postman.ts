// Reads Postman collections (format v2.0 and v2.1) and environments into the
// program's import shapes. Pure: no store, no state. Scripts, descriptions
// and saved example responses are not read.
import type { AuthConfig, KeyValueRow } from '../../shell/data/types'
import type { ImportedCollection, ImportedEnvironment, ImportedRequest } from '../../shell/lib/collection-types'
import { asText, indentedJson, isObject, nameOr, type JsonObject } from './text'
import { errorTextOr } from '../../shell/lib/error-text'

export interface PostmanResult {
  collections: ImportedCollection[]
  environment?: ImportedEnvironment
  errors: string[]
}

const LOOSE_REQUESTS = 'Requests'

/** Converts a Postman collection's JSON text; see `PostmanResult` for how errors and warnings are told apart. */
export function convertPostmanCollection(text: string): PostmanResult {
  let doc: unknown
  try {
    doc = JSON.parse(text)
  } catch (err) {
    return { collections: [], errors: [`Invalid JSON: ${errorTextOr(err, 'parse error')}`] }
  }
  return convertPostmanDocument(doc)
}

/**
 * Converts a collection already parsed from JSON text, as
 * `convertPostmanCollection` converts its text (a value that JSON text
 * gives reads the same after writing and parsing it again).
 */
export function convertPostmanDocument(doc: unknown): PostmanResult {
  if (!isObject(doc) || (!('info' in doc) && !('item' in doc))) {
    return { collections: [], errors: ["Not a valid Postman Collection: missing 'info' and 'item' fields"] }
  }
  const name = nameOr(isObject(doc.info) ? doc.info.name : undefined, 'Imported Collection')
  const errors: string[] = []
  const items = Array.isArray(doc.item) ? doc.item : []
  if (listUnderItems(doc)) errors.push(ITEMS_NOT_ITEM)
  let collections = convertItems(items, presentAuth(doc.auth), errors)
  if (collections.length === 1 && collections[0].name === LOOSE_REQUESTS) {
    collections = [{ ...collections[0], name }]
  } else if (collections.length === 0) {
    collections = [{ name, requests: [], subCollections: [] }]
  }
  const result: PostmanResult = { collections, errors }
  if (Array.isArray(doc.variable) && doc.variable.length > 0) {
    result.environment = {
      name: `${name} Variables`,
      variables: doc.variable.filter(isObject).map((v) => ({ key: asText(v.key), value: asText(v.value), enabled: !v.disabled })),
    }
  }
  return result
}

/**
 * Reads a Postman environment file's JSON text: an object with a `values`
 * list, named by its `name` (or "Imported Environment"). Anything else is
 * not an environment and gives null.
 */
export function convertPostmanEnvironment(text: string): ImportedEnvironment | null {
  let doc: unknown
  try {
    doc = JSON.parse(text)
  } catch {
    return null
  }
  if (!isObject(doc) || !Array.isArray(doc.values)) return null
  return {
    name: nameOr(doc.name, 'Imported Environment'),
    variables: doc.values.filter(isObject).map((v) => ({ key: asText(v.key), value: asText(v.value), enabled: v.enabled !== false })),
  }
}

// "auth": null is written by some exporters for "not set" and must not stop
// inheritance the way an explicit "noauth" does.
function presentAuth(auth: unknown): unknown {
  return auth === null ? undefined : auth
}

// Some hand-written and generated documents name the list `items`; the
// format reads only `item`, and saying so beats importing an empty
// collection without a word.
const ITEMS_NOT_ITEM = "Nothing was read from the list named 'items': the collection format names it 'item'"

function listUnderItems(o: JsonObject): boolean {
  return !Array.isArray(o.item) && Array.isArray(o.items) && o.items.length > 0
}

function isFolder(item: JsonObject): boolean {
  return Array.isArray(item.item) && item.item.length > 0
}

function hasRequest(item: JsonObject): boolean {
  return item.request !== undefined && item.request !== null
}

function failure(name: unknown, err: unknown): string {
  return `Failed to parse "${nameOr(name, 'unknown')}": ${errorTextOr(err, 'Unknown error parsing item')}`
}

function convertItems(items: unknown[], inherited: unknown, errors: string[]): ImportedCollection[] {
  const loose: ImportedRequest[] = []
  const folders: ImportedCollection[] = []
  for (const item of items) {
    if (!isObject(item)) continue
    try {
      if (isFolder(item)) folders.push(convertFolder(item, inherited, errors))
      else if (hasRequest(item)) loose.push(convertRequest(item, inherited))
      else if (listUnderItems(item)) errors.push(`"${nameOr(item.name, 'Unnamed Folder')}": ${ITEMS_NOT_ITEM}`)
    } catch (err) {
      errors.push(failure(item.name, err))
    }
  }
  const out: ImportedCollection[] = []
  if (loose.length > 0) out.push({ name: LOOSE_REQUESTS, requests: loose, subCollections: [] })
  return out.concat(folders)
}

// A failing request throws out of here and drops the whole folder; a nested
// folder goes through `convertItems`, which catches its own failure.
function convertFolder(folder: JsonObject, inherited: unknown, errors: string[]): ImportedCollection {
  const own = presentAuth(folder.auth)
  const auth = own !== undefined ? own : inherited
  const requests: ImportedRequest[] = []
  const subCollections: ImportedCollection[] = []
  for (const child of folder.item as unknown[]) {
    if (!isObject(child)) continue
    if (isFolder(child)) subCollections.push(...convertItems([child], auth, errors))
    else if (hasRequest(child)) requests.push(convertRequest(child, auth))
    else if (listUnderItems(child)) errors.push(`"${nameOr(child.name, 'Unnamed Folder')}": ${ITEMS_NOT_ITEM}`)
  }
  return { name: nameOr(folder.name, 'Unnamed Folder'), requests, subCollections }
}

function rowsOf(list: unknown): KeyValueRow[] {
  if (!Array.isArray(list)) return []
  return list.filter(isObject).map((e) => ({ key: asText(e.key), value: asText(e.value), enabled: !e.disabled }))
}

function convertRequest(item: JsonObject, inherited: unknown): ImportedRequest {
  // The format also allows a request given only as its URL text.
  const request: JsonObject = typeof item.request === 'string' ? { url: item.request } : (item.request as JsonObject)
  if (!isObject(request)) throw new Error('The request is not an object')
  const method = typeof request.method === 'string' && request.method !== '' ? request.method.toUpperCase() : 'GET'
  let url = urlText(request.url)
  const params = isObject(request.url) ? rowsOf(request.url.query) : queryOfText(url)
  if (params.length > 0) {
    const q = url.indexOf('?')
    if (q >= 0) url = url.slice(0, q)
  }
  const own = presentAuth(request.auth)
  return {
    name: nameOr(item.name, 'Unnamed Request'),
    method,
    url,
    headers: rowsOf(request.header),
    params,
    ...bodyOf(request.body),
    auth: authOf(own !== undefined ? own : inherited),
  }
}

function urlText(url: unknown): string {
  if (typeof url === 'string') return url
  if (!isObject(url)) return ''
  if (url.raw !== undefined && url.raw !== null) return asText(url.raw)
  const protocol = typeof url.protocol === 'string' && url.protocol !== '' ? url.protocol : 'https'
  const host = Array.isArray(url.host) ? url.host.map(asText).join('.') : asText(url.host)
  const port = url.port !== undefined && url.port !== null && url.port !== '' ? `:${asText(url.port)}` : ''
  const path = Array.isArray(url.path) ? '/' + url.path.map(segment).join('/') : url.path !== undefined ? '/' + asText(url.path) : ''
  return `${protocol}://${host}${port}${path}`
}

// A path segment may also be written as {type, value}.
function segment(s: unknown): string {
  return isObject(s) ? asText(s.value) : asText(s)
}

// Only an absolute address gives its query as parameters. An address whose
// host is still a placeholder is not one yet, even where a URL parser would
// take the braces as a host name.
function queryOfText(url: string): KeyValueRow[] {
  let parsed: URL
  try {
    parsed = new URL(url)
  } catch {
    return []
  }
  if (parsed.host.includes('{') || parsed.host.includes('%7B')) return []
  return [...parsed.searchParams].map(([key, value]) => ({ key, value, enabled: true }))
}

function bodyOf(body: unknown): { body: string; bodyType: string } {
  if (!isObject(body) || body.mode === undefined || body.mode === null || body.mode === '') return { body: '', bodyType: 'none' }
  switch (body.mode) {
    case 'raw': {
      const options = isObject(body.options) && isObject(body.options.raw) ? body.options.raw : undefined
      const language = options?.language
      const json = language === undefined || language === null || language === 'json'
      return { body: asText(body.raw), bodyType: json ? 'json' : 'raw' }
    }
    case 'formdata': {
      if (!Array.isArray(body.formdata)) return { body: '', bodyType: 'form-data' }
      const rows = body.formdata.filter(isObject).map((e) => ({
        key: asText(e.key),
        value: asText(e.value),
        enabled: !e.disabled,
        type: typeof e.type === 'string' && e.type !== '' ? e.type : 'text',
      }))
      return { body: indentedJson(rows), bodyType: 'form-data' }
    }
    case 'urlencoded': {
      if (!Array.isArray(body.urlencoded)) return { body: '', bodyType: 'x-www-form-urlencoded' }
      return { body: indentedJson(rowsOf(body.urlencoded)), bodyType: 'x-www-form-urlencoded' }
    }
    case 'graphql': {
      const g = isObject(body.graphql) ? body.graphql : {}
      const out: JsonObject = {}
      // A member written as null carries nothing: left out like an absent one.
      if (g.query !== undefined && g.query !== null) out.query = g.query
      if (g.variables !== undefined && g.variables !== null) out.variables = g.variables
      return { body: indentedJson(out), bodyType: 'graphql' }
    }
    default:
      return { body: asText(body.raw), bodyType: 'raw' }
  }
}

// v2.1 keeps an authentication's settings as a list of {key, value} under the
// member named like its type; v2.0 as an object keyed by name.
function authEntry(auth: JsonObject, type: string, key: string): string {
  const settings = auth[type]
  if (Array.isArray(settings)) {
    const entry = settings.find((e) => isObject(e) && e.key === key) as JsonObject | undefined
    return entry ? asText(entry.value) : ''
  }
  if (isObject(settings)) return asText(settings[key])
  return ''
}

function authOf(auth: unknown): AuthConfig {
  if (!isObject(auth) || typeof auth.type !== 'string') return { type: 'none' }
  switch (auth.type) {
    case 'bearer':
      return { type: 'bearer', bearer: { token: authEntry(auth, 'bearer', 'token') } }
    case 'basic':
      return { type: 'basic', basic: { username: authEntry(auth, 'basic', 'username'), password: authEntry(auth, 'basic', 'password') } }
    case 'apikey':
      return {
        type: 'api-key',
        apiKey: {
          key: authEntry(auth, 'apikey', 'key'),
          value: authEntry(auth, 'apikey', 'value'),
          addTo: authEntry(auth, 'apikey', 'in') === 'query' ? 'query' : 'header',
        },
      }
    default:
      return { type: 'none' }
  }
}
