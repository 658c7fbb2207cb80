// The assistant's eight local tools: their definitions as the provider
// receives them, and their answers from the records the data store holds
// (the active workspace's collections, requests and environments). The only
// actions they take are selecting a request or collection and opening a
// request in a tab.
//
// A result has two readers. The panel shows its data (only types, names
// and counts of anything secret); the model gets `resultForModel`, in
// which credentials and secret-looking values are masked by the one rule
// of masking.ts, because the model's provider is a third party. The
// searches match the same masked text, so that no query finds a secret.
import type { Collection, SavedRequest } from '../shell/data/types'
import { parseAuth } from '../shell/lib/auth'
import { parseRows } from '../shell/lib/rows'
import { requestFields } from '../shell/lib/request-fields'
import { useDataStore } from '../shell/stores/data-store'
import { useTabStore } from '../shell/stores/tab-store'
import { maskBody, maskToolData, maskUrl, maskValue, type SecretNames } from './masking'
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

/** The names the user's own API-key authentication (requests and collections) sends a key under in the query. */
function secretNamesInStore(): SecretNames {
  const { requests, collections } = useDataStore.getState()
  const names = new Set<string>()
  for (const record of [...requests, ...collections]) {
    const { apiKey } = parseAuth(record.auth)
    if (apiKey?.addTo === 'query' && apiKey.key) names.add(apiKey.key.toLowerCase())
  }
  return names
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

  const secret = secretNamesInStore()

  switch (name) {
    case 'search_requests': {
      const query = textInput(input, 'query')
      const method = textInput(input, 'method')
      let found = requests.filter((r) => contains(r.name, query) || contains(maskUrl(r.url, secret), query))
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
          if (contains(row.key, query) || contains(maskValue(row.key, row.value, secret), query)) {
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
        textSummary: `${r.method} ${r.name}: ${maskUrl(r.url, secret)}`,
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
      const found = requests.filter((r) => r.body !== '' && contains(maskBody(r.body, secret), query))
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

export { MASK } from './masking'

/** The content of a tool result as the model gets it: the summary, a line feed, the data as JSON with secrets masked. */
export function resultForModel(result: ToolResult): string {
  return `${result.textSummary}\n${JSON.stringify(maskToolData(result.data, secretNamesInStore()) ?? null)}`
}
