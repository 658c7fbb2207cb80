// Reads an OpenAPI 3 document (JSON or YAML text) into one collection per tag
// with a request per operation. Pure: no store, no state.
//
// Example bodies are generated from schemas with a node budget per body, so a
// deep or wide schema cannot freeze the import or grow a body past about a
// megabyte; only pathological schemas come out cut short.
import type { AuthConfig, KeyValueRow } from '../../shell/data/types'
import type { ImportedCollection, ImportedRequest } from '../../shell/lib/collection-types'
import { asText, indentedJson, isObject, nameOr, type JsonObject } from './text'
import { parseYaml } from './yaml'
import { errorTextOr } from '../../shell/lib/error-text'

export interface OpenApiResult {
  collections: ImportedCollection[]
  errors: string[]
}

/** Stands in for the server of a document that names none. */
export const PLACEHOLDER_BASE_URL = 'https://api.example.com'
/** Schema nodes one generated body may hold. */
export const SAMPLE_NODE_BUDGET = 10_000
const MAX_SAMPLE_DEPTH = 8
const MAX_REF_HOPS = 11

const METHODS = new Set(['get', 'post', 'put', 'patch', 'delete', 'head', 'options'])
const RESERVED_HEADERS = new Set(['accept', 'content-type', 'authorization'])

const STRING_FORMATS: Record<string, string> = {
  'date-time': '2024-01-01T00:00:00Z',
  date: '2024-01-01',
  email: 'user@example.com',
  uri: 'https://example.com',
  url: 'https://example.com',
  uuid: '550e8400-e29b-41d4-a716-446655440000',
}

/** Converts an OpenAPI 3 document; errors beside collections are warnings about skipped operations. */
export function convertOpenApiSpec(text: string): OpenApiResult {
  const trimmed = text.trim()
  let doc: unknown
  try {
    doc = trimmed.startsWith('{') ? JSON.parse(trimmed) : parseYaml(trimmed)
  } catch (err) {
    return { collections: [], errors: [`Failed to parse spec: ${errorTextOr(err, 'parse error')}`] }
  }
  return convertOpenApiDocument(doc)
}

/** Converts a document already parsed from its text, as `convertOpenApiSpec` converts the text. */
export function convertOpenApiDocument(doc: unknown): OpenApiResult {
  if (!isObject(doc) || doc.openapi === undefined || doc.openapi === null) {
    return {
      collections: [],
      errors: ["Not a valid OpenAPI spec: missing 'openapi' version field. Swagger 2.0 is not supported — convert to OpenAPI 3.x first."],
    }
  }
  // YAML reads an unquoted 3.1 as a number.
  const version = asText(doc.openapi)
  if (version.split('.')[0] !== '3') {
    return { collections: [], errors: [`Unsupported OpenAPI version: ${version}. Only 3.x is supported.`] }
  }
  return new Converter(doc).run()
}

/** Follows a reference that begins with "#/" through the document; anything else gives undefined. */
export function resolveLocalRef(doc: unknown, ref: unknown): unknown {
  if (typeof ref !== 'string' || !ref.startsWith('#/')) return undefined
  let node: unknown = doc
  for (const segment of ref.slice(2).split('/')) {
    if (typeof node !== 'object' || node === null) return undefined
    if (!Object.prototype.hasOwnProperty.call(node, segment)) return undefined
    node = (node as JsonObject)[segment]
  }
  return node
}

/** Joins a server address and a path with exactly one slash between them where both bring one. */
export function joinUrl(base: string, path: string): string {
  if (base.endsWith('/') && path.startsWith('/')) return base + path.slice(1)
  return base + path
}

class Converter {
  // Where each reference leads: a large document names the same few
  // schemas from thousands of places, and nothing changes the document
  // while it is converted.
  private readonly resolved = new Map<unknown, unknown>()

  constructor(private readonly doc: JsonObject) {}

  private resolve(ref: unknown): unknown {
    if (this.resolved.has(ref)) return this.resolved.get(ref)
    const node = resolveLocalRef(this.doc, ref)
    if (typeof ref === 'string') this.resolved.set(ref, node)
    return node
  }

  run(): OpenApiResult {
    const errors: string[] = []
    const groups = new Map<string, ImportedRequest[]>()
    const base = this.baseUrl()
    const paths = isObject(this.doc.paths) ? this.doc.paths : {}
    for (const [path, item] of Object.entries(paths)) {
      if (!isObject(item)) continue
      for (const [key, op] of Object.entries(item)) {
        if (!METHODS.has(key) || !isObject(op)) continue
        const method = key.toUpperCase()
        try {
          const request = this.operation(base, path, item, method, op)
          const tag = Array.isArray(op.tags) ? nameOr(op.tags[0], 'Default') : 'Default'
          const list = groups.get(tag)
          if (list) list.push(request)
          else groups.set(tag, [request])
        } catch (err) {
          errors.push(`Failed to parse ${method} ${path}: ${errorTextOr(err, 'Unknown error')}`)
        }
      }
    }
    const collections = [...groups.entries()]
      .sort(([a], [b]) => a.localeCompare(b))
      .map(([name, requests]) => ({ name, requests }))
    if (collections.length === 0) errors.push('No paths/operations found in the spec')
    return { collections, errors }
  }

