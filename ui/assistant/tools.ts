// The assistant's eight local tools: their definitions as the provider
// receives them, and their answers from the records the data store holds
// (the active workspace's collections, requests and environments). The only
// actions they take are selecting a request or collection and opening a
// request in a tab.
//
// A result has two readers. The panel shows its data (only types, names
// and counts of anything secret); the model gets `resultForModel`, in
// which credentials and secret-looking values are masked, because the
// model's provider is a third party.
import type { Collection, SavedRequest } from '../shell/data/types'
import { parseRows } from '../shell/lib/rows'
import { requestFields } from '../shell/lib/request-fields'
import { useDataStore } from '../shell/stores/data-store'
import { useTabStore } from '../shell/stores/tab-store'
import type { ToolDefinition } from './provider'

export type ToolDisplayType = 'requests' | 'collections' | 'environments' | 'navigation' | 'request_detail' | 'text'

export interface ToolResult {
  displayType: ToolDisplayType
  data: unknown
  textSummary: string
}

export type ToolInput = Record<string, unknown>

const stringProperty = (description: string) => ({ type: 'string' as const, description })

export const assistantTools: readonly ToolDefinition[] = [
  {
    name: 'search_requests',
    description:
      'Search across all saved API requests by name, URL, or HTTP method. Returns matching requests with their method, name, URL, and parent collection.',
    input_schema: {
      type: 'object',
      properties: {
        query: stringProperty('Search term to match against request names and URLs'),
        method: {
          ...stringProperty('Optional HTTP method filter (GET, POST, PUT, PATCH, DELETE)'),
          enum: ['GET', 'POST', 'PUT', 'PATCH', 'DELETE', 'HEAD', 'OPTIONS'],
        },
      },
      required: ['query'],
    },
  },
  {
    name: 'search_collections',
    description: 'Search collections (folders) by name. Returns matching collections with their request count.',
    input_schema: {
      type: 'object',
      properties: { query: stringProperty('Search term to match against collection names') },
      required: ['query'],
    },
  },
  {
    name: 'search_environments',
    description:
      'Search environment variables across all environments. Returns matching variables with their environment name.',
    input_schema: {
      type: 'object',
      properties: { query: stringProperty('Search term to match against variable keys or values') },
      required: ['query'],
    },
  },
  {
    name: 'get_request_details',
    description: 'Get full details of a specific request including headers, body, auth config, and parameters.',
    input_schema: {
      type: 'object',
      properties: { request_id: stringProperty('The ID of the request to get details for') },
      required: ['request_id'],
    },
  },
  {
    name: 'get_collection_contents',
    description: 'Get all requests inside a collection, including nested sub-collections.',
    input_schema: {
      type: 'object',
      properties: { collection_id: stringProperty('The ID of the collection to list contents for') },
      required: ['collection_id'],
    },
  },
  {
    name: 'navigate_to_request',
    description:
      'Open a specific request in a new tab in the app. Use this when the user wants to view or edit a request. The request will open immediately.',
    input_schema: {
      type: 'object',
      properties: { request_id: stringProperty('The ID of the request to open') },
      required: ['request_id'],
    },
  },
  {
    name: 'navigate_to_collection',
    description: 'Select and highlight a collection in the sidebar. Use this when the user wants to browse a collection.',
    input_schema: {
      type: 'object',
      properties: { collection_id: stringProperty('The ID of the collection to navigate to') },
      required: ['collection_id'],
    },
  },
  {
    name: 'search_request_bodies',
    description: 'Search across all saved request bodies for specific content (JSON fields, API paths, etc.).',
    input_schema: {
      type: 'object',
      properties: { query: stringProperty('Search term to match within request body content') },
      required: ['query'],
    },
  },
]

const REQUEST_LIMIT = 25
const VARIABLE_LIMIT = 30
const BODY_LIMIT = 20
const BODY_PREVIEW = 200

/** An input value as text: absent is empty, anything else its string form. */
function textInput(input: ToolInput | undefined, key: string): string {
  const value = input?.[key]
  if (value === undefined || value === null) return ''
  return typeof value === 'string' ? value : String(value)
}

function contains(field: string, query: string): boolean {
  return query === '' || field.toLowerCase().includes(query.toLowerCase())
}

const plural = (n: number) => (n === 1 ? '' : 's')

/** `{ collectionName }` when the request's collection is in the store, else nothing. */
function collectionName(collections: readonly Collection[], id: string | null): { collectionName?: string } {
  const name = id === null ? undefined : collections.find((c) => c.id === id)?.name
  return name === undefined ? {} : { collectionName: name }
}

