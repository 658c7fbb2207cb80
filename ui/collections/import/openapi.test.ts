import { convertOpenApiSpec, joinUrl, PLACEHOLDER_BASE_URL, resolveLocalRef, sampleFromSchema } from './openapi'

type Doc = Record<string, unknown>
const spec = (extra: Doc = {}): Doc => ({ openapi: '3.0.3', info: { title: 't', version: '1' }, servers: [{ url: 'https://h.test' }], ...extra })
const convert = (doc: Doc) => convertOpenApiSpec(JSON.stringify(doc))
/** The one request of a document with one operation. */
const only = (op: Doc, extra: Doc = {}, path = '/x', method = 'post') => {
  const result = convert(spec({ paths: { [path]: { [method]: op } }, ...extra }))
  expect(result.errors).toEqual([])
  return result.collections[0].requests[0]
}

describe('convertOpenApiSpec: documents it refuses', () => {
  const notOpenApi = "Not a valid OpenAPI spec: missing 'openapi' version field. Swagger 2.0 is not supported — convert to OpenAPI 3.x first."
  it.each([
    ['broken JSON', '{"openapi": ', /^Failed to parse spec: .+/],
    ['broken YAML', 'openapi: [3', /^Failed to parse spec: .+/],
    ['a custom YAML tag', 'openapi: !custom 3.0.0\npaths: {}', /^Failed to parse spec: .*tag/],
    ['a Swagger 2.0 document', '{"swagger": "2.0", "paths": {}}', new RegExp(`^${notOpenApi.replace(/[.()]/g, '\\$&')}$`)],
    ['the text null', 'null', /^Not a valid OpenAPI spec/],
    ['an empty YAML file', '  \n', /^Not a valid OpenAPI spec/],
    ['a YAML list', '- openapi: 3.0.0', /^Not a valid OpenAPI spec/],
    ['openapi 2.0 as text', '{"openapi": "2.0"}', /^Unsupported OpenAPI version: 2\.0\. Only 3\.x is supported\.$/],
    ['openapi 4 in YAML', 'openapi: 4.0.0', /^Unsupported OpenAPI version: 4\.0\.0\. Only 3\.x is supported\.$/],
    ['no operations', '{"openapi": "3.0.0", "paths": {"/a": {"trace": {}, "summary": "s"}}}', /^No paths\/operations found in the spec$/],
  ])('%s', (_name, text, error) => {
    const result = convertOpenApiSpec(text)
    expect(result.collections).toEqual([])
    expect(result.errors).toHaveLength(1)
    expect(result.errors[0]).toMatch(error)
  })

  it('accepts a YAML version read as a number', () => {
    const result = convertOpenApiSpec('openapi: 3.1\npaths:\n  /a:\n    get:\n      summary: A\n')
    expect(result.errors).toEqual([])
    expect(result.collections[0].requests[0]).toMatchObject({ name: 'A', method: 'GET', url: `${PLACEHOLDER_BASE_URL}/a` })
  })
})

describe('convertOpenApiSpec: addresses', () => {
  it.each([
    ['the first server', [{ url: 'https://a.test/v1' }, { url: 'https://b.test' }], 'https://a.test/v1/pets'],
    ['server variables by default, enum, or name', [{ url: 'https://{env}.h.test/{ver}/{other}', variables: { env: { default: 'api', enum: ['x'] }, ver: { enum: ['v2'] }, other: {} } }], 'https://api.h.test/v2/other/pets'],
    ['a server ending in a slash gives one slash', [{ url: 'https://h.test/' }], 'https://h.test/pets'],
    ['no servers', undefined, `${PLACEHOLDER_BASE_URL}/pets`],
    ['a server without a URL', [{}], '/pets'],
  ])('%s', (_name, servers, url) => {
    expect(only({}, { servers }, '/pets', 'get').url).toBe(url)
  })

  it.each([
    ['https://h.test/', '/a', 'https://h.test/a'],
    ['https://h.test', '/a', 'https://h.test/a'],
    ['https://h.test/', 'a', 'https://h.test/a'],
    ['', '/a', '/a'],
  ])('joinUrl(%j, %j)', (base, path, expected) => {
    expect(joinUrl(base, path)).toBe(expected)
  })
})

