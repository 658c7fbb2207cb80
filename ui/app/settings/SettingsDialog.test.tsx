import { vi } from 'vitest'
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react'
import { createMemoryDataApi, type CoreDataApi } from '../../shell/data/memory'
import type { PostmanFileInfo } from '../../shell/data/types'

let api: CoreDataApi
const scanner = { scan: vi.fn(), readFile: vi.fn() }
vi.mock('../../shell/data/api', () => ({ dataApi: () => api, hasIpcBridge: () => false, DataApi: { postmanScanner: scanner } }))

const { SettingsDialog } = await import('./SettingsDialog')
const { useDataStore, initialDataFields } = await import('../../shell/stores/data-store')
const { setSyncState } = await import('../../sync/test-support')
const { useAssistantStore } = await import('../../assistant/assistant-store')

const file = (name: string, fileType: PostmanFileInfo['fileType'], sizeBytes = 2048): PostmanFileInfo => ({
  path: `/home/u/Downloads/${name}`,
  fileName: name,
  fileType,
  sizeBytes,
  modifiedAt: 0,
})
const COLLECTION = file('shop.postman_collection.json', 'collection')
const ENVIRONMENT = file('local.postman_environment.json', 'environment')
const EXPORT = file('all.postman_export.json', 'export')

const collectionText = JSON.stringify({
  info: { name: 'Shop', schema: 'https://schema.getpostman.com/json/collection/v2.1.0/collection.json' },
  item: [
    { name: 'Users', item: ['a', 'b', 'c'].map((n) => ({ name: n, request: { method: 'GET', url: `https://h.test/${n}` } })) },
    { name: 'Orders', item: ['d', 'e'].map((n) => ({ name: n, request: { method: 'POST', url: `https://h.test/${n}` } })) },
  ],
})
const environmentText = JSON.stringify({ values: [{ key: 'host', value: 'h.test' }, { key: 'off', value: 'x', enabled: false }] })
const texts: Record<string, string> = { [COLLECTION.path]: collectionText, [ENVIRONMENT.path]: environmentText, [EXPORT.path]: '{}' }

beforeEach(async () => {
  api = createMemoryDataApi()
  const w = await api.workspaces.create('Work')
  useDataStore.setState({ ...initialDataFields(), workspaces: [w], activeWorkspaceId: w.id, initialized: true })
  scanner.scan.mockReset()
  scanner.readFile.mockReset()
  scanner.readFile.mockImplementation(async (path: string) => texts[path])
})

const open = () => render(<SettingsDialog open onOpenChange={() => {}} />)
const button = (name: string | RegExp) => screen.getByRole('button', { name })

async function scanned(files: PostmanFileInfo[]) {
  scanner.scan.mockResolvedValue(files)
  open()
  fireEvent.click(button('Scan for Postman Files'))
  await screen.findByTestId(files.length ? 'scanned-files' : 'settings-dialog')
}