function requestCount(requests: readonly SavedRequest[], collectionId: string): number {
  let n = 0
  for (const r of requests) if (r.collectionId === collectionId) n++
  return n
}

function notFound(text: string): ToolResult {
  return { displayType: 'text', data: null, textSummary: text }
}

/** Answers one tool call from the data store as it is now. */
export function runAssistantTool(name: string, input: ToolInput): ToolResult {
  const store = useDataStore.getState()
  const { requests, collections, environments } = store
  const listed = (r: SavedRequest) => ({
    requestId: r.id,
    name: r.name,
    method: r.method,
    url: r.url,
    ...collectionName(collections, r.collectionId),
  })

  switch (name) {
    case 'search_requests': {
      const query = textInput(input, 'query')
      const method = textInput(input, 'method')
      let found = requests.filter((r) => contains(r.name, query) || contains(r.url, query))
      if (method !== '') found = found.filter((r) => r.method.toUpperCase() === method.toUpperCase())
      const n = found.length
      if (n === 0) return { displayType: 'requests', data: [], textSummary: `No requests found matching "${query}".` }
      return {
        displayType: 'requests',
        data: found.slice(0, REQUEST_LIMIT).map(listed),
        textSummary: `Found ${n} request${plural(n)} matching "${query}".${n > REQUEST_LIMIT ? ` Showing first ${REQUEST_LIMIT}.` : ''}`,
      }
    }
    case 'search_collections': {
      const query = textInput(input, 'query')
      const found = collections.filter((c) => contains(c.name, query))
      const n = found.length
      const data = found.map((c) => ({ id: c.id, name: c.name, requestCount: requestCount(requests, c.id) }))
      if (n === 0) return { displayType: 'collections', data, textSummary: `No collections found matching "${query}".` }
      return { displayType: 'collections', data, textSummary: `Found ${n} collection${plural(n)}.` }
    }
    case 'search_environments': {
      const query = textInput(input, 'query')
      const found: Array<{ environmentName: string; environmentId: string; key: string; value: string }> = []
      for (const env of environments) {
        for (const row of parseRows(env.variables)) {
          if (contains(row.key, query) || contains(row.value, query)) {
            found.push({ environmentName: env.name, environmentId: env.id, key: row.key, value: row.value })
          }
        }
      }
      const n = found.length
      const data = found.slice(0, VARIABLE_LIMIT)
      if (n === 0) {
        return { displayType: 'environments', data, textSummary: `No environment variables found matching "${query}".` }
      }
      return { displayType: 'environments', data, textSummary: `Found ${n} variable${plural(n)} across environments.` }
    }
    case 'get_request_details': {
      const id = textInput(input, 'request_id')
      const r = requests.find((x) => x.id === id)
      if (!r) return notFound(`Request not found (ID: ${id}).`)
      return {
        displayType: 'request_detail',
        data: {
          id: r.id,
          name: r.name,
          ...requestFields(r),
          ...collectionName(collections, r.collectionId),
        },
        textSummary: `${r.method} ${r.name}: ${r.url}`,
      }
    }
    case 'get_collection_contents': {
      const id = textInput(input, 'collection_id')
      const c = collections.find((x) => x.id === id)
      if (!c) return notFound(`Collection not found (ID: ${id}).`)
      const inside = requests
        .filter((r) => r.collectionId === c.id)
        .map((r) => ({ requestId: r.id, name: r.name, method: r.method, url: r.url }))
      const children = collections
        .filter((x) => x.parentId === c.id)
        .map((x) => ({ id: x.id, name: x.name, requestCount: requestCount(requests, x.id) }))
      return {
        displayType: 'collections',
        data: { requests: inside, childCollections: children, name: c.name },
        textSummary: `${c.name}: ${inside.length} requests, ${children.length} sub-collections.`,
      }
    }
    case 'navigate_to_request': {
      const id = textInput(input, 'request_id')
      const r = requests.find((x) => x.id === id)
      if (!r) return notFound(`Request not found (ID: ${id}).`)
      store.selectRequest(r.id)
      useTabStore.getState().openTab(r.id, r.name)
      return {
        displayType: 'navigation',
        data: { targetType: 'request', targetId: r.id, label: `${r.method} ${r.name}`, url: r.url },
        textSummary: `Opened "${r.name}" in a new tab.`,
      }
    }
    case 'navigate_to_collection': {
      const id = textInput(input, 'collection_id')
      const c = collections.find((x) => x.id === id)
      if (!c) return notFound(`Collection not found (ID: ${id}).`)
      store.selectCollection(c.id)
      return {
        displayType: 'navigation',
        data: { targetType: 'collection', targetId: c.id, label: c.name },
        textSummary: `Navigated to collection "${c.name}".`,
      }
    }
    case 'search_request_bodies': {
      const query = textInput(input, 'query')
      const found = requests.filter((r) => r.body !== '' && contains(r.body, query))
      const n = found.length
      const data = found.slice(0, BODY_LIMIT).map((r) => ({ ...listed(r), bodyPreview: r.body.slice(0, BODY_PREVIEW) }))
      if (n === 0) return { displayType: 'requests', data, textSummary: `No request bodies contain "${query}".` }
      return { displayType: 'requests', data, textSummary: `Found ${n} request${plural(n)} with matching body content.` }
    }
    default:
      return notFound(`Unknown tool: ${name}`)
  }
}