describe('convertOpenApiSpec: operations', () => {
  it('one request per method key in document order, trace and other keys skipped', () => {
    const result = convert(
      spec({ paths: { '/a': { summary: 's', parameters: [], trace: {}, delete: {}, get: {}, options: {}, head: {}, patch: {}, put: {}, post: {}, GET: {} }, '/b': 'nope' } }),
    )
    expect(result.collections[0].requests.map((r) => r.method)).toEqual(['DELETE', 'GET', 'OPTIONS', 'HEAD', 'PATCH', 'PUT', 'POST'])
  })

  it.each([
    ['summary', { summary: 'List pets', operationId: 'listPets' }, 'List pets'],
    ['operationId', { operationId: 'listPets' }, 'listPets'],
    ['method and path', {}, 'GET /pets/{petId}'],
  ])('named by %s', (_name, op, expected) => {
    expect(only(op, {}, '/pets/{petId}', 'get').name).toBe(expected)
  })

  it('groups by first tag into collections in locale order, untagged under Default', () => {
    const result = convert(
      spec({
        paths: {
          '/u': { get: { tags: ['users'], summary: 'u1' }, post: { tags: ['Accounts', 'users'], summary: 'a1' } },
          '/d': { get: { summary: 'd1' } },
          '/u2': { get: { tags: ['users'], summary: 'u2' } },
        },
      }),
    )
    expect(result.collections.map((c) => [c.name, c.requests.map((r) => r.name)])).toEqual([
      ['Accounts', ['a1']],
      ['Default', ['d1']],
      ['users', ['u1', 'u2']],
    ])
    expect(result.collections[0]).not.toHaveProperty('subCollections')
  })

  it('parameters: path item first, references resolved, query and header rows, path placeholders', () => {
    const r = only(
      {
        parameters: [
          { $ref: '#/components/parameters/Limit' },
          { $ref: '#/components/parameters/Missing' },
          { name: 'petId', in: 'path', required: true },
          { name: 'owner', in: 'path', example: 42 },
          { name: 'X-Trace', in: 'header', schema: { type: 'boolean' } },
          { name: 'Content-Type', in: 'header', example: 'x' },
          { name: 'ACCEPT', in: 'header' },
          { name: 'authorization', in: 'header' },
          { name: 'sort', in: 'query', schema: { $ref: '#/components/schemas/Sort' } },
          { name: 'q', in: 'query', example: { a: 1 } },
          { name: 'c', in: 'cookie' },
        ],
      },
      {
        components: {
          parameters: { Limit: { name: 'limit', in: 'query', required: true, schema: { type: 'integer', default: 20 } } },
          schemas: { Sort: { enum: ['asc', 'desc'] } },
        },
      },
      '/owners/{owner}/pets/{petId}',
      'get',
    )
    expect(r.url).toBe('https://h.test/owners/42/pets/{{petId}}')
    expect(r.params).toEqual([
      { key: 'limit', value: '20', enabled: true },
      { key: 'sort', value: 'asc', enabled: false },
      { key: 'q', value: '{"a":1}', enabled: false },
    ])
    expect(r.headers).toEqual([{ key: 'X-Trace', value: 'true', enabled: false }])
  })

  it('path-level parameters come before the operation’s and equal names are not merged', () => {
    const result = convert(spec({ paths: { '/a': { parameters: [{ name: 'v', in: 'query', example: 'path' }], get: { parameters: [{ name: 'v', in: 'query', example: 'op' }] } } } }))
    expect(result.collections[0].requests[0].params.map((p) => p.value)).toEqual(['path', 'op'])
  })

  it('a failing operation is skipped with a warning beside the rest', () => {
    const result = convert(spec({ paths: { '/a': { get: { summary: 'ok' }, post: { requestBody: { content: {} } } } } }))
    expect(result.collections[0].requests.map((r) => r.name)).toEqual(['ok'])
    expect(result.errors).toEqual(['Failed to parse POST /a: The request body names no media type'])
  })
})

