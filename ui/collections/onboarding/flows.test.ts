import type { PostmanFileInfo } from '../../shell/data/types'
import type { ImportedCollection, ImportedEnvironment } from '../../shell/lib/collection-types'
import { countRequests, importAppData, importFiles, importWorkspace, scanFiles, verifyAndListWorkspaces, type PostmanSources } from './flows'

type Environments = ImportedEnvironment | ImportedEnvironment[] | null
type Call = [string[], string | string[] | null]

/**
 * A recording importer: each call as [collection names, environment name],
 * or with a list of environments their names (none: null).
 */
function recorder(fail?: (collections: ImportedCollection[], env: Environments) => unknown) {
  const calls: Call[] = []
  const received: Array<[ImportedCollection[], Environments]> = []
  const onImport = vi.fn(async (collections: ImportedCollection[], env: Environments) => {
    const failure = fail?.(collections, env)
    if (failure !== undefined) throw failure
    const names = Array.isArray(env) ? (env.length > 0 ? env.map((e) => e.name) : null) : (env?.name ?? null)
    calls.push([collections.map((c) => c.name), names])
    received.push([collections, env])
  })
  return { calls, received, onImport }
}
const first = (env: Environments, i = 0) => (Array.isArray(env) ? env[i] : env)

function sources(overrides: { extract?: () => Promise<string>; scan?: () => Promise<PostmanFileInfo[]>; files?: Record<string, string>; api?: Partial<PostmanSources['postmanApi']> } = {}): PostmanSources {
  return {
    postmanAppData: { extract: overrides.extract ?? (async () => extraction({})) },
    postmanScanner: {
      scan: overrides.scan ?? (async () => []),
      readFile: async (path: string) => {
        const text = overrides.files?.[path]
        if (text === undefined) throw `Failed to read ${path}: No such file or directory`
        return text
      },
    },
    postmanApi: {
      verifyKey: async () => ({}),
      listWorkspaces: async () => [],
      listCollections: async () => [],
      getCollection: async () => '{}',
      listEnvironments: async () => '[]',
      ...overrides.api,
    },
  } as PostmanSources
}

const usersCollection = {
  info: { name: 'Users API' },
  item: [
    { name: 'List', request: { method: 'GET', url: 'https://api.test/users' } },
    {
      name: 'Admin',
      item: [
        { name: 'Create', request: { method: 'POST', url: 'https://api.test/users' } },
        { name: 'Roles', item: [{ name: 'Grant', request: { method: 'PUT', url: 'https://api.test/roles' } }] },
      ],
    },
  ],
  variable: [{ key: 'base', value: 'https://api.test' }],
}

function extraction(parts: { collections?: unknown[]; environments?: unknown[]; requests?: unknown[] }): string {
  const collections = parts.collections ?? []
  const environments = parts.environments ?? []
  const requests = parts.requests ?? []
  return JSON.stringify({
    collections,
    environments,
    folders: [],
    requests,
    stats: { collectionsFound: collections.length, environmentsFound: environments.length, foldersFound: 0, requestsFound: requests.length, totalBytesScanned: 1000 },
  })
}

