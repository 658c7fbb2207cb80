// The assistant's eight local tools, one table of them: each tool's
// definition as the provider receives it, its handler and its progress
// line. The handlers answer from the records the data store holds
// (the active workspace's collections, requests and environments). The only
// actions they take are selecting a request or collection and opening a
// request in a tab.
//
// A result has two readers. The panel shows its data (only types, names
// and counts of anything secret); the model gets `resultForModel`, in
// which credentials and secret-looking values are masked by the one rule
// of masking.ts, because the model's provider is a third party. The
// searches match the same masked text, so that no query finds a secret.
import type { Collection, Environment, SavedRequest } from '../shell/data/types'
import { parseAuth } from '../shell/lib/auth'
import { parseRows } from '../shell/lib/rows'
import { requestFields } from '../shell/lib/request-fields'
import { useDataStore } from '../shell/stores/data-store'
import { useTabStore } from '../shell/stores/tab-store'
import { maskBody, maskShapes, maskToolData, maskUrl, maskValue, type SecretNames } from './masking'
import type { ToolDefinition } from './provider'

export type ToolDisplayType = 'requests' | 'collections' | 'environments' | 'navigation' | 'request_detail' | 'text'

export interface ToolResult {
  displayType: ToolDisplayType
  data: unknown
  textSummary: string
}

export type ToolInput = Record<string, unknown>

const stringProperty = (description: string) => ({ type: 'string' as const, description })

/** One required string property `key`. */
const oneProperty = (key: string, description: string): ToolDefinition['input_schema'] => ({
  type: 'object',
  properties: { [key]: stringProperty(description) },
  required: [key],
})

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

/** What a tool's handler reads: the store's records as they are now, and the names masking treats as secret. */
interface ToolContext {
  requests: readonly SavedRequest[]
  collections: readonly Collection[]
  environments: readonly Environment[]
  secret: SecretNames
}

/** The store's counts a progress line names. */
type ToolCounts = Pick<ToolContext, 'requests' | 'collections' | 'environments'>

/** One local tool: its definition as the provider receives it, its handler and its progress line. */
interface AssistantTool extends ToolDefinition {
  run(input: ToolInput, context: ToolContext): ToolResult
  /** The progress line; `input` is undefined until the call's input is known. */
  progress(input: ToolInput | undefined, counts: ToolCounts): string
}

/** The progress line of a search, naming its query once the input is known. */
const searching = (what: (counts: ToolCounts) => string) => (input: ToolInput | undefined, counts: ToolCounts) =>
  `${what(counts)}${input === undefined ? '' : ` for "${textInput(input, 'query')}"`}...`

const listed = (collections: readonly Collection[]) => (r: SavedRequest) => ({
  requestId: r.id,
  name: r.name,
  method: r.method,
  url: r.url,
  ...collectionName(collections, r.collectionId),
})