  private ref(v: unknown): unknown {
    return isObject(v) && v.$ref !== undefined ? this.resolve(v.$ref) : v
  }

  private baseUrl(): string {
    const servers = this.doc.servers
    if (!Array.isArray(servers) || servers.length === 0) return PLACEHOLDER_BASE_URL
    const server = isObject(servers[0]) ? servers[0] : {}
    let url = asText(server.url)
    if (isObject(server.variables)) {
      for (const [name, variable] of Object.entries(server.variables)) {
        const v = isObject(variable) ? variable : {}
        const value = v.default !== undefined ? v.default : Array.isArray(v.enum) && v.enum.length > 0 ? v.enum[0] : name
        url = url.replace(`{${name}}`, asText(value))
      }
    }
    return url
  }

  private operation(base: string, path: string, item: JsonObject, method: string, op: JsonObject): ImportedRequest {
    const declared = [...(Array.isArray(item.parameters) ? item.parameters : []), ...(Array.isArray(op.parameters) ? op.parameters : [])]
    const parameters = declared.map((p) => this.ref(p)).filter(isObject)
    const params: KeyValueRow[] = []
    const headers: KeyValueRow[] = []
    let filledPath = path
    for (const p of parameters) {
      if (p.in === 'query' || (p.in === 'header' && !RESERVED_HEADERS.has(asText(p.name).toLowerCase()))) {
        const value = p.example !== undefined ? asText(p.example) : this.parameterSample(p.schema)
        const row = { key: asText(p.name), value, enabled: p.required === true }
        if (p.in === 'query') params.push(row)
        else headers.push(row)
      } else if (p.in === 'path') {
        const name = asText(p.name)
        const value = p.example !== undefined ? asText(p.example) : `{{${name || 'param'}}}`
        filledPath = filledPath.replace(`{${name}}`, value)
      }
    }
    const { body, bodyType, contentType } = this.body(op.requestBody)
    if (contentType) headers.push({ key: 'Content-Type', value: contentType, enabled: true })
    if (bodyType === 'json' && !headers.some((h) => h.key.toLowerCase() === 'content-type')) {
      headers.push({ key: 'Content-Type', value: 'application/json', enabled: true })
    }
    const name = nameOr(op.summary, nameOr(op.operationId, `${method} ${path}`))
    return {
      name,
      method,
      url: joinUrl(base, filledPath),
      headers,
      params,
      body,
      bodyType,
      auth: this.auth(op.security !== undefined ? op.security : this.doc.security),
    }
  }

  private body(requestBody: unknown): { body: string; bodyType: string; contentType?: string } {
    const rb = this.ref(requestBody)
    if (!isObject(rb) || !isObject(rb.content)) return { body: '', bodyType: 'none' }
    const content = rb.content
    const types = Object.keys(content)
    if (types.length === 0) throw new Error('The request body names no media type')
    const json = content['application/json']
    if (json !== undefined) {
      const entry = isObject(json) ? json : {}
      let value: unknown = entry.example
      if (value === undefined && isObject(entry.examples)) {
        const first = Object.values(entry.examples)[0]
        if (isObject(first)) value = first.value
      }
      if (value === undefined) value = this.sample(entry.schema)
      return { body: value === undefined ? '' : indentedJson(value), bodyType: 'json' }
    }
    const form = content['application/x-www-form-urlencoded']
    if (form !== undefined) return { body: this.formRows(form, false), bodyType: 'x-www-form-urlencoded' }
    const multipart = content['multipart/form-data']
    if (multipart !== undefined) return { body: this.formRows(multipart, true), bodyType: 'form-data' }
    const mediaType = types[0]
    const entry = isObject(content[mediaType]) ? (content[mediaType] as JsonObject) : {}
    const example = entry.example
    const body = example === undefined ? '' : typeof example === 'string' ? example : indentedJson(example)
    return { body, bodyType: 'raw', contentType: mediaType }
  }

  private formRows(entry: unknown, withType: boolean): string {
    const sample = this.sample(isObject(entry) ? entry.schema : undefined)
    if (!isObject(sample)) return ''
    const rows = Object.entries(sample).map(([key, v]) =>
      withType ? { key, value: asText(v), enabled: true, type: 'text' } : { key, value: asText(v), enabled: true },
    )
    return indentedJson(rows)
  }