describe('desktop data', () => {
  it.each([
    ['both counts 0', async () => extraction({ environments: [{ name: 'E', values: [] }] })],
    ['no data folder', async () => { throw 'Postman not found. No data at ~/.config/Postman/Partitions/' }],
    ['no store', async () => { throw 'No Postman IndexedDB found in any partition' }],
  ])('%s is the absence of data, not an import', async (_label, extract) => {
    const r = recorder()
    expect(await importAppData(sources({ extract }), r.onImport)).toEqual({ state: 'not-found' })
    expect(r.onImport).not.toHaveBeenCalled()
  })

  it('an empty database is an error with its text', async () => {
    const r = recorder()
    const outcome = await importAppData(sources({ extract: async () => { throw 'Postman database is empty' } }), r.onImport)
    expect(outcome).toEqual({ state: 'error', message: 'Postman database is empty' })
  })

  it('imports the environments first, all in one call, then each distinct collection once; loose requests are left out', async () => {
    const r = recorder()
    const text = extraction({
      collections: [usersCollection, usersCollection, { info: { name: 'Other' }, item: [{ name: 'Ping', request: { url: 'https://o.test' } }] }],
      environments: [{ name: 'Dev', values: [{ key: 'k', value: 'v', enabled: false }] }, { name: 'Broken', values: 'x' }, { values: [] }],
      requests: [{ name: 'Loose', url: 'https://l.test', method: 'GET' }],
    })
    const outcome = await importAppData(sources({ extract: async () => text }), r.onImport)
    expect(outcome).toMatchObject({ state: 'done', imported: true, stats: { collectionsFound: 3 } })
    expect(r.calls).toEqual([
      [[], ['Users API Variables', 'Dev', 'Imported Environment']],
      [['Requests', 'Admin', 'Other'], null],
    ])
    expect(first(r.received[0][1], 1)!.variables).toEqual([{ key: 'k', value: 'v', enabled: false }])
    expect(outcome).toMatchObject({ stored: { collections: 3, environments: 3 } })
    const admin = r.received[1][0][1]
    // Reduced to the fields the importer reads; sub-collections kept.
    expect(Object.keys(admin)).toEqual(['name', 'requests', 'subCollections'])
    expect(Object.keys(r.received[1][0][0])).toEqual(['name', 'requests'])
    expect(Object.keys(admin.requests[0])).toEqual(['name', 'method', 'url', 'headers', 'params', 'body', 'bodyType', 'auth'])
  })

  it('hundreds of environments are one call', async () => {
    const r = recorder()
    const environments = Array.from({ length: 840 }, (_, i) => ({ name: `Env ${i}`, values: [{ key: 'k', value: String(i) }] }))
    const outcome = await importAppData(sources({ extract: async () => extraction({ collections: [usersCollection], environments }) }), r.onImport)
    expect(r.onImport).toHaveBeenCalledTimes(2)
    expect((r.calls[0][1] as string[]).length).toBe(841)
    expect(outcome).toMatchObject({ state: 'done', stored: { environments: 841 } })
  })

  const named = (name: string | undefined, id: string | undefined, paths: string[]) => ({
    ...(name === undefined ? {} : { info: { name, ...(id === undefined ? {} : { _postman_id: id }) } }),
    item: paths.map((p) => ({ name: p, request: { url: `https://c.test/${p}` } })),
  })
  it.each([
    ['an exact copy later on', [named('A', '1', ['a']), named('B', '2', ['b']), named('A', '1', ['a'])], [['A', ['a']], ['B', ['b']]]],
    ['same name, id and count, other requests', [named('A', '1', ['a']), named('A', '1', ['z'])], [['A', ['a']], ['A', ['z']]]],
    ['same requests under another id', [named('A', '1', ['a']), named('A', '2', ['a'])], [['A', ['a']], ['A', ['a']]]],
    ['copies of two look-alikes, interleaved', [named('A', '1', ['a']), named('A', '1', ['z']), named('A', '1', ['a']), named('A', '1', ['z']), named('A', '1', ['a'])], [['A', ['a']], ['A', ['z']]]],
    ['no info at all', [named(undefined, undefined, ['a', 'b']), named(undefined, undefined, ['a', 'b']), named(undefined, undefined, ['a', 'c'])], [['Imported Collection', ['a', 'b']], ['Imported Collection', ['a', 'c']]]],
  ])('a collection is stored once however often the store holds it: %s', async (_label, collections, stored) => {
    const r = recorder()
    await importAppData(sources({ extract: async () => extraction({ collections }) }), r.onImport)
    expect(r.received).toHaveLength(1)
    expect(r.received[0][0].map((c) => [c.name, c.requests.map((q) => q.name)])).toEqual(stored)
  })

  it('without collections, loose requests go through the collection conversion with their body modes translated', async () => {
    const r = recorder()
    const text = extraction({
      requests: [
        { name: 'Item', request: { method: 'put', url: { raw: 'https://a.test/x?q=1', query: [{ key: 'q', value: '1' }] }, body: { mode: 'raw', raw: '{"a":1}' } } },
        { name: 'Form', url: 'https://a.test/form', method: 'POST', headers: [{ key: 'X-A', value: '1' }], dataMode: 'params', data: [{ key: 'f', value: 'v' }] },
        { name: 'Encoded', url: 'https://a.test/enc', method: 'POST', body: { mode: 'urlencoded', urlencoded: [{ key: 'u', value: 'w' }] } },
        { url: 'https://a.test/q', method: 'GET', queryParams: [{ key: 'p', value: '2' }] },
      ],
    })
    await importAppData(sources({ extract: async () => text }), r.onImport)
    expect(r.calls).toEqual([[['Imported from Postman'], null]])
    const requests = r.received[0][0][0].requests
    expect(requests.map((q) => [q.name, q.method, q.url, q.bodyType])).toEqual([
      ['Item', 'PUT', 'https://a.test/x', 'json'],
      ['Form', 'POST', 'https://a.test/form', 'form-data'],
      ['Encoded', 'POST', 'https://a.test/enc', 'x-www-form-urlencoded'],
      ['Untitled', 'GET', 'https://a.test/q', 'none'],
    ])
    // Every body is text, as the store requires.
    expect(requests.every((q) => typeof q.body === 'string')).toBe(true)
    expect(JSON.parse(requests[1].body)).toEqual([{ key: 'f', value: 'v', enabled: true, type: 'text' }])
    expect(requests[1].headers).toEqual([{ key: 'X-A', value: '1', enabled: true }])
    expect(requests[3].params).toEqual([{ key: 'p', value: '2', enabled: true }])
  })

  it('counts what was stored, not what was found, and names the parts the converter could not read', async () => {
    const r = recorder()
    const broken = { info: { name: 'Half' }, item: [{ name: 'Bad folder', item: [{ name: 'X', request: 5 }] }, { name: 'Ok', request: { url: 'https://h.test' } }] }
    const text = extraction({ collections: [usersCollection, usersCollection, broken], environments: [{ name: 'Dev', values: [] }] })
    const outcome = await importAppData(sources({ extract: async () => text }), r.onImport)
    expect(outcome).toMatchObject({
      state: 'done',
      stats: { collectionsFound: 3 },
      // Users API gives "Requests" and "Admin"; Half gives "Requests"; its own variables and Dev are environments.
      stored: { collections: 3, requests: 4, environments: 2 },
      problems: ['Half: Failed to parse "Bad folder": The request is not an object'],
    })
  })

  it('stores nothing once the guide is closed', async () => {
    const r = recorder()
    const closing = new AbortController()
    let answer: (text: string) => void = () => {}
    const pending = importAppData(sources({ extract: () => new Promise<string>((resolve) => (answer = resolve)) }), r.onImport, closing.signal)
    closing.abort()
    answer(extraction({ collections: [usersCollection], environments: [{ name: 'Dev', values: [] }] }))
    expect(await pending).toEqual({ state: 'stopped' })
    expect(r.onImport).not.toHaveBeenCalled()
  })

  it('a failing import shows its message; what was imported before stays', async () => {
    const r = recorder((collections) => (collections.length > 0 ? new Error('No workspace is open to import into') : undefined))
    const text = extraction({ collections: [usersCollection], environments: [{ name: 'Dev', values: [] }] })
    const outcome = await importAppData(sources({ extract: async () => text }), r.onImport)
    expect(outcome).toEqual({ state: 'error', message: 'No workspace is open to import into' })
    expect(r.calls.map((c) => c[1])).toEqual([['Users API Variables', 'Dev']])
  })
})

