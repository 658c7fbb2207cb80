// Whole public documents, read where they are published beside the
// checkout (../shared/fixtures from the repository root): every operation and
// every request they hold must come out as a request.
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { load } from 'js-yaml'
import type { ImportedCollection } from '../../shell/lib/collection-types'
import { convertOpenApiSpec } from './openapi'
import { convertPostmanCollection } from './postman'

const FIXTURES = resolve(__dirname, '../../../../shared/fixtures')

function filesUnder(dir: string, pattern: RegExp): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name)
    if (statSync(path).isDirectory()) return filesUnder(path, pattern)
    return pattern.test(name) ? [path] : []
  })
}

function allRequests(collections: ImportedCollection[]): ImportedCollection['requests'] {
  return collections.flatMap((c) => [...c.requests, ...allRequests(c.subCollections ?? [])])
}

const METHODS = ['get', 'post', 'put', 'patch', 'delete', 'head', 'options']
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v)

/** The operations of a document, counted without the converter. */
function operationsOf(doc: Record<string, unknown>): string[] {
  if (!isObject(doc.paths)) return []
  return Object.entries(doc.paths).flatMap(([path, item]) =>
    isObject(item) ? Object.keys(item).filter((k) => METHODS.includes(k) && isObject(item[k])).map((k) => `${k.toUpperCase()} ${path}`) : [],
  )
}

const openApiFiles = filesUnder(join(FIXTURES, 'openapi-examples'), /\.(json|ya?ml)$/)
const postmanFiles = filesUnder(join(FIXTURES, 'postman-collection-format'), /\.json$/)

describe('public OpenAPI documents', () => {
  it('are there to read', () => {
    expect(openApiFiles.length).toBeGreaterThan(10)
  })

  it.each(openApiFiles.map((f) => [f.slice(FIXTURES.length + 1), f]))('%s', (_name, file) => {
    const text = readFileSync(file, 'utf8')
    const doc = (file.endsWith('.json') ? JSON.parse(text) : load(text)) as Record<string, unknown>
    const result = convertOpenApiSpec(text)
    if (doc.openapi === undefined) {
      expect(result.errors).toEqual([expect.stringMatching(/^Not a valid OpenAPI spec/)])
      return
    }
    const expected = operationsOf(doc)
    const requests = allRequests(result.collections)
    expect(requests.length).toBe(expected.length)
    if (expected.length === 0) {
      expect(result.errors).toEqual(['No paths/operations found in the spec'])
      return
    }
    expect(result.errors).toEqual([])
    expect(requests.map((r) => r.method).sort()).toEqual(expected.map((e) => e.split(' ')[0]).sort())
    for (const r of requests) {
      expect(r.name).not.toBe('')
      expect(r.url).toMatch(/^(https?:\/\/|\/)/)
      if (r.bodyType !== 'none' && r.bodyType !== 'raw') expect(() => JSON.parse(r.body || 'null')).not.toThrow()
    }
  })

  it('the JSON and YAML editions of a document give the same requests', () => {
    const pairs = openApiFiles.filter((f) => f.endsWith('.yaml')).map((y) => [y, y.replace(/\.yaml$/, '.json')])
    expect(pairs.length).toBeGreaterThan(5)
    for (const [yamlFile, jsonFile] of pairs) {
      const fromYaml = convertOpenApiSpec(readFileSync(yamlFile, 'utf8'))
      const fromJson = convertOpenApiSpec(readFileSync(jsonFile, 'utf8'))
      const outline = (r: typeof fromJson) => r.collections.map((c) => [c.name, c.requests.map((q) => `${q.method} ${q.url} ${q.name} ${q.bodyType}`)])
      expect(outline(fromYaml), yamlFile).toEqual(outline(fromJson))
    }
  })
})

/** The items with a request, counted without the converter. */
function requestItems(items: unknown): number {
  if (!Array.isArray(items)) return 0
  return items.reduce<number>((n, item) => {
    if (!isObject(item)) return n
    if (Array.isArray(item.item) && item.item.length > 0) return n + requestItems(item.item)
    return item.request !== undefined && item.request !== null ? n + 1 : n
  }, 0)
}

describe('public Postman collections', () => {
  it('are there to read', () => {
    expect(postmanFiles.length).toBeGreaterThan(40)
  })

  it.each(postmanFiles.map((f) => [f.slice(FIXTURES.length + 1), f]))('%s', (_name, file) => {
    const text = readFileSync(file, 'utf8')
    const doc = JSON.parse(text) as Record<string, unknown>
    const result = convertPostmanCollection(text)
    expect(result.errors).toEqual([])
    const requests = allRequests(result.collections)
    expect(requests.length).toBe(requestItems(doc.item))
    for (const r of requests) {
      expect(r.method).toMatch(/^[A-Z]+$/)
      expect(['none', 'json', 'raw', 'form-data', 'x-www-form-urlencoded', 'graphql']).toContain(r.bodyType)
      expect(typeof r.url).toBe('string')
      for (const row of [...r.headers, ...r.params]) expect(typeof row.value).toBe('string')
    }
    if (Array.isArray(doc.variable) && doc.variable.length > 0) {
      expect(result.environment?.variables).toHaveLength(doc.variable.length)
      for (const v of result.environment!.variables) expect(typeof v.value).toBe('string')
    }
  })

  it('the v2.0 and v2.1 editions of a collection read the same kinds of authentication', () => {
    // The two editions write authentication in different forms.
    const older = postmanFiles.filter((f) => f.includes('v2.0.0'))
    const kinds = (file: string) => allRequests(convertPostmanCollection(readFileSync(file, 'utf8')).collections).map((r) => r.auth.type)
    for (const file of older) expect(kinds(file), file).toEqual(kinds(file.replace('v2.0.0', 'v2.1.0')))
    expect(older.flatMap(kinds)).toEqual(expect.arrayContaining(['bearer', 'basic', 'api-key']))
  })
})