describe('SettingsDialog', () => {
  it('shows its version line', () => {
    open()
    expect(screen.getByText('Tavelin v0.1.0')).toBeInTheDocument()
  })

  it('selects every scanned file and counts the selection in the import button', async () => {
    await scanned([COLLECTION, ENVIRONMENT, EXPORT])
    expect(button('Import 3 files')).toBeEnabled()
    fireEvent.click(screen.getByRole('checkbox', { name: ENVIRONMENT.fileName }))
    fireEvent.click(screen.getByRole('checkbox', { name: EXPORT.fileName }))
    expect(button('Import 1 file')).toBeEnabled()
  })

  it('imports a collection file with two folders and five requests, and an environment file', async () => {
    await scanned([COLLECTION, ENVIRONMENT])
    fireEvent.click(button('Import 2 files'))
    expect(await screen.findByText('Imported 2 collections with 5 requests')).toBeInTheDocument()
    const ws = useDataStore.getState().activeWorkspaceId!
    const roots = (await api.collections.list(ws)).filter((c) => c.parentId === null)
    expect(roots.map((c) => c.name)).toEqual(['Users', 'Orders'])
    expect(await api.requests.list(ws)).toHaveLength(5)
    const [env] = await api.environments.list(ws)
    expect(env.name).toBe('Imported Environment')
    expect(JSON.parse(env.variables)).toEqual([
      { key: 'host', value: 'h.test', enabled: true },
      { key: 'off', value: 'x', enabled: false },
    ])
  })

  it('reads an environment file the way every Postman import does', async () => {
    texts[ENVIRONMENT.path] = JSON.stringify({ name: 'Local', values: [{ key: 'port', value: 8080 }, { key: 'auth', value: { user: 'u' } }, { key: 'none' }] })
    try {
      await scanned([ENVIRONMENT])
      fireEvent.click(button('Import 1 file'))
      expect(await screen.findByText('Imported 0 collections with 0 requests')).toBeInTheDocument()
      const [env] = await api.environments.list(useDataStore.getState().activeWorkspaceId!)
      expect(env.name).toBe('Local')
      expect(JSON.parse(env.variables)).toEqual([
        { key: 'port', value: '8080', enabled: true },
        { key: 'auth', value: '{"user":"u"}', enabled: true },
        { key: 'none', value: '', enabled: true },
      ])
    } finally {
      texts[ENVIRONMENT.path] = environmentText
    }
  })

  it('skips an export file and counts nothing', async () => {
    await scanned([EXPORT])
    fireEvent.click(button('Import 1 file'))
    expect(await screen.findByText('Imported 0 collections with 0 requests')).toBeInTheDocument()
    expect(scanner.readFile).not.toHaveBeenCalled()
  })

  it.each([
    ['a thrown error shows its message', new Error('Permission denied'), 'Permission denied'],
    ["a command's own text reads Scan failed", 'scan_postman_files failed', 'Scan failed'],
  ])('%s', async (_name, failure, shown) => {
    scanner.scan.mockRejectedValue(failure)
    open()
    fireEvent.click(button('Scan for Postman Files'))
    expect(await screen.findByText(shown)).toBeInTheDocument()
  })

  it('a collection file that fails to store reports Import failed', async () => {
    await scanned([COLLECTION])
    vi.spyOn(api.collections, 'create').mockRejectedValueOnce('FOREIGN KEY constraint failed')
    fireEvent.click(button('Import 1 file'))
    expect(await screen.findByText('Error: Import failed')).toBeInTheDocument()
  })

  it('with no files found says so', async () => {
    await scanned([])
    expect(await screen.findByText('No Postman files found.')).toBeInTheDocument()
  })

  it('a stored key shows twelve bullets; Save trims a new one and Remove Key removes it', async () => {
    const setApiKey = vi.fn(async (key: string) => useAssistantStore.setState({ apiKey: key || null }))
    useAssistantStore.setState({ apiKey: 'sk-ant-old', setApiKey })
    open()
    const field = screen.getByLabelText('Anthropic API Key')
    expect(field).toHaveAttribute('placeholder', '••••••••••••')
    expect(within(screen.getByRole('region', { name: 'AI Assistant' })).getByText('Connected')).toBeInTheDocument()
    fireEvent.change(field, { target: { value: '  sk-ant-new  ' } })
    fireEvent.click(within(screen.getByRole('region', { name: 'AI Assistant' })).getByRole('button', { name: 'Save' }))
    await waitFor(() => expect(setApiKey).toHaveBeenCalledWith('sk-ant-new'))
    expect(await screen.findByRole('button', { name: 'Saved' })).toBeInTheDocument()
    fireEvent.click(button('Remove Key'))
    await waitFor(() => expect(setApiKey).toHaveBeenLastCalledWith(''))
    expect(await screen.findByText('Not configured')).toBeInTheDocument()
  })

  it('a key the credential store refuses is not "Saved", and the refusal is shown', async () => {
    const setApiKey = vi.fn(async () => useAssistantStore.setState({ keyError: 'The API key could not be stored: the keyring is locked' }))
    useAssistantStore.setState({ apiKey: null, keyError: null, setApiKey })
    open()
    const region = within(screen.getByRole('region', { name: 'AI Assistant' }))
    fireEvent.change(screen.getByLabelText('Anthropic API Key'), { target: { value: 'sk-ant-new' } })
    fireEvent.click(region.getByRole('button', { name: 'Save' }))
    expect(await region.findByRole('alert')).toHaveTextContent('The API key could not be stored: the keyring is locked')
    expect(region.getByRole('button', { name: 'Save' })).toBeInTheDocument()
    expect(region.queryByRole('button', { name: 'Saved' })).toBeNull()
    expect(screen.getByLabelText('Anthropic API Key')).toHaveValue('sk-ant-new')
  })

  it('signed out, it saves the server address and says when it is plain http to another machine', async () => {
    const setApiUrl = vi.fn(async () => {})
    setSyncState({ isAuthenticated: false, apiUrl: 'https://sync.example', setApiUrl })
    open()
    const field = screen.getByLabelText('API Server URL')
    expect(field).toHaveValue('https://sync.example')
    expect(screen.queryByTestId('insecure-server-note')).toBeNull()
    fireEvent.change(field, { target: { value: 'http://sync.example' } })
    expect(screen.getByTestId('insecure-server-note')).toBeInTheDocument()
    fireEvent.change(field, { target: { value: 'http://127.0.0.1:8080' } })
    expect(screen.queryByTestId('insecure-server-note')).toBeNull()
    fireEvent.click(within(screen.getByRole('region', { name: 'Cloud Sync' })).getByRole('button', { name: 'Save' }))
    await waitFor(() => expect(setApiUrl).toHaveBeenCalledWith('http://127.0.0.1:8080'))
    expect(await screen.findByRole('button', { name: 'Saved' })).toBeInTheDocument()
  })
})