describe('convertOpenApiSpec: bodies', () => {
  const body = (content: Doc, extra: Doc = {}) => only({ requestBody: { content } }, extra)
  const json = (v: unknown) => JSON.stringify(v, null, 2)
  it.each([
    ['a JSON example', { 'application/json': { example: { a: 1 }, schema: { type: 'string' } } }, json({ a: 1 }), 'json'],
    ['a null example', { 'application/json': { example: null } }, 'null', 'json'],
    ['the first of several examples', { 'application/json': { examples: { one: { value: [1] }, two: { value: [2] } } } }, json([1]), 'json'],
    ['a schema sample', { 'application/json': { schema: { type: 'object', properties: { id: { type: 'integer' }, at: { type: 'string', format: 'date-time' } } } } }, json({ id: 0, at: '2024-01-01T00:00:00Z' }), 'json'],
    ['JSON without anything to sample', { 'application/json': {} }, '', 'json'],
    ['JSON wins over the order of media types', { 'text/plain': { example: 't' }, 'application/json': { example: 1 } }, '1', 'json'],
    ['form fields', { 'application/x-www-form-urlencoded': { schema: { properties: { a: { type: 'integer' }, b: { example: { x: 1 } } } } } }, json([{ key: 'a', value: '0', enabled: true }, { key: 'b', value: '{"x":1}', enabled: true }]), 'x-www-form-urlencoded'],
    ['form fields without an object sample', { 'application/x-www-form-urlencoded': { schema: { type: 'string' } } }, '', 'x-www-form-urlencoded'],
    ['multipart fields', { 'multipart/form-data': { schema: { properties: { f: { type: 'string' } } } } }, json([{ key: 'f', value: 'string', enabled: true, type: 'text' }]), 'form-data'],
    ['another media type with a text example', { 'text/plain': { example: 'hello' } }, 'hello', 'raw'],
    ['another media type with an object example', { 'application/xml': { example: { a: 1 } } }, json({ a: 1 }), 'raw'],
    ['another media type without an example', { 'application/octet-stream': {} }, '', 'raw'],
    ['media types are matched exactly', { 'application/json; charset=utf-8': { example: 1 } }, '1', 'raw'],
  ])('%s', (_name, content, expectedBody, bodyType) => {
    const r = body(content)
    expect([r.body, r.bodyType]).toEqual([expectedBody, bodyType])
  })

  it.each([
    ['JSON adds the JSON content type', { 'application/json': {} }, [], [['Content-Type', 'application/json']]],
    ['a header parameter named content-type is not a row, so JSON still adds one', { 'application/json': {} }, [{ name: 'content-type', in: 'header' }], [['Content-Type', 'application/json']]],
    ['another media type names itself', { 'text/plain': {} }, [], [['Content-Type', 'text/plain']]],
    ['a form adds none', { 'multipart/form-data': {} }, [], []],
  ])('%s', (_name, content, parameters, headers) => {
    const r = only({ parameters, requestBody: { content } })
    expect(r.headers.map((h) => [h.key, h.value])).toEqual(headers)
  })

  it('a referenced request body is resolved; no request body gives none', () => {
    const r = only({ requestBody: { $ref: '#/components/requestBodies/B' } }, { components: { requestBodies: { B: { content: { 'application/json': { example: 'b' } } } } } })
    expect(r.body).toBe('"b"')
    expect(only({}).bodyType).toBe('none')
  })
})

describe('convertOpenApiSpec: authentication', () => {
  const schemes = {
    Bearer: { type: 'http', scheme: 'Bearer' },
    basic: { type: 'http', scheme: 'basic' },
    digest: { type: 'http', scheme: 'digest' },
    key: { type: 'apiKey', in: 'query', name: 'api_key' },
    headerKey: { type: 'apiKey', in: 'header' },
    oauth: { type: 'oauth2', flows: {} },
  }
  const withSecurity = (op: Doc, docSecurity?: unknown) => only(op, { security: docSecurity, components: { securitySchemes: schemes } }).auth
  it.each([
    ['an http bearer scheme, any letter case', [{ Bearer: [] }], { type: 'bearer', bearer: { token: '{{token}}' } }],
    ['an http basic scheme', [{ basic: [] }], { type: 'basic', basic: { username: '', password: '' } }],
    ['another http scheme', [{ digest: [] }], { type: 'none' }],
    ['an API key in the query', [{ key: [] }], { type: 'api-key', apiKey: { key: 'api_key', value: '{{apiKey}}', addTo: 'query' } }],
    ['an API key without a name', [{ headerKey: [] }], { type: 'api-key', apiKey: { key: 'X-API-Key', value: '{{apiKey}}', addTo: 'header' } }],
    ['oauth2', [{ oauth: [] }], { type: 'none' }],
    ['an unknown scheme', [{ nothing: [] }], { type: 'none' }],
    ['scheme names are exact', [{ bearer: [] }], { type: 'none' }],
    ['only the first requirement counts', [{ oauth: [] }, { Bearer: [] }], { type: 'none' }],
  ])('%s', (_name, security, expected) => {
    expect(withSecurity({ security })).toEqual(expected)
  })

  it('the document’s security applies unless the operation sets its own, even an empty list', () => {
    expect(withSecurity({}, [{ Bearer: [] }])).toEqual({ type: 'bearer', bearer: { token: '{{token}}' } })
    expect(withSecurity({ security: [] }, [{ Bearer: [] }])).toEqual({ type: 'none' })
  })
})