  private auth(security: unknown): AuthConfig {
    if (!Array.isArray(security) || security.length === 0 || !isObject(security[0])) return { type: 'none' }
    const schemeName = Object.keys(security[0])[0]
    if (schemeName === undefined) return { type: 'none' }
    const components = isObject(this.doc.components) ? this.doc.components : {}
    const schemes = isObject(components.securitySchemes) ? components.securitySchemes : {}
    const scheme = Object.prototype.hasOwnProperty.call(schemes, schemeName) ? schemes[schemeName] : undefined
    if (!isObject(scheme)) return { type: 'none' }
    if (scheme.type === 'http') {
      // HTTP authentication scheme names are case-insensitive.
      const kind = asText(scheme.scheme).toLowerCase()
      if (kind === 'bearer') return { type: 'bearer', bearer: { token: '{{token}}' } }
      if (kind === 'basic') return { type: 'basic', basic: { username: '', password: '' } }
      return { type: 'none' }
    }
    if (scheme.type === 'apiKey') {
      return {
        type: 'api-key',
        apiKey: { key: nameOr(scheme.name, 'X-API-Key'), value: '{{apiKey}}', addTo: scheme.in === 'query' ? 'query' : 'header' },
      }
    }
    return { type: 'none' }
  }

  private follow(schema: unknown): unknown {
    let s = schema
    for (let hops = 0; hops < MAX_REF_HOPS && isObject(s) && s.$ref !== undefined; hops++) {
      s = this.resolve(s.$ref)
    }
    return s
  }

  /** An example value for a schema, or undefined when it gives none. */
  sample(schema: unknown): unknown {
    return this.sampleAt(schema, 0, { left: SAMPLE_NODE_BUDGET })
  }

  private sampleAt(schema: unknown, depth: number, budget: { left: number }): unknown {
    if (depth > MAX_SAMPLE_DEPTH || schema === undefined || schema === null) return undefined
    if (budget.left <= 0) return undefined
    budget.left--
    const s = this.follow(schema)
    if (!isObject(s)) return undefined
    if ('example' in s) return s.example
    if (s.default !== undefined) return s.default
    if (Array.isArray(s.allOf)) {
      const merged: JsonObject = {}
      for (const member of s.allOf) {
        const part = this.sampleAt(member, depth + 1, budget)
        if (isObject(part)) Object.assign(merged, part)
      }
      return Object.keys(merged).length > 0 ? merged : undefined
    }
    if (Array.isArray(s.oneOf) && s.oneOf.length > 0) return this.sampleAt(s.oneOf[0], depth + 1, budget)
    if (Array.isArray(s.anyOf) && s.anyOf.length > 0) return this.sampleAt(s.anyOf[0], depth + 1, budget)
    if (Array.isArray(s.enum) && s.enum.length > 0) return s.enum[0]
    switch (s.type) {
      case 'string':
        return STRING_FORMATS[asText(s.format)] ?? 'string'
      case 'integer':
      case 'number':
        return 0
      case 'boolean':
        return true
      case 'array': {
        const item = this.sampleAt(s.items, depth + 1, budget)
        return item === undefined ? [] : [item]
      }
      case 'object':
        return isObject(s.properties) ? this.properties(s.properties, depth, budget) : {}
      default: {
        if (!isObject(s.properties)) return undefined
        const out = this.properties(s.properties, depth, budget)
        return Object.keys(out).length > 0 ? out : undefined
      }
    }
  }

  private properties(props: JsonObject, depth: number, budget: { left: number }): JsonObject {
    const out: JsonObject = {}
    // By its keys: the pairs `Object.entries` makes cost more than the walk.
    const keys = Object.keys(props)
    for (let i = 0; i < keys.length; i++) {
      const v = this.sampleAt(props[keys[i]], depth + 1, budget)
      if (v !== undefined) out[keys[i]] = v
    }
    return out
  }

  parameterSample(schema: unknown): string {
    const s = this.follow(schema)
    if (!isObject(s)) return ''
    if (s.example !== undefined) return asText(s.example)
    if (s.default !== undefined) return asText(s.default)
    if (Array.isArray(s.enum) && s.enum.length > 0) return asText(s.enum[0])
    if (s.type === 'integer' || s.type === 'number') return '0'
    if (s.type === 'boolean') return 'true'
    return ''
  }
}

/** `sampleFromSchema` of a schema within a document, for callers outside the converter. */
export function sampleFromSchema(doc: JsonObject, schema: unknown): unknown {
  return new Converter(doc).sample(schema)
}

/** `parameterSample` of a parameter's schema within a document. */
export function parameterSample(doc: JsonObject, schema: unknown): string {
  return new Converter(doc).parameterSample(schema)
}
