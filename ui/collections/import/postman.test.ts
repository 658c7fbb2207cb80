import { convertPostmanCollection, convertPostmanEnvironment } from './postman'

const doc = (body: object) => JSON.stringify({ info: { name: 'Shop' }, ...body })
const one = (request: unknown, extra: object = {}) => convertPostmanCollection(doc({ item: [{ name: 'R', request, ...extra }] }))
const firstRequest = (request: unknown) => one(request).collections[0].requests[0]

describe('convertPostmanCollection: documents it refuses', () => {
  it.each([
    ['broken JSON', '{"info":', /^Invalid JSON: .+/],
    ['a document without info and item', '{"name":"x"}', /^Not a valid Postman Collection: missing 'info' and 'item' fields$/],
    ['the text null', 'null', /^Not a valid Postman Collection/],
    ['a list', '[{"info":{}}]', /^Not a valid Postman Collection/],
    ['a number', '42', /^Not a valid Postman Collection/],
  ])('%s', (_name, text, error) => {
    const result = convertPostmanCollection(text)
    expect(result.collections).toEqual([])
    expect(result.errors).toHaveLength(1)
    expect(result.errors[0]).toMatch(error)
  })
})

describe('convertPostmanCollection: collections and folders', () => {
  const req = (name: string, extra: object = {}) => ({ name, request: { method: 'get', url: `https://h.test/${name}` }, ...extra })
  const shape = (cs: { name: string; requests: { name: string }[]; subCollections?: unknown[] }[]): unknown =>
    cs.map((c) => [c.name, c.requests.map((r) => r.name), shape((c.subCollections ?? []) as typeof cs)])

  it.each([
    ['only loose requests take the collection name', [req('a'), req('b')], [['Shop', ['a', 'b'], []]]],
    [
      'loose requests come first as "Requests", then the folders',
      [{ name: 'F1', item: [req('x')] }, req('a'), { name: 'F2', item: [req('y')] }],
      [['Requests', ['a'], []], ['F1', ['x'], []], ['F2', ['y'], []]],
    ],
    ['a lone folder named Requests takes the collection name', [{ name: 'Requests', item: [req('x')] }], [['Shop', ['x'], []]]],
    ['nothing at all gives one empty collection', [], [['Shop', [], []]]],
    [
      'empty folders at any level and items without a request are dropped',
      [{ name: 'Empty', item: [] }, { name: 'Outer', item: [{ name: 'Inner', item: [] }, { name: 'NoRequest' }, req('x'), { name: 'Deep', item: [req('y')] }] }],
      [['Outer', ['x'], [['Deep', ['y'], []]]]],
    ],
    ['a folder without a name', [{ item: [req('x')] }], [['Unnamed Folder', ['x'], []]]],
  ])('%s', (_name, item, expected) => {
    const result = convertPostmanCollection(doc({ item }))
    expect(result.errors).toEqual([])
    expect(shape(result.collections)).toEqual(expected)
  })

  it('names the collection "Imported Collection" without an info name', () => {
    expect(convertPostmanCollection(JSON.stringify({ item: [] })).collections[0].name).toBe('Imported Collection')
  })

  it('a failing request drops its whole folder; a failing nested folder only itself', () => {
    const result = convertPostmanCollection(
      doc({
        item: [
          { name: 'Bad', item: [req('ok'), { name: 'broken', request: 7 }] },
          { name: 'Outer', item: [req('kept'), { name: 'Nested', item: [{ request: 'not', name: 'n' }, { request: false }] }, { name: 'Fine', item: [req('f')] }] },
          { name: 'Inner bad', item: [{ name: 'Deeper', item: [{ request: 1 }] }, req('kept2')] },
        ],
      }),
    )
    expect(shape(result.collections)).toEqual([
      ['Outer', ['kept'], [['Fine', ['f'], []]]],
      ['Inner bad', ['kept2'], []],
    ])
    expect(result.errors).toEqual([
      'Failed to parse "Bad": The request is not an object',
      'Failed to parse "Nested": The request is not an object',
      'Failed to parse "Deeper": The request is not an object',
    ])
  })
})

