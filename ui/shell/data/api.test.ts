import { vi } from 'vitest'

const invoke = vi.fn(async (..._args: unknown[]) => null)
const invokeJsonText = vi.fn(async (..._args: unknown[]) => null)
vi.mock('../ipc', () => ({
  invoke: (...args: unknown[]) => invoke(...args),
  invokeJsonText: (...args: unknown[]) => invokeJsonText(...args),
  hasIpcBridge: () => '__TAVELIN_IPC__' in window,
}))

const { DataApi, dataApi } = await import('./api')
const { MemoryDataApi } = await import('./memory')

describe('DataApi', () => {
  beforeEach(() => invoke.mockClear())

  it.each([
    ['workspaces.list', () => DataApi.workspaces.list(), 'list_workspaces', {}],
    ['collections.create without parent', () => DataApi.collections.create('w', 'n'), 'create_collection', { workspaceId: 'w', name: 'n', parentId: null }],
    ['requests.list without collection', () => DataApi.requests.list('w'), 'list_requests', { workspaceId: 'w', collectionId: null }],
    ['requests.create keeps collectionId as given', () => DataApi.requests.create('w', null, 'n', 'GET'), 'create_request', { workspaceId: 'w', collectionId: null, name: 'n', method: 'GET' }],
    ['environments.setActive without id', () => DataApi.environments.setActive('w'), 'set_active_environment', { workspaceId: 'w', environmentId: null }],
    ['history.list without limit', () => DataApi.history.list('w'), 'list_history', { workspaceId: 'w', limit: 50 }],
    ['history.list with limit', () => DataApi.history.list('w', 3), 'list_history', { workspaceId: 'w', limit: 3 }],
    ['collections.move', () => DataApi.collections.move('c', null, 2), 'move_collection', { id: 'c', parentId: null, sortOrder: 2 }],
    ['postmanScanner.scan', () => DataApi.postmanScanner.scan(), 'scan_postman_files', {}],
    ['sync.resolveConflict', () => DataApi.sync.resolveConflict('c', 'keep_both'), 'resolve_sync_conflict', { conflictId: 'c', resolution: 'keep_both' }],
  ])('%s sends the exact arguments', async (_name, call, cmd, args) => {
    await call()
    expect(invoke).toHaveBeenCalledWith(cmd, args)
    expect(Object.keys(invoke.mock.calls[0][1] as object)).toEqual(Object.keys(args))
  })

  it('passes the plain-text rejection through unchanged', async () => {
    invoke.mockRejectedValueOnce('Query returned no rows')
    await expect(DataApi.requests.get('x')).rejects.toBe('Query returned no rows')
  })
})

describe('dataApi', () => {
  afterEach(() => {
    delete (window as unknown as Record<string, unknown>).__TAVELIN_IPC__
  })

  it('sends an import as the JSON text of its arguments, written ahead', async () => {
    const request = { name: 'é "q"', method: 'GET', url: 'u', headers: '[]', params: '[]', body: '\u2028', bodyType: 'none', auth: '{}' }
    const collections = [{ name: 'A', requests: [request], subCollections: [{ name: 'B', requests: [] }] }, { name: '😀', requests: [request] }]
    const environment = { name: 'E', variables: '[]' }
    invoke.mockClear()
    invokeJsonText.mockResolvedValueOnce({ collectionIds: 'c1,c2,c3', requestIds: 'r1,r2', environmentId: 'e', storedAt: 5 } as never)
    expect(await DataApi.imports.store('w', collections, environment)).toEqual({
      collectionIds: ['c1', 'c2', 'c3'],
      requestIds: ['r1', 'r2'],
      environmentId: 'e',
      storedAt: 5,
    })
    expect(invoke).not.toHaveBeenCalled()
    expect(invokeJsonText).toHaveBeenCalledTimes(1)
    const [cmd, parts] = invokeJsonText.mock.calls[0] as [string, Uint8Array[]]
    expect(cmd).toBe('store_import')
    expect(Buffer.concat(parts).toString('utf8')).toBe(JSON.stringify({ workspaceId: 'w', collections, environment }))
  })

  it.each<[string, unknown]>([
    ['no answer', null],
    ['lists of ids', { collectionIds: ['c1'], requestIds: [], environmentId: null }],
    ['no requests', { collectionIds: '', environmentId: null }],
  ])('refuses an import answer with %s, in words', async (_name, answer) => {
    invokeJsonText.mockResolvedValueOnce(answer as never)
    await expect(DataApi.imports.store('w', [], null)).rejects.toThrow('The store answered the import in a form the window does not read')
  })

  it('reads an import answer with no ids as empty lists', async () => {
    invokeJsonText.mockResolvedValueOnce({ collectionIds: '', requestIds: '', environmentId: null } as never)
    expect(await DataApi.imports.store('w', [], null)).toEqual({ collectionIds: [], requestIds: [], environmentId: null })
  })

  it('chooses afresh at every call', () => {
    expect(dataApi()).toBe(MemoryDataApi)
    ;(window as unknown as Record<string, unknown>).__TAVELIN_IPC__ = {}
    expect(dataApi()).toBe(DataApi)
  })
})
