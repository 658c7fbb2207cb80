import { beforeEach, describe, expect, it } from 'vitest'
import { initialTabFields, useTabStore } from '../shell/stores/tab-store'
import { useDataStore } from '../shell/stores/data-store'
import { collection, environment, request, seedStore } from './test-support'
import { MASK, assistantTools, resultForModel, runAssistantTool, toolProgressText } from './tools'
import { maskBody, maskUrl } from './masking'

beforeEach(() => {
  useTabStore.setState(initialTabFields())
  seedStore({
    collections: [collection('c-auth', { name: 'Auth' }), collection('c-sub', { name: 'Tokens', parentId: 'c-auth' })],
    requests: [
      request('r-login', { name: 'Login', method: 'POST', url: 'https://api.test/auth/login', collectionId: 'c-auth', body: '{"user":"a"}' }),
      request('r-me', { name: 'Me', url: 'https://api.test/me', collectionId: 'c-auth' }),
      request('r-refresh', { name: 'Refresh', method: 'POST', url: 'https://api.test/auth/refresh', collectionId: 'c-sub' }),
      request('r-orphan', { name: 'Health', url: 'https://api.test/health', collectionId: 'c-gone' }),
    ],
    environments: [
      environment('e-dev', [
        { key: 'host', value: 'dev.test', enabled: true },
        { key: 'api_token', value: 'tok-dev-123', enabled: false },
      ], { name: 'Dev' }),
      environment('e-broken', [], { name: 'Broken', variables: 'not json' }),
    ],
  })
})

describe('the tool definitions', () => {
  it('are the eight tools in order, each with string properties and its required key', () => {
    expect(assistantTools.map((t) => t.name)).toEqual([
      'search_requests', 'search_collections', 'search_environments', 'get_request_details',
      'get_collection_contents', 'navigate_to_request', 'navigate_to_collection', 'search_request_bodies',
    ])
    for (const t of assistantTools) {
      expect(Object.keys(t)).toEqual(['name', 'description', 'input_schema'])
      expect(Object.values(t.input_schema.properties).every((p) => p.type === 'string')).toBe(true)
      expect(t.input_schema.required).toHaveLength(1)
    }
  })
})