describe('convertPostmanCollection: requests', () => {
  it.each([
    ['a text URL is taken unchanged', 'https://h.test/a/b', 'https://h.test/a/b', []],
    ['a text URL gives its decoded query and loses it', 'https://h.test/s?q=a%20b&x', 'https://h.test/s', [['q', 'a b', true], ['x', '', true]]],
    ['a placeholder host keeps the query text', 'https://{{host}}/s?q=1', 'https://{{host}}/s?q=1', []],
    ['a relative URL keeps its query text', '{{base}}/s?q=1', '{{base}}/s?q=1', []],
    [
      'an object URL prefers raw and cuts it at the query of its list',
      { raw: 'https://h.test/s?page=2', query: [{ key: 'page', value: '2' }] },
      'https://h.test/s',
      [['page', '2', true]],
    ],
    [
      'an object URL without raw is built from its parts',
      { protocol: 'http', host: ['api', 'h', 'test'], port: '8080', path: ['v1', { type: 'string', value: 'users' }], query: [{ key: 'k', value: null, disabled: true }] },
      'http://api.h.test:8080/v1/users',
      [['k', '', false]],
    ],
    ['an object URL without protocol is https', { host: 'h.test', path: 'x' }, 'https://h.test/x', []],
    ['no URL', undefined, '', []],
  ])('%s', (_name, url, expectedUrl, expectedParams) => {
    const r = firstRequest({ url })
    expect(r.url).toBe(expectedUrl)
    expect(r.params.map((p) => [p.key, p.value, p.enabled])).toEqual(expectedParams)
  })

  it('reads name, method and headers, and a request given as its URL text', () => {
    const r = firstRequest({ method: 'patch', header: [{ key: 'A', value: '1' }, { key: 'B', disabled: true }], url: 'https://h.test' })
    expect(r).toMatchObject({ name: 'R', method: 'PATCH', headers: [{ key: 'A', value: '1', enabled: true }, { key: 'B', value: '', enabled: false }] })
    const bare = convertPostmanCollection(doc({ item: [{ request: 'https://h.test/only' }] })).collections[0].requests[0]
    expect(bare).toMatchObject({ name: 'Unnamed Request', method: 'GET', url: 'https://h.test/only' })
  })

  it.each([
    ['no body', undefined, '', 'none'],
    ['a body without mode', { raw: 'x' }, '', 'none'],
    ['raw without language is json', { mode: 'raw', raw: '{"a":1}' }, '{"a":1}', 'json'],
    ['raw in json', { mode: 'raw', raw: '{}', options: { raw: { language: 'json' } } }, '{}', 'json'],
    ['raw in another language', { mode: 'raw', raw: '<a/>', options: { raw: { language: 'xml' } } }, '<a/>', 'raw'],
    ['raw without text', { mode: 'raw' }, '', 'json'],
    [
      'form data keeps the row type, text by default',
      { mode: 'formdata', formdata: [{ key: 'f', value: 'v' }, { key: 'file', type: 'file', src: '/x', disabled: true }] },
      JSON.stringify([{ key: 'f', value: 'v', enabled: true, type: 'text' }, { key: 'file', value: '', enabled: false, type: 'file' }], null, 2),
      'form-data',
    ],
    ['form data without a list', { mode: 'formdata' }, '', 'form-data'],
    ['urlencoded rows', { mode: 'urlencoded', urlencoded: [{ key: 'a', value: 1 }] }, JSON.stringify([{ key: 'a', value: '1', enabled: true }], null, 2), 'x-www-form-urlencoded'],
    ['graphql with query only', { mode: 'graphql', graphql: { query: '{ me }' } }, JSON.stringify({ query: '{ me }' }, null, 2), 'graphql'],
    ['graphql with variables', { mode: 'graphql', graphql: { query: 'q', variables: '{"a":1}' } }, JSON.stringify({ query: 'q', variables: '{"a":1}' }, null, 2), 'graphql'],
    // Written null by some exporters when there are none: left out as absent.
    ['graphql with variables null', { mode: 'graphql', graphql: { query: 'q', variables: null } }, JSON.stringify({ query: 'q' }, null, 2), 'graphql'],
    ['graphql with variables empty', { mode: 'graphql', graphql: { query: 'q', variables: '' } }, JSON.stringify({ query: 'q', variables: '' }, null, 2), 'graphql'],
    ['graphql with both null', { mode: 'graphql', graphql: { query: null, variables: null } }, JSON.stringify({}, null, 2), 'graphql'],
    ['another mode keeps raw as raw', { mode: 'file', raw: 'data', file: { src: null } }, 'data', 'raw'],
  ])('body: %s', (_name, body, expectedBody, bodyType) => {
    const r = firstRequest({ url: 'https://h.test', body })
    expect([r.body, r.bodyType]).toEqual([expectedBody, bodyType])
  })

  it.each([
    ['the collection', { info: { name: 'C' }, items: [{ name: 'r', request: { url: 'https://h.test' } }] }, "Nothing was read from the list named 'items': the collection format names it 'item'"],
    [
      'a folder',
      { info: { name: 'C' }, item: [{ name: 'ok', request: { url: 'https://h.test' } }, { name: 'F', items: [{ name: 'r', request: { url: 'https://h.test' } }] }] },
      `"F": Nothing was read from the list named 'items': the collection format names it 'item'`,
    ],
    [
      'a folder in a folder',
      { info: { name: 'C' }, item: [{ name: 'A', item: [{ name: 'ok', request: { url: 'https://h.test' } }, { name: 'B', items: [{ name: 'r', request: {} }] }] }] },
      `"B": Nothing was read from the list named 'items': the collection format names it 'item'`,
    ],
  ])('a list named items in %s says why nothing came of it', (_label, doc, warning) => {
    const r = convertPostmanCollection(JSON.stringify(doc))
    expect(r.collections).toHaveLength(1)
    expect(r.errors).toEqual([warning])
  })
})