describe('sampleFromSchema', () => {
  const doc = {
    components: {
      schemas: {
        Node: { type: 'object', properties: { name: { type: 'string' }, child: { $ref: '#/components/schemas/Node' } } },
        Loop: { $ref: '#/components/schemas/Loop' },
        Pet: { type: 'object', properties: { id: { type: 'integer' } } },
      },
    },
  }
  it.each([
    ['an example, even null', { example: null, type: 'string' }, null],
    ['a default', { default: 'd', type: 'integer' }, 'd'],
    ['allOf merges object members', { allOf: [{ $ref: '#/components/schemas/Pet' }, { properties: { tag: { type: 'boolean' } } }, { type: 'string' }] }, { id: 0, tag: true }],
    ['allOf without object members gives nothing', { allOf: [{ type: 'string' }] }, undefined],
    ['the first oneOf', { oneOf: [{ type: 'number' }, { type: 'string' }] }, 0],
    ['the first anyOf', { anyOf: [{ type: 'boolean' }] }, true],
    ['the first enum value', { enum: ['a', 'b'], type: 'string' }, 'a'],
    ['strings by format', { type: 'array', items: { oneOf: [{ type: 'string', format: 'uuid' }] } }, ['550e8400-e29b-41d4-a716-446655440000']],
    ['a date', { type: 'string', format: 'date' }, '2024-01-01'],
    ['an unknown format', { type: 'string', format: 'hostname' }, 'string'],
    ['an array of nothing', { type: 'array' }, []],
    ['an object without properties', { type: 'object' }, {}],
    ['properties without a type', { properties: { a: { type: 'integer' } } }, { a: 0 }],
    ['properties without a type that give nothing', { properties: { a: {} } }, undefined],
    ['no type', { description: 'x' }, undefined],
    ['a reference that never ends is cut after eleven hops', { $ref: '#/components/schemas/Loop' }, undefined],
    ['an unresolvable reference', { $ref: 'other.yaml#/x' }, undefined],
  ])('%s', (_name, schema, expected) => {
    expect(sampleFromSchema(doc, schema)).toEqual(expected)
  })

  it('a schema that refers to itself nests eight levels and no deeper', () => {
    let v = sampleFromSchema(doc, { $ref: '#/components/schemas/Node' }) as Record<string, unknown>
    let depth = 0
    while (v.child) {
      v = v.child as Record<string, unknown>
      depth++
    }
    // The deepest node's own properties would sit below the limit.
    expect(depth).toBe(8)
    expect(v).toEqual({})
  })

  it('stays within its node budget for a schema that fans out', () => {
    const wide: Record<string, unknown> = {}
    for (let i = 0; i < 40; i++) wide[`p${i}`] = { $ref: '#/components/schemas/Wide' }
    const fanOut = { components: { schemas: { Wide: { type: 'object', properties: wide } } } }
    const text = JSON.stringify(sampleFromSchema(fanOut, { $ref: '#/components/schemas/Wide' }))
    expect(text.length).toBeLessThan(1_000_000)
  })
})

describe('resolveLocalRef', () => {
  const doc = { a: { 'b~1c': { d: 1 }, list: [{ x: 2 }] } }
  it.each([
    ['#/a/b~1c/d', 1],
    ['#/a/list/0/x', 2],
    ['#/a/missing', undefined],
    ['#/a/b~1c/d/deeper', undefined],
    ['other.json#/a', undefined],
    [42, undefined],
  ])('%j', (ref, expected) => {
    expect(resolveLocalRef(doc, ref)).toEqual(expected)
  })
})