describe('API key', () => {
  it('a command failure reads "Failed to verify API key"; a failure of the interface keeps its message', async () => {
    const progress = vi.fn()
    const refused = sources({ api: { verifyKey: async () => { throw 'Invalid API key (status 401 Unauthorized)' } } })
    expect(await verifyAndListWorkspaces(refused, 'PMAK-x', progress)).toEqual({ state: 'error', message: 'Failed to verify API key' })
    expect(progress).not.toHaveBeenCalled()
    const broken = sources({ api: { listWorkspaces: async () => { throw new TypeError('bad answer') } } })
    expect(await verifyAndListWorkspaces(broken, 'PMAK-x', progress)).toEqual({ state: 'error', message: 'bad answer' })
    expect(progress).toHaveBeenCalledWith('loading-workspaces')
  })

  it('pulls every collection by uid (else id), counts requests at every depth, and survives a failed environment list', async () => {
    const r = recorder()
    const asked: string[] = []
    const api = sources({
      api: {
        listCollections: async () => [{ id: 'c1', name: 'Users API', uid: '9-c1' }, { id: 'c2', name: 'Empty', uid: null }],
        getCollection: async (_key: string, id: string) => {
          asked.push(id)
          return JSON.stringify(id === '9-c1' ? usersCollection : { info: { name: 'Empty' }, item: [] })
        },
        listEnvironments: async () => { throw 'Network error: reset' },
      },
    })
    const outcome = await importWorkspace(api, 'PMAK-x', { id: 'w1', name: 'Team', type: 'team' }, r.onImport)
    expect(asked).toEqual(['9-c1', 'c2'])
    // Counted as converted: the loose requests and each folder are collections.
    expect(outcome).toEqual({ state: 'done', collections: 3, requests: 3, imported: true })
    expect(r.calls).toEqual([[[], 'Users API Variables'], [['Requests', 'Admin', 'Empty'], null]])
    expect(countRequests(r.received[1][0])).toBe(3)
  })

  it('names the parts of a collection the converter could not read; stops storing once the guide is closed', async () => {
    const r = recorder()
    const half = { info: { name: 'Half' }, item: [{ name: 'Bad folder', item: [{ name: 'X', request: 5 }] }, { name: 'Ok', request: { url: 'https://h.test' } }] }
    const api = sources({ api: { listCollections: async () => [{ id: 'c1', name: 'Half', uid: null }], getCollection: async () => JSON.stringify(half) } })
    expect(await importWorkspace(api, 'k', { id: 'w', name: 'W', type: null }, r.onImport)).toEqual({
      state: 'done', collections: 1, requests: 1, imported: true, problems: ['Half: Failed to parse "Bad folder": The request is not an object'],
    })
    const closing = new AbortController()
    const late = recorder()
    const slow = sources({
      api: {
        listCollections: async () => [{ id: 'c1', name: 'Users', uid: null }],
        getCollection: async () => {
          closing.abort()
          return JSON.stringify(usersCollection)
        },
        listEnvironments: async () => JSON.stringify([{ name: 'Dev', values: [] }]),
      },
    })
    expect(await importWorkspace(slow, 'k', { id: 'w', name: 'W', type: null }, late.onImport, closing.signal)).toEqual({ state: 'stopped' })
    expect(late.onImport).not.toHaveBeenCalled()
  })

  it('imports the workspace environments one by one before the collections', async () => {
    const r = recorder()
    const api = sources({ api: { listEnvironments: async () => JSON.stringify([{ id: 'e1', name: 'Dev', values: [] }, { id: 'e2', values: [] }, { id: 'e3' }]) } })
    await importWorkspace(api, 'PMAK-x', { id: 'w', name: 'W', type: null }, r.onImport)
    expect(r.calls).toEqual([[[], 'Dev'], [[], 'Imported Environment']])
  })

  it('a failing fetch reads "Import failed"; a failing importer keeps its message', async () => {
    const r = recorder()
    const failing = sources({ api: { listCollections: async () => [{ id: 'c', name: 'C', uid: null }], getCollection: async () => { throw 'Failed to get collection (status 404 Not Found)' } } })
    expect(await importWorkspace(failing, 'k', { id: 'w', name: 'W', type: null }, r.onImport)).toEqual({ state: 'error', message: 'Import failed' })
    const store = recorder(() => new Error('Import stopped: disk full'))
    const ok = sources({ api: { listCollections: async () => [{ id: 'c', name: 'C', uid: null }], getCollection: async () => JSON.stringify(usersCollection) } })
    expect(await importWorkspace(ok, 'k', { id: 'w', name: 'W', type: null }, store.onImport)).toEqual({ state: 'error', message: 'Import stopped: disk full' })
  })
})