/** The eight tools, in the order the provider receives them. */
const TOOLS: readonly AssistantTool[] = [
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
    run(input, { requests, collections, secret }) {
      const query = textInput(input, 'query')
      const method = textInput(input, 'method')
      let found = requests.filter((r) => contains(maskShapes(r.name), query) || contains(maskUrl(r.url, secret), query))
      if (method !== '') found = found.filter((r) => r.method.toUpperCase() === method.toUpperCase())
      const n = found.length
      if (n === 0) return { displayType: 'requests', data: [], textSummary: `No requests found matching "${query}".` }
      return {
        displayType: 'requests',
        data: found.slice(0, REQUEST_LIMIT).map(listed(collections)),
        textSummary: `Found ${n} request${plural(n)} matching "${query}".${n > REQUEST_LIMIT ? ` Showing first ${REQUEST_LIMIT}.` : ''}`,
      }
    },
    progress: searching(({ requests }) => `Searching ${requests.length} requests`),
  },
  {
    name: 'search_collections',
    description: 'Search collections (folders) by name. Returns matching collections with their request count.',
    input_schema: oneProperty('query', 'Search term to match against collection names'),
    run(input, { requests, collections }) {
      const query = textInput(input, 'query')
      const found = collections.filter((c) => contains(maskShapes(c.name), query))
      const n = found.length
      const data = found.map((c) => ({ id: c.id, name: c.name, requestCount: requestCount(requests, c.id) }))
      if (n === 0) return { displayType: 'collections', data, textSummary: `No collections found matching "${query}".` }
      return { displayType: 'collections', data, textSummary: `Found ${n} collection${plural(n)}.` }
    },
    progress: searching(({ collections }) => `Searching ${collections.length} collections`),
  },
  {
    name: 'search_environments',
    description:
      'Search environment variables across all environments. Returns matching variables with their environment name.',
    input_schema: oneProperty('query', 'Search term to match against variable keys or values'),
    run(input, { environments, secret }) {
      const query = textInput(input, 'query')
      const found: Array<{ environmentName: string; environmentId: string; key: string; value: string }> = []
      for (const env of environments) {
        for (const row of parseRows(env.variables)) {
          if (contains(maskShapes(row.key), query) || contains(maskValue(row.key, row.value, secret), query)) {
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
    },
    progress: searching(({ environments }) => `Checking ${environments.length} environments`),
  },
  {
    name: 'get_request_details',
    description: 'Get full details of a specific request including headers, body, auth config, and parameters.',
    input_schema: oneProperty('request_id', 'The ID of the request to get details for'),
    run(input, { requests, collections, secret }) {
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
    },
    progress: () => 'Loading request details...',
  },
  {
    name: 'get_collection_contents',
    description: 'Get all requests inside a collection, including nested sub-collections.',
    input_schema: oneProperty('collection_id', 'The ID of the collection to list contents for'),
    run(input, { requests, collections }) {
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
    },
    progress: () => 'Loading collection contents...',
  },
  {
    name: 'navigate_to_request',
    description:
      'Open a specific request in a new tab in the app. Use this when the user wants to view or edit a request. The request will open immediately.',
    input_schema: oneProperty('request_id', 'The ID of the request to open'),
    run(input, { requests }) {
      const id = textInput(input, 'request_id')
      const r = requests.find((x) => x.id === id)
      if (!r) return notFound(`Request not found (ID: ${id}).`)
      useDataStore.getState().selectRequest(r.id)
      useTabStore.getState().openTab(r.id, r.name)
      return {
        displayType: 'navigation',
        data: { targetType: 'request', targetId: r.id, label: `${r.method} ${r.name}`, url: r.url },
        textSummary: `Opened "${r.name}" in a new tab.`,
      }
    },
    progress: () => 'Opening request...',
  },
  {
    name: 'navigate_to_collection',
    description: 'Select and highlight a collection in the sidebar. Use this when the user wants to browse a collection.',
    input_schema: oneProperty('collection_id', 'The ID of the collection to navigate to'),
    run(input, { collections }) {
      const id = textInput(input, 'collection_id')
      const c = collections.find((x) => x.id === id)
      if (!c) return notFound(`Collection not found (ID: ${id}).`)
      useDataStore.getState().selectCollection(c.id)
      return {
        displayType: 'navigation',
        data: { targetType: 'collection', targetId: c.id, label: c.name },
        textSummary: `Navigated to collection "${c.name}".`,
      }
    },
    progress: () => 'Navigating to collection...',
  },
  {
    name: 'search_request_bodies',
    description: 'Search across all saved request bodies for specific content (JSON fields, API paths, etc.).',
    input_schema: oneProperty('query', 'Search term to match within request body content'),
    run(input, { requests, collections, secret }) {
      const query = textInput(input, 'query')
      const found = requests.filter((r) => r.body !== '' && contains(maskBody(r.body, secret), query))
      const n = found.length
      const data = found.slice(0, BODY_LIMIT).map((r) => ({ ...listed(collections)(r), bodyPreview: r.body.slice(0, BODY_PREVIEW) }))
      if (n === 0) return { displayType: 'requests', data, textSummary: `No request bodies contain "${query}".` }
      return { displayType: 'requests', data, textSummary: `Found ${n} request${plural(n)} with matching body content.` }
    },
    progress: searching(({ requests }) => `Searching ${requests.length} request bodies`),
  },
]

const byName = new Map(TOOLS.map((t) => [t.name, t]))

/** The tool definitions sent with every request. */
export const assistantTools: readonly ToolDefinition[] = TOOLS.map(({ name, description, input_schema }) => ({
  name,
  description,
  input_schema,
}))

/** Answers one tool call from the data store as it is now. */
export function runAssistantTool(name: string, input: ToolInput): ToolResult {
  const tool = byName.get(name)
  if (!tool) return notFound(`Unknown tool: ${name}`)
  const { requests, collections, environments } = useDataStore.getState()
  return tool.run(input, { requests, collections, environments, secret: secretNamesInStore() })
}

/**
 * The progress line of a call. Before its input is known (`input`
 * undefined) the search tools leave out what they search for.
 */
export function toolProgressText(name: string, input?: ToolInput): string {
  const tool = byName.get(name)
  return tool ? tool.progress(input, useDataStore.getState()) : 'Processing...'
}

// ---- What the model receives ----

export { MASK } from './masking'

/** The content of a tool result as the model gets it: the summary, a line feed, the data as JSON with secrets masked. */
export function resultForModel(result: ToolResult): string {
  return `${maskShapes(result.textSummary)}\n${JSON.stringify(maskToolData(result.data, secretNamesInStore()) ?? null)}`
}