describe('convertPostmanCollection: authentication', () => {
  const bearer21 = { type: 'bearer', bearer: [{ key: 'token', value: 'folder-token', type: 'string' }] }
  it.each([
    ['bearer, v2.1 list form', { type: 'bearer', bearer: [{ key: 'token', value: 't' }] }, { type: 'bearer', bearer: { token: 't' } }],
    ['bearer, v2.0 object form', { type: 'bearer', bearer: { token: 't' } }, { type: 'bearer', bearer: { token: 't' } }],
    ['basic', { type: 'basic', basic: [{ key: 'username', value: 'u' }, { key: 'password', value: 'p' }] }, { type: 'basic', basic: { username: 'u', password: 'p' } }],
    ['basic with missing entries', { type: 'basic', basic: [] }, { type: 'basic', basic: { username: '', password: '' } }],
    [
      'api key in the query',
      { type: 'apikey', apikey: [{ key: 'key', value: 'X-Key' }, { key: 'value', value: 'v' }, { key: 'in', value: 'query' }] },
      { type: 'api-key', apiKey: { key: 'X-Key', value: 'v', addTo: 'query' } },
    ],
    ['api key, v2.0 form, header', { type: 'apikey', apikey: { key: 'k', value: 'v', in: 'header' } }, { type: 'api-key', apiKey: { key: 'k', value: 'v', addTo: 'header' } }],
    ['noauth', { type: 'noauth' }, { type: 'none' }],
    ['another type', { type: 'hawk', hawk: [] }, { type: 'none' }],
    ['no type', {}, { type: 'none' }],
  ])('%s', (_name, auth, expected) => {
    expect(firstRequest({ url: 'https://h.test', auth }).auth).toEqual(expected)
  })

  it('inherits the nearest folder auth; an explicit noauth stops it; "auth": null counts as absent', () => {
    const result = convertPostmanCollection(
      doc({
        auth: { type: 'basic', basic: [{ key: 'username', value: 'root' }] },
        item: [
          {
            name: 'F',
            auth: bearer21,
            item: [
              { name: 'inherits', request: { url: 'https://h.test' } },
              { name: 'null', request: { url: 'https://h.test', auth: null } },
              { name: 'stops', request: { url: 'https://h.test', auth: { type: 'noauth' } } },
              { name: 'Sub', auth: null, item: [{ name: 'deep', request: { url: 'https://h.test' } }] },
            ],
          },
          { name: 'top', request: { url: 'https://h.test' } },
        ],
      }),
    )
    const byName = new Map<string, unknown>()
    const walk = (cs: typeof result.collections) => cs.forEach((c) => (c.requests.forEach((r) => byName.set(r.name, r.auth)), walk(c.subCollections ?? [])))
    walk(result.collections)
    const folderBearer = { type: 'bearer', bearer: { token: 'folder-token' } }
    expect(Object.fromEntries(byName)).toEqual({
      inherits: folderBearer,
      null: folderBearer,
      stops: { type: 'none' },
      deep: folderBearer,
      top: { type: 'basic', basic: { username: 'root', password: '' } },
    })
  })
})

describe('convertPostmanCollection: variables', () => {
  it('become an environment, every value as text', () => {
    const result = convertPostmanCollection(
      doc({
        item: [],
        variable: [
          { key: 'host', value: 'h.test' },
          { key: 'port', value: 8080 },
          { key: 'debug', value: false, disabled: true },
          { key: 'obj', value: { a: [1] } },
          { key: 'nothing', value: null },
          { value: 'no key' },
        ],
      }),
    )
    expect(result.environment).toEqual({
      name: 'Shop Variables',
      variables: [
        { key: 'host', value: 'h.test', enabled: true },
        { key: 'port', value: '8080', enabled: true },
        { key: 'debug', value: 'false', enabled: false },
        { key: 'obj', value: '{"a":[1]}', enabled: true },
        { key: 'nothing', value: '', enabled: true },
        { key: '', value: 'no key', enabled: true },
      ],
    })
  })

  it('an empty variable list gives no environment', () => {
    expect(convertPostmanCollection(doc({ item: [], variable: [] })).environment).toBeUndefined()
  })
})

describe('convertPostmanEnvironment', () => {
  it.each([
    ['an environment file', { name: 'Prod', values: [{ key: 'a', value: 1 }, { key: 'b', value: 'x', enabled: false }] }, { name: 'Prod', variables: [{ key: 'a', value: '1', enabled: true }, { key: 'b', value: 'x', enabled: false }] }],
    ['without a name', { values: [] }, { name: 'Imported Environment', variables: [] }],
    ['without values', { name: 'x' }, null],
    ['not an object', null, null],
  ])('%s', (_name, value, expected) => {
    expect(convertPostmanEnvironment(JSON.stringify(value))).toEqual(expected)
  })

  it('text that is not JSON is not an environment', () => {
    expect(convertPostmanEnvironment('{')).toBeNull()
  })
})