describe('export files', () => {
  const file = (path: string, fileType: PostmanFileInfo['fileType']): PostmanFileInfo => ({ path, fileName: path.split('/').pop()!, fileType, sizeBytes: 10, modifiedAt: 1 })

  it('scans only with a back end; a missing bridge reads as no files, other failures as errors', async () => {
    const scan = vi.fn(async () => [file('/h/Downloads/a.postman_collection.json', 'collection')])
    expect(await scanFiles(sources({ scan }), false)).toEqual({ state: 'done', files: [] })
    expect(scan).not.toHaveBeenCalled()
    // With a back end, a failure is shown whatever its words: "invoke" in it is not "no files".
    expect(await scanFiles(sources({ scan: async () => { throw 'invoke is not a function' } }), true)).toEqual({ state: 'error', message: 'invoke is not a function' })
    expect(await scanFiles(sources({ scan: async () => { throw 'Could not determine HOME directory' } }), true)).toEqual({ state: 'error', message: 'Could not determine HOME directory' })
  })

  it('imports the selection in one call: every collection, the last environment, exports read but unused', async () => {
    const files = [
      file('/h/Downloads/users.postman_collection.json', 'collection'),
      file('/h/Desktop/dev.postman_environment.json', 'environment'),
      file('/h/Desktop/prod.postman_environment.json', 'environment'),
      file('/h/Desktop/broken.postman_environment.json', 'environment'),
      file('/h/Documents/all.postman_export.json', 'export'),
    ]
    const contents: Record<string, string> = {
      [files[0].path]: JSON.stringify(usersCollection),
      [files[1].path]: JSON.stringify({ name: 'Dev', values: [] }),
      [files[2].path]: JSON.stringify({ name: 'Prod', values: [{ key: 'a', value: 'b' }] }),
      [files[3].path]: '{not json',
      [files[4].path]: '{}',
    }
    const r = recorder()
    const api = sources({ files: contents })
    expect(await importFiles(api, files, files.map((f) => f.path), r.onImport)).toBe(true)
    expect(r.calls).toEqual([[['Requests', 'Admin'], 'Prod']])
    const none = recorder()
    expect(await importFiles(api, files, [files[4].path], none.onImport)).toBe(false)
    expect(none.onImport).not.toHaveBeenCalled()
    await expect(importFiles(api, [file('/h/Downloads/gone.postman_collection.json', 'collection')], ['/h/Downloads/gone.postman_collection.json'], none.onImport)).rejects.toMatch(/^Failed to read /)
  })

  it('reports each unreadable or broken file by name and stores the others', async () => {
    const files = [
      file('/h/Downloads/cut.postman_collection.json', 'collection'),
      file('/h/Downloads/gone.postman_collection.json', 'collection'),
      file('/h/Downloads/list.postman_collection.json', 'collection'),
      file('/h/Downloads/users.postman_collection.json', 'collection'),
      file('/h/Desktop/bad.postman_environment.json', 'environment'),
    ]
    const contents: Record<string, string> = {
      [files[0].path]: '{"info":',
      [files[2].path]: '[]',
      [files[3].path]: JSON.stringify(usersCollection),
      [files[4].path]: '{"name":"x"}',
    }
    const r = recorder()
    const problems: string[] = []
    expect(await importFiles(sources({ files: contents }), files, files.map((f) => f.path), r.onImport, { onProblem: (p) => problems.push(p) })).toBe(true)
    expect(r.calls).toEqual([[['Requests', 'Admin'], 'Users API Variables']])
    expect(problems.map((p) => p.slice(0, p.indexOf(':')))).toEqual([
      'cut.postman_collection.json', 'gone.postman_collection.json', 'list.postman_collection.json', 'bad.postman_environment.json',
    ])
    expect(problems[1]).toBe('gone.postman_collection.json: Failed to read /h/Downloads/gone.postman_collection.json: No such file or directory')
    expect(problems[3]).toBe('bad.postman_environment.json: Not a Postman environment: no list of values')
    const closing = new AbortController()
    closing.abort()
    const late = recorder()
    expect(await importFiles(sources({ files: contents }), files, [files[3].path], late.onImport, { signal: closing.signal })).toBe(false)
    expect(late.onImport).not.toHaveBeenCalled()
  })
})