/**
 * The progress line of a call. Before its input is known (`input`
 * undefined) the search tools leave out what they search for.
 */
export function toolProgressText(name: string, input?: ToolInput): string {
  const { requests, collections, environments } = useDataStore.getState()
  const target = (key: string) => (input === undefined ? '' : ` for "${textInput(input, key)}"`)
  switch (name) {
    case 'search_requests':
      return `Searching ${requests.length} requests${target('query')}...`
    case 'search_collections':
      return `Searching ${collections.length} collections${target('query')}...`
    case 'search_environments':
      return `Checking ${environments.length} environments${target('query')}...`
    case 'get_request_details':
      return 'Loading request details...'
    case 'get_collection_contents':
      return 'Loading collection contents...'
    case 'navigate_to_request':
      return 'Opening request...'
    case 'navigate_to_collection':
      return 'Navigating to collection...'
    case 'search_request_bodies':
      return `Searching ${requests.length} request bodies${target('query')}...`
    default:
      return 'Processing...'
  }
}

// ---- What the model receives ----

export const MASK = '••••••••'

// Names of variables whose values are taken to be secrets.
const SECRET_VARIABLE = /token|key|secret|password|auth|cookie|session/i
// Headers that carry credentials: the standard ones, and the API-key and
// token headers that services invent.
const SECRET_HEADER = /^(authorization|proxy-authorization|cookie|set-cookie)$|api[-_]?key|token|secret|session/i

const mask = (value: string) => (value === '' ? value : MASK)

function maskRows(rows: unknown, secret: RegExp): unknown {
  if (!Array.isArray(rows)) return rows
  return rows.map((row: { key?: unknown; value?: unknown }) =>
    typeof row?.key === 'string' && typeof row.value === 'string' && secret.test(row.key)
      ? { ...row, value: mask(row.value) }
      : row,
  )
}

function maskAuth(auth: unknown): unknown {
  if (typeof auth !== 'object' || auth === null) return auth
  const a = { ...(auth as Record<string, { [k: string]: string } | string | undefined>) } as {
    [k: string]: unknown
    bearer?: { token: string }
    basic?: { username: string; password: string }
    apiKey?: { key: string; value: string; addTo?: string }
  }
  if (a.bearer) a.bearer = { ...a.bearer, token: mask(a.bearer.token) }
  if (a.basic) a.basic = { ...a.basic, password: mask(a.basic.password) }
  if (a.apiKey) a.apiKey = { ...a.apiKey, value: mask(a.apiKey.value) }
  return a
}

function maskedData(result: ToolResult): unknown {
  const data = result.data
  if (result.displayType === 'request_detail' && data && typeof data === 'object') {
    const d = data as Record<string, unknown>
    const auth = d.auth as { apiKey?: { key?: string; addTo?: string } } | undefined
    // An API key sent in the query is a parameter row of that name.
    const queryKey = auth?.apiKey?.addTo === 'query' ? auth.apiKey.key : undefined
    const params = Array.isArray(d.params)
      ? (maskRows(d.params, SECRET_HEADER) as Array<{ key: string; value: string }>).map((p) =>
          queryKey && p.key === queryKey ? { ...p, value: mask(p.value) } : p,
        )
      : d.params
    return { ...d, headers: maskRows(d.headers, SECRET_HEADER), params, auth: maskAuth(d.auth) }
  }
  if (result.displayType === 'environments' && Array.isArray(data)) return maskRows(data, SECRET_VARIABLE)
  return data
}

/** The content of a tool result as the model gets it: the summary, a line feed, the data as JSON with secrets masked. */
export function resultForModel(result: ToolResult): string {
  return `${result.textSummary}\n${JSON.stringify(maskedData(result) ?? null)}`
}