describe('searches', () => {
  it.each([
    ['name or URL, case-insensitive', { query: 'AUTH' }, ['r-login', 'r-refresh'], 'Found 2 requests matching "AUTH".'],
    ['one match is singular', { query: 'health' }, ['r-orphan'], 'Found 1 request matching "health".'],
    ['a method filter, in any letter case', { query: 'auth', method: 'post' }, ['r-login', 'r-refresh'], 'Found 2 requests matching "auth".'],
    ['an empty query with a method lists that method', { query: '', method: 'GET' }, ['r-me', 'r-orphan'], 'Found 2 requests matching "".'],
    ['no match', { query: 'zzz' }, [], 'No requests found matching "zzz".'],
  ])('search_requests by %s', (_name, input, ids, summary) => {
    const r = runAssistantTool('search_requests', input)
    expect(r.displayType).toBe('requests')
    expect((r.data as Array<{ requestId: string }>).map((d) => d.requestId)).toEqual(ids)
    expect(r.textSummary).toBe(summary)
  })

  it('search_requests names the collection only when it is in the store', () => {
    const data = runAssistantTool('search_requests', { query: 'api.test/' }).data as Array<Record<string, unknown>>
    expect(data[0]).toEqual({ requestId: 'r-login', name: 'Login', method: 'POST', url: 'https://api.test/auth/login', collectionName: 'Auth' })
    expect(data.find((d) => d.requestId === 'r-orphan')).not.toHaveProperty('collectionName')
  })

  it('caps requests at 25 and variables at 30, counting every match', () => {
    seedStore({
      requests: Array.from({ length: 30 }, (_, i) => request(`r${i}`, { name: `Item ${i}` })),
      environments: [environment('e', Array.from({ length: 31 }, (_, i) => ({ key: `k${i}`, value: 'v' })))],
    })
    const r = runAssistantTool('search_requests', { query: 'item' })
    expect(r.data).toHaveLength(25)
    expect(r.textSummary).toBe('Found 30 requests matching "item". Showing first 25.')
    const v = runAssistantTool('search_environments', { query: 'v' })
    expect(v.data).toHaveLength(30)
    expect(v.textSummary).toBe('Found 31 variables across environments.')
  })

  it('search_environments finds a disabled variable by its value and skips unreadable lists', () => {
    const dev = useDataStore.getState().environments[0]
    const variables = [...JSON.parse(dev.variables), { key: 'region', value: 'eu-dev-1', enabled: false }]
    useDataStore.setState({ environments: [{ ...dev, variables: JSON.stringify(variables) }, useDataStore.getState().environments[1]] })
    const r = runAssistantTool('search_environments', { query: 'EU-DEV' })
    expect(r.data).toEqual([{ environmentName: 'Dev', environmentId: 'e-dev', key: 'region', value: 'eu-dev-1', enabled: false }].map(({ enabled: _, ...v }) => v))
    expect(r.textSummary).toBe('Found 1 variable across environments.')
    // A secret's value is not searched: the model could read it a piece at a time.
    expect(runAssistantTool('search_environments', { query: 'TOK-DEV' }).data).toEqual([])
  })

  it('search_collections counts only the requests directly inside', () => {
    const r = runAssistantTool('search_collections', { query: '' })
    expect(r.data).toEqual([{ id: 'c-auth', name: 'Auth', requestCount: 2 }, { id: 'c-sub', name: 'Tokens', requestCount: 1 }])
    expect(r.textSummary).toBe('Found 2 collections.')
    expect(runAssistantTool('search_collections', { query: 'x' }).textSummary).toBe('No collections found matching "x".')
  })

  it('search_request_bodies looks only into non-empty bodies and previews 200 characters', () => {
    seedStore({ requests: [request('a', { body: 'x'.repeat(300) + 'needle' }), request('b')] })
    const r = runAssistantTool('search_request_bodies', { query: 'NEEDLE' })
    expect((r.data as Array<{ bodyPreview: string }>)[0].bodyPreview).toBe('x'.repeat(200))
    expect(r.textSummary).toBe('Found 1 request with matching body content.')
    expect(runAssistantTool('search_request_bodies', { query: '' }).data).toHaveLength(1)
  })
})

describe('lookups and navigation', () => {
  it('get_collection_contents lists only direct requests and children', () => {
    const r = runAssistantTool('get_collection_contents', { collection_id: 'c-auth' })
    expect(r.data).toEqual({
      requests: [
        { requestId: 'r-login', name: 'Login', method: 'POST', url: 'https://api.test/auth/login' },
        { requestId: 'r-me', name: 'Me', method: 'GET', url: 'https://api.test/me' },
      ],
      childCollections: [{ id: 'c-sub', name: 'Tokens', requestCount: 1 }],
      name: 'Auth',
    })
    expect(r.textSummary).toBe('Auth: 2 requests, 1 sub-collections.')
  })

  it('get_request_details reads the stored lists and authentication', () => {
    seedStore({ requests: [request('r', { name: 'N', method: 'PUT', url: 'u', headers: '[{"key":"A","value":"1"}]', auth: 'broken' })] })
    const r = runAssistantTool('get_request_details', { request_id: 'r' })
    expect(r).toMatchObject({
      displayType: 'request_detail',
      data: { id: 'r', headers: [{ key: 'A', value: '1' }], params: [], auth: { type: 'none' } },
      textSummary: 'PUT N: u',
    })
  })

  it('navigate_to_request selects and opens the request, activating a tab already open', () => {
    const first = useTabStore.getState().openTab('r-me', 'Me')
    useTabStore.getState().openTab('r-login', 'Login')
    const r = runAssistantTool('navigate_to_request', { request_id: 'r-me' })
    expect(r).toEqual({
      displayType: 'navigation',
      data: { targetType: 'request', targetId: 'r-me', label: 'GET Me', url: 'https://api.test/me' },
      textSummary: 'Opened "Me" in a new tab.',
    })
    expect(useTabStore.getState().tabs).toHaveLength(2)
    expect(useTabStore.getState().activeTabId).toBe(first)
    expect(useDataStore.getState().selectedRequestId).toBe('r-me')
  })

  it('navigate_to_collection selects the collection', () => {
    const r = runAssistantTool('navigate_to_collection', { collection_id: 'c-sub' })
    expect(r.textSummary).toBe('Navigated to collection "Tokens".')
    expect(useDataStore.getState().selectedCollectionId).toBe('c-sub')
  })

  it.each([
    ['get_request_details', { request_id: 'nope' }, 'Request not found (ID: nope).'],
    ['navigate_to_request', { request_id: 'nope' }, 'Request not found (ID: nope).'],
    ['get_collection_contents', { collection_id: 'nope' }, 'Collection not found (ID: nope).'],
    ['navigate_to_collection', { collection_id: 'nope' }, 'Collection not found (ID: nope).'],
    ['drop_tables', {}, 'Unknown tool: drop_tables'],
  ])('%s with nothing to find answers a text result', (name, input, text) => {
    expect(runAssistantTool(name, input)).toEqual({ displayType: 'text', data: null, textSummary: text })
    expect(useTabStore.getState().tabs).toHaveLength(0)
  })
})

describe('progress lines', () => {
  it.each([
    ['search_requests', { query: 'x' }, 'Searching 4 requests for "x"...', 'Searching 4 requests...'],
    ['search_collections', { query: 'y' }, 'Searching 2 collections for "y"...', 'Searching 2 collections...'],
    ['search_environments', { query: 'z' }, 'Checking 2 environments for "z"...', 'Checking 2 environments...'],
    ['search_request_bodies', { query: 'b' }, 'Searching 4 request bodies for "b"...', 'Searching 4 request bodies...'],
    ['navigate_to_request', {}, 'Opening request...', 'Opening request...'],
    ['other', {}, 'Processing...', 'Processing...'],
  ])('%s', (name, input, withInput, before) => {
    expect(toolProgressText(name, input)).toBe(withInput)
    expect(toolProgressText(name)).toBe(before)
  })
})

describe('what the model receives', () => {
  it('masks credentials and secret-looking values, while the panel keeps its data', () => {
    seedStore({
      requests: [
        request('r', {
          name: 'Secret',
          headers: JSON.stringify([
            { key: 'Authorization', value: 'Bearer abc' },
            { key: 'Cookie', value: 'sid=1' },
            { key: 'X-Api-Key', value: 'k-1' },
            { key: 'X-Auth-Token', value: 't-1' },
            { key: 'Accept', value: 'application/json' },
          ]),
          params: JSON.stringify([{ key: 'apikey', value: 'q-1' }, { key: 'page', value: '2' }]),
          auth: JSON.stringify({ type: 'basic', bearer: { token: 'bt' }, basic: { username: 'ann', password: 'pw' }, apiKey: { key: 'k', value: 'kv', addTo: 'header' } }),
        }),
      ],
      environments: [environment('e', [
        { key: 'host', value: 'h' },
        { key: 'ACCESS_TOKEN', value: 'at' },
        { key: 'client_secret', value: 'cs' },
        { key: 'db_password', value: 'dp' },
        { key: 'session_id', value: 'si' },
        { key: 'Auth_Header', value: 'ah' },
        { key: 'cookieJar', value: 'cj' },
        { key: 'apiKey', value: 'ak' },
      ])],
    })
    const detail = runAssistantTool('get_request_details', { request_id: 'r' })
    const sent = JSON.parse(resultForModel(detail).split('\n').slice(1).join('\n'))
    expect(sent.headers.map((h: { value: string }) => h.value)).toEqual([MASK, MASK, MASK, MASK, 'application/json'])
    expect(sent.params.map((p: { value: string }) => p.value)).toEqual([MASK, '2'])
    expect(sent.auth).toEqual({ type: 'basic', bearer: { token: MASK }, basic: { username: 'ann', password: MASK }, apiKey: { key: 'k', value: MASK, addTo: 'header' } })
    expect((detail.data as { auth: { basic: { password: string } } }).auth.basic.password).toBe('pw')

    const vars = runAssistantTool('search_environments', { query: '' })
    const text = resultForModel(vars)
    expect(text.startsWith('Found 8 variables across environments.\n')).toBe(true)
    const values = JSON.parse(text.split('\n')[1]).map((v: { value: string }) => v.value)
    expect(values).toEqual(['h', MASK, MASK, MASK, MASK, MASK, MASK, MASK])
    for (const secret of ['Bearer abc', 'sid=1', 'k-1', 't-1', 'q-1', '"bt"', '"pw"', '"kv"', '"at"', '"cs"', '"dp"']) {
      expect(resultForModel(detail) + resultForModel(vars)).not.toContain(secret)
    }
  })

  it('an API key sent in the query is masked in its parameter row', () => {
    seedStore({ requests: [request('r', { params: '[{"key":"sig","value":"s-1"}]', auth: '{"type":"api-key","apiKey":{"key":"sig","value":"s-1","addTo":"query"}}' })] })
    expect(resultForModel(runAssistantTool('get_request_details', { request_id: 'r' }))).not.toContain('s-1')
  })

  // Each reached the provider in clear before the one rule.
  it.each<[string, Parameters<typeof seedStore>[0], string, Record<string, string>, string]>([
    ['a key in the URL query', { requests: [request('r', { url: 'https://api.test/x?page=2&api_key=QK-1', params: '[{"key":"api_key","value":"QK-1"}]' })] },
      'get_request_details', { request_id: 'r' }, 'QK-1'],
    ['a key in a listed URL', { requests: [request('r', { name: 'Listed', url: 'https://api.test/x?access_token=LT-1' })] },
      'search_requests', { query: 'listed' }, 'LT-1'],
    ['the query name of an API-key authentication', { requests: [request('r', { name: 'Signed', url: 'https://api.test/x?sig=SG-1', auth: '{"type":"api-key","apiKey":{"key":"sig","value":"SG-1","addTo":"query"}}' })] },
      'search_requests', { query: 'signed' }, 'SG-1'],
    ['a password in the URL', { requests: [request('r', { url: 'https://ann:UP-1@api.test/x' })] }, 'get_request_details', { request_id: 'r' }, 'UP-1'],
    ['an Authentication header', { requests: [request('r', { headers: '[{"key":"Authentication","value":"AH-1"}]' })] }, 'get_request_details', { request_id: 'r' }, 'AH-1'],
    ['a credential under a harmless header name', { requests: [request('r', { headers: '[{"key":"X-Forward","value":"Bearer BH-12345"}]' })] }, 'get_request_details', { request_id: 'r' }, 'BH-12345'],
    ['a password in a JSON body', { requests: [request('r', { body: '{\n  "user": "ann",\n  "password": "BP-1"\n}' })] }, 'get_request_details', { request_id: 'r' }, 'BP-1'],
    ['a password in a body preview', { requests: [request('r', { body: '{"user":"ann","password":"PP-1"}' })] }, 'search_request_bodies', { query: 'ann' }, 'PP-1'],
    ['a password in a form body', { requests: [request('r', { body: 'user=ann&password=FP-1', bodyType: 'x-www-form-urlencoded' })] }, 'search_request_bodies', { query: 'ann' }, 'FP-1'],
    ['a passwd variable', { environments: [environment('e', [{ key: 'passwd', value: 'PW-1' }])] }, 'search_environments', { query: 'passwd' }, 'PW-1'],
    ['a client_credentials variable', { environments: [environment('e', [{ key: 'client_credentials', value: 'CC-1' }])] }, 'search_environments', { query: 'client' }, 'CC-1'],
    ['a secret-named list in a JSON body', { requests: [request('r', { body: '{"credentials":["CL-1"]}' })] }, 'get_request_details', { request_id: 'r' }, 'CL-1'],
    ['a secret-named object in a JSON body', { requests: [request('r', { body: '{"secret":{"value":"SO-1"}}' })] }, 'get_request_details', { request_id: 'r' }, 'SO-1'],
    ['a secret-named list of objects', { requests: [request('r', { body: '{"apiKeys":[{"id":1,"v":"AO-1"}]}' })] }, 'get_request_details', { request_id: 'r' }, 'AO-1'],
    ['a secret-named list cut short', { requests: [request('r', { body: '{"tokens":["TS-1", "TS-2' })] }, 'get_request_details', { request_id: 'r' }, 'TS-'],
    ['a secret-named list in a body preview', { requests: [request('r', { body: `{"user":"ann","tokens":["PV-1",${' "x",'.repeat(60)}"y"]}` })] },
      'search_request_bodies', { query: 'ann' }, 'PV-1'],
    ['a secret-named number and flag', { requests: [request('r', { body: '{"pin":1,"passcode":4711}' })] }, 'get_request_details', { request_id: 'r' }, '4711'],
    ['a name and value row', { requests: [request('r', { body: '[{"name":"password","value":"NV-1"}]', bodyType: 'form-data' })] }, 'get_request_details', { request_id: 'r' }, 'NV-1'],
    ['a name and value row cut short', { requests: [request('r', { body: '[{"name":"user","value":"ann"},{"name":"password","value":"NC-1' })] },
      'get_request_details', { request_id: 'r' }, 'NC-1'],
    ['a token in a URL path', { requests: [request('r', { name: 'Bot', url: 'https://api.chat.test/bot123456:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw/sendMessage' })] },
      'search_requests', { query: 'bot' }, 'AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw'],
    ['a hex key in a URL path behind a variable', { requests: [request('r', { url: '{{hooks}}/hook/9f86d081884c7d659a2feaa0c55ad015a3bf4f1b/run' })] },
      'get_request_details', { request_id: 'r' }, '9f86d081884c7d659a2feaa0c55ad015a3bf4f1b'],
    ['user info in a database URL variable', { environments: [environment('e', [{ key: 'DATABASE_URL', value: 'postgres://admin:DB-PW-1@db.internal:5432/app' }])] },
      'search_environments', { query: 'database' }, 'DB-PW-1'],
    ['user info in a URL without a scheme', { environments: [environment('e', [{ key: 'upstream', value: 'admin:UP-NS-1@cache.internal:6379' }])] },
      'search_environments', { query: 'upstream' }, 'UP-NS-1'],
    ['a token as the whole user info', { requests: [request('r', { url: 'https://ghtok42@git.test/repo.git' })] }, 'get_request_details', { request_id: 'r' }, 'ghtok42'],
    ['user info inside a body', { requests: [request('r', { body: '{"dsn":"mysql://root:BD-PW-1@10.0.0.2/shop"}' })] }, 'get_request_details', { request_id: 'r' }, 'BD-PW-1'],
    ['a prefixed key under a harmless name', { environments: [environment('e', [{ key: 'sk', value: 'sk-live-4eC39HqLyjWDarjtT1zdp7dc' }])] },
      'search_environments', { query: 'sk' }, '4eC39HqLyjWDarjtT1zdp7dc'],
    ['a prefixed key in a header', { requests: [request('r', { headers: '[{"key":"X-Upstream","value":"ghp_R2d2C3poR2d2C3poR2d2C3poR2d2C3po12"}]' })] },
      'get_request_details', { request_id: 'r' }, 'R2d2C3po'],
    ['a private key block', { environments: [environment('e', [{ key: 'signing', value: '-----BEGIN PRIVATE KEY-----\nMIIEvPK1abc\n-----END PRIVATE KEY-----' }])] },
      'search_environments', { query: 'signing' }, 'MIIEvPK1abc'],
    ['a signed token in a form body', { requests: [request('r', { body: 'grant=jwt&assertion=eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.c2lnbmF0dXJl', bodyType: 'x-www-form-urlencoded' })] },
      'search_request_bodies', { query: 'grant' }, 'eyJzdWIiOiIxMjMifQ'],
    ['a prefixed key in a request name', { requests: [request('r', { name: 'Try sk-proj-Zx81KqPl0mWv3TyQ' })] }, 'search_requests', { query: 'try' }, 'Zx81KqPl0mWv3TyQ'],
  ])('masks %s', (_name, records, tool, input, secret) => {
    seedStore(records)
    const result = runAssistantTool(tool, input)
    expect(resultForModel(result)).not.toContain(secret)
    expect(resultForModel(result)).toContain(MASK)
  })

  it.each<[string, Parameters<typeof seedStore>[0], string, string]>([
    ['a URL query', { requests: [request('r', { url: 'https://api.test/x?api_key=QK-1' })] }, 'search_requests', 'QK-1'],
    ['a JSON body', { requests: [request('r', { body: '{"password":"BP-1"}' })] }, 'search_request_bodies', 'BP-1'],
    ['a variable', { environments: [environment('e', [{ key: 'passwd', value: 'PW-1' }])] }, 'search_environments', 'PW'],
    ['a URL path', { requests: [request('r', { url: 'https://api.chat.test/bot123456:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw/sendMessage' })] }, 'search_requests', 'AAHdq'],
    ['user info of a variable', { environments: [environment('e', [{ key: 'DATABASE_URL', value: 'postgres://admin:DB-PW-1@db.internal/app' }])] }, 'search_environments', 'DB-PW'],
    ['a prefixed key', { environments: [environment('e', [{ key: 'sk', value: 'sk-live-4eC39HqLyjWDarjtT1zdp7dc' }])] }, 'search_environments', '4eC39'],
    ['a secret-named list', { requests: [request('r', { body: '{"credentials":["CL-1"]}' })] }, 'search_request_bodies', 'CL-1'],
    ['a name and value row', { requests: [request('r', { body: '[{"name":"password","value":"NV-1"}]' })] }, 'search_request_bodies', 'NV-1'],
    ['a request name', { requests: [request('r', { name: 'Try sk-proj-Zx81KqPl0mWv3TyQ' })] }, 'search_requests', 'Zx81'],
  ])('finds no secret by its value in %s', (_name, records, tool, query) => {
    seedStore(records)
    expect(runAssistantTool(tool, { query }).data).toEqual([])
  })

  it('keeps what is not secret as it is', () => {
    expect(maskUrl('https://{{host}}/x?page=2&q=a%20b#top')).toBe('https://{{host}}/x?page=2&q=a%20b#top')
    expect(maskUrl('https://api.test/cb#access_token=T-1&state=s')).toBe(`https://api.test/cb#access_token=${MASK}&state=s`)
    expect(maskBody('{"user":"ann","n":1}')).toBe('{"user":"ann","n":1}')
    expect(maskBody('{"user": {{user}}, "token": "T-1", "pin": 1}')).toBe(`{"user": {{user}}, "token": "${MASK}", "pin": 1}`)
    expect(maskBody('{"password":"cut sho')).toBe(`{"password":"${MASK}`)
    expect(maskBody('{"tokens":["a","b"],"n":2')).toBe(`{"tokens":"${MASK}","n":2`)
    expect(maskBody('{"token": {{tok}}, "keys": [], "secret": null')).toBe('{"token": {{tok}}, "keys": [], "secret": null')
    for (const url of [
      'https://api.test/users/550e8400-e29b-41d4-a716-446655440000/orders',
      'https://blog.test/posts/how-to-ship-an-api-in-2024',
      'https://api.test/v2/reports/2024-01-01T00:00:00Z',
      'https://{{user}}:{{password}}@{{host}}/x',
      'mailto:ann@mail.test',
    ]) {
      expect(maskUrl(url)).toBe(url)
    }
    expect(maskBody('{"contact":"ann@mail.test","at":"10:30"}')).toBe('{"contact":"ann@mail.test","at":"10:30"}')
    // A broken escape in a row name is read as written, not thrown.
    expect(maskBody('[{"name":"pass\\x","value":"BE-1"')).toBe(`[{"name":"pass\\x","value":"${MASK}"`)
  })

  it('is the summary, a line feed and the data, null for a text result', () => {
    expect(resultForModel(runAssistantTool('nope', {}))).toBe('Unknown tool: nope\nnull')
  })
})
