import './test-support'
import { render, screen, waitFor } from '@testing-library/react'
import { useState } from 'react'
import userEvent from '@testing-library/user-event'
import type { PostmanFileInfo } from '../shell/data/types'
import { settleAfter } from '../shell/test-support'

const postman = {
  postmanAppData: { extract: vi.fn<() => Promise<string>>() },
  postmanScanner: { scan: vi.fn<() => Promise<PostmanFileInfo[]>>(), readFile: vi.fn<(path: string) => Promise<string>>() },
  postmanApi: {
    verifyKey: vi.fn<(key: string) => Promise<unknown>>(),
    listWorkspaces: vi.fn(),
    listCollections: vi.fn(),
    getCollection: vi.fn(),
    listEnvironments: vi.fn(),
  },
}
vi.mock('../shell/data/api', () => ({ DataApi: postman, hasIpcBridge: () => true, dataApi: () => postman }))

const { OnboardingDialog } = await import('./OnboardingDialog')

function renderDialog(onImport = vi.fn(async () => {})) {
  const onOpenChange = vi.fn()
  const onOpenAssistant = vi.fn()
  render(<OnboardingDialog open onOpenChange={onOpenChange} onImport={onImport} onOpenAssistant={onOpenAssistant} onOpenImportDialog={vi.fn()} />)
  return { onImport, onOpenChange, onOpenAssistant }
}

async function toImportChoices(user: ReturnType<typeof userEvent.setup>) {
  await user.click(screen.getByRole('button', { name: /Get Started/ }))
  await user.click(screen.getByRole('button', { name: 'Next' }))
  expect(screen.getByText('Import Your APIs')).toBeInTheDocument()
}

beforeEach(() => {
  vi.clearAllMocks()
  localStorage.clear()
  postman.postmanAppData.extract.mockRejectedValue('Postman not found. No data at ~/.config/Postman/Partitions/')
})

describe('OnboardingDialog', () => {
  it('walks welcome, assistant and import; "Try It" opens the assistant and moves on', async () => {
    const user = userEvent.setup()
    const { onOpenAssistant } = renderDialog()
    expect(screen.getByText('Welcome to Tavelin')).toBeInTheDocument()
    expect(screen.getByText('A fast, AI-native API client')).toBeInTheDocument()
    await user.click(screen.getByRole('button', { name: /Get Started/ }))
    expect(screen.getByText('Meet Your AI Assistant')).toBeInTheDocument()
    await user.click(screen.getByRole('button', { name: 'Try It' }))
    expect(onOpenAssistant).toHaveBeenCalledOnce()
    expect(screen.getByText('Import Your APIs')).toBeInTheDocument()
    await user.click(screen.getByRole('button', { name: /Start Fresh/ }))
    expect(screen.getByText("You're Ready")).toBeInTheDocument()
    expect(screen.getByText('Here are some tips to get you moving.')).toBeInTheDocument()
    expect(screen.getByText('Ctrl+K')).toBeInTheDocument()
    expect(screen.getByText('Ctrl+\u21B5')).toBeInTheDocument()
  })

  it('keeps Connect off for a key of blanks, shows "Failed to verify API key" for a refused key, and keeps the key out of storage', async () => {
    const user = userEvent.setup()
    postman.postmanApi.verifyKey.mockRejectedValue('Invalid API key (status 401 Unauthorized)')
    renderDialog()
    await toImportChoices(user)
    await user.click(screen.getByRole('button', { name: /Import from Postman/ }))
    await user.click(await screen.findByRole('button', { name: 'Use API Key' }))
    const field = screen.getByTestId('onboarding-api-key')
    expect(field).toHaveAttribute('type', 'password')
    expect(field).toHaveAttribute('data-sentry-mask')
    await user.type(field, '   {Enter}')
    expect(screen.getByRole('button', { name: 'Connect' })).toBeDisabled()
    expect(postman.postmanApi.verifyKey).not.toHaveBeenCalled()
    await user.clear(field)
    await user.type(field, 'PMAK-secret{Enter}')
    expect(await screen.findByText('Failed to verify API key')).toBeInTheDocument()
    expect(postman.postmanApi.verifyKey).toHaveBeenCalledWith('PMAK-secret')
    // Back to the choices and in again: the key is still there.
    await user.click(screen.getByRole('button', { name: 'Back' }))
    await user.click(screen.getByRole('button', { name: /Import from Postman/ }))
    await user.click(await screen.findByRole('button', { name: 'Use API Key' }))
    expect(screen.getByTestId('onboarding-api-key')).toHaveValue('PMAK-secret')
    const stored = Object.keys(localStorage).map((k) => localStorage.getItem(k) ?? '')
    expect(stored.some((v) => v.includes('PMAK-secret'))).toBe(false)
  })

  it('lists workspaces (a type only when there is one) and imports the chosen one', async () => {
    const user = userEvent.setup()
    postman.postmanApi.verifyKey.mockResolvedValue({ user: {} })
    postman.postmanApi.listWorkspaces.mockResolvedValue([
      { id: 'w1', name: 'Team Space', type: 'team' },
      { id: 'w2', name: 'Mine', type: '' },
    ])
    postman.postmanApi.listCollections.mockResolvedValue([{ id: 'c1', name: 'C', uid: null }])
    postman.postmanApi.getCollection.mockResolvedValue(JSON.stringify({ info: { name: 'Users' }, item: [{ name: 'List', request: { url: 'https://a.test' } }] }))
    postman.postmanApi.listEnvironments.mockResolvedValue('[]')
    const { onImport } = renderDialog()
    await toImportChoices(user)
    await user.click(screen.getByRole('button', { name: /Import from Postman/ }))
    await user.click(await screen.findByRole('button', { name: 'Use API Key' }))
    await user.type(screen.getByTestId('onboarding-api-key'), 'PMAK-good')
    await user.click(screen.getByRole('button', { name: 'Connect' }))
    const list = await screen.findByTestId('onboarding-workspaces')
    expect(list.querySelectorAll('button')[0].textContent).toBe('Team Spaceteam')
    expect(list.querySelectorAll('button')[1].textContent).toBe('Mine')
    await user.click(screen.getByRole('button', { name: 'Mine' }))
    expect(await screen.findByText('1 collection with 1 request')).toBeInTheDocument()
    expect(onImport).toHaveBeenCalledWith([expect.objectContaining({ name: 'Users' })], null)
    await user.click(screen.getByRole('button', { name: 'Continue' }))
    expect(screen.getByText('Your APIs are imported. Here are some tips to get you moving.')).toBeInTheDocument()
  })

  it('finds export files when there is no desktop data and imports the selection', async () => {
    const user = userEvent.setup()
    const files: PostmanFileInfo[] = [
      { path: '/h/Downloads/new.postman_collection.json', fileName: 'new.postman_collection.json', fileType: 'collection', sizeBytes: 2048, modifiedAt: 2 },
      { path: '/h/Desktop/dev.postman_environment.json', fileName: 'dev.postman_environment.json', fileType: 'environment', sizeBytes: 100, modifiedAt: 1 },
    ]
    postman.postmanScanner.scan.mockResolvedValue(files)
    postman.postmanScanner.readFile.mockImplementation(async (path) =>
      path.endsWith('collection.json') ? JSON.stringify({ info: { name: 'New' }, item: [] }) : JSON.stringify({ name: 'Dev', values: [] }),
    )
    const { onImport } = renderDialog()
    await toImportChoices(user)
    await user.click(screen.getByRole('button', { name: /Import from Postman/ }))
    expect(await screen.findByText('Postman app data not found on this machine.')).toBeInTheDocument()
    await user.click(screen.getByRole('button', { name: 'Find Export Files' }))
    expect(await screen.findByText('Found 2 Postman files. Select the ones to import.')).toBeInTheDocument()
    expect(screen.getByText('Collections (1)')).toBeInTheDocument()
    expect(screen.getByText('2.0 KB')).toBeInTheDocument()
    expect(screen.getByText('2 of 2')).toBeInTheDocument()
    await user.click(screen.getByRole('checkbox', { name: 'Select all' }))
    expect(screen.getByRole('button', { name: 'Import Selected (0)' })).toBeDisabled()
    await user.click(screen.getByRole('checkbox', { name: 'Select all' }))
    await user.click(screen.getByRole('button', { name: 'Import Selected (2)' }))
    expect(await screen.findByText("You're Ready")).toBeInTheDocument()
    expect(onImport).toHaveBeenCalledOnce()
    expect(onImport).toHaveBeenCalledWith([{ name: 'New', requests: [] }], { name: 'Dev', variables: [] })
  })

  it.each([
    [3, '3 damaged records skipped'],
    [1, '1 damaged record skipped'],
    [0, null],
  ])('the done view says how many damaged records the store skipped: %i', async (damaged, line) => {
    const user = userEvent.setup()
    postman.postmanAppData.extract.mockResolvedValue(
      JSON.stringify({ collections: [{ info: { name: 'C' }, item: [] }], environments: [], folders: [], requests: [], stats: { collectionsFound: 1, damagedRecordsSkipped: damaged, environmentsFound: 0, foldersFound: 0, requestsFound: 0, totalBytesScanned: 10 } }),
    )
    renderDialog()
    await toImportChoices(user)
    await user.click(screen.getByRole('button', { name: /Import from Postman/ }))
    expect(await screen.findByText('Import Complete')).toBeInTheDocument()
    if (line) expect(screen.getByTestId('damaged-records')).toHaveTextContent(line)
    else expect(screen.queryByTestId('damaged-records')).not.toBeInTheDocument()
  })

  it('an import that stores nothing is not reported as done', async () => {
    const user = userEvent.setup()
    postman.postmanAppData.extract.mockResolvedValue(
      JSON.stringify({ collections: [{ info: { name: 'C' }, item: [] }], environments: [], folders: [], requests: [], stats: { collectionsFound: 1, environmentsFound: 0, foldersFound: 0, requestsFound: 0, totalBytesScanned: 10 } }),
    )
    const onImport = vi.fn(async () => {
      throw new Error('No workspace is open to import into')
    })
    renderDialog(onImport)
    await toImportChoices(user)
    await user.click(screen.getByRole('button', { name: /Import from Postman/ }))
    expect(await screen.findByText('Something went wrong.')).toBeInTheDocument()
    expect(screen.getByTestId('onboarding-error')).toHaveTextContent('No workspace is open to import into')
    expect(screen.queryByText('Import Complete')).not.toBeInTheDocument()
  })

  it('an extraction error about an empty database shows its text and offers the key', async () => {
    const user = userEvent.setup()
    postman.postmanAppData.extract.mockRejectedValue('Postman database is empty')
    renderDialog()
    await toImportChoices(user)
    await user.click(screen.getByRole('button', { name: /Import from Postman/ }))
    await waitFor(() => expect(screen.getByTestId('onboarding-error')).toHaveTextContent('Postman database is empty'))
    await user.click(screen.getByRole('button', { name: 'Try API Key Instead' }))
    expect(screen.getByText('Postman API Key')).toBeInTheDocument()
  })

  it('shows each broken file with what failed and stores what can be stored', async () => {
    const user = userEvent.setup()
    const files: PostmanFileInfo[] = ['truncated', 'array', 'mixed'].map((name) => ({
      path: `/h/Downloads/${name}.postman_collection.json`, fileName: `${name}.postman_collection.json`, fileType: 'collection', sizeBytes: 10, modifiedAt: 1,
    }))
    const contents: Record<string, string> = {
      [files[0].path]: '{"info": {"name": "Cut',
      [files[1].path]: '[1, 2]',
      [files[2].path]: JSON.stringify({
        info: { name: 'Mixed' },
        item: [
          { name: 'Broken', item: [{ name: 'Good', request: { url: 'https://a.test/1' } }, { name: 'Bad', request: 5 }] },
          { name: 'Fine', item: [{ name: 'Ping', request: { url: 'https://a.test/ping' } }] },
        ],
      }),
    }
    postman.postmanScanner.scan.mockResolvedValue(files)
    postman.postmanScanner.readFile.mockImplementation(async (path) => contents[path])
    const stored: string[][] = []
    const record = vi.fn(async () => {})
    record.mockImplementation(async (...args: unknown[]) => void stored.push((args[0] as Array<{ name: string }>).map((c) => c.name)))
    renderDialog(record)
    await toImportChoices(user)
    await user.click(screen.getByRole('button', { name: /Import from Postman/ }))
    await user.click(await screen.findByRole('button', { name: 'Find Export Files' }))
    await user.click(await screen.findByRole('button', { name: 'Import Selected (3)' }))
    const problems = await screen.findByTestId('onboarding-problems')
    const lines = [...problems.querySelectorAll('li')].map((li) => li.textContent)
    expect(lines).toHaveLength(3)
    expect(lines[0]).toMatch(/^truncated\.postman_collection\.json: Invalid JSON: /)
    expect(lines[1]).toBe("array.postman_collection.json: Not a valid Postman Collection: missing 'info' and 'item' fields")
    expect(lines[2]).toBe('mixed.postman_collection.json: Failed to parse "Broken": The request is not an object')
    expect(stored).toEqual([['Fine']])
    await user.click(screen.getByRole('button', { name: 'Continue' }))
    expect(screen.getByText('Your APIs are imported. Here are some tips to get you moving.')).toBeInTheDocument()
  })

  it('shows a scan failure as text, whatever its words', async () => {
    const user = userEvent.setup()
    postman.postmanScanner.scan.mockRejectedValue('Failed to invoke the directory listing: permission denied')
    renderDialog()
    await toImportChoices(user)
    await user.click(screen.getByRole('button', { name: /Import from Postman/ }))
    await user.click(await screen.findByRole('button', { name: 'Find Export Files' }))
    expect(await screen.findByText('Something went wrong while scanning.')).toBeInTheDocument()
    expect(screen.getByText('Failed to invoke the directory listing: permission denied')).toBeInTheDocument()
  })

  it('closing the guide while a workspace is importing stores nothing more', async () => {
    const user = userEvent.setup()
    postman.postmanApi.verifyKey.mockResolvedValue({})
    postman.postmanApi.listWorkspaces.mockResolvedValue([{ id: 'w1', name: 'Team', type: 'team' }])
    postman.postmanApi.listCollections.mockResolvedValue([{ id: 'c1', name: 'C', uid: null }])
    let answer: (text: string) => void = () => {}
    postman.postmanApi.getCollection.mockImplementation(() => new Promise<string>((resolve) => (answer = resolve)))
    postman.postmanApi.listEnvironments.mockResolvedValue('[]')
    const onImport = vi.fn(async () => {})
    function Host() {
      const [open, setOpen] = useState(true)
      return <OnboardingDialog open={open} onOpenChange={setOpen} onImport={onImport} />
    }
    render(<Host />)
    await user.click(screen.getByRole('button', { name: /Get Started/ }))
    await user.click(screen.getByRole('button', { name: 'Next' }))
    await user.click(screen.getByRole('button', { name: /Import from Postman/ }))
    await user.click(await screen.findByRole('button', { name: 'Use API Key' }))
    await user.type(screen.getByTestId('onboarding-api-key'), 'PMAK-good{Enter}')
    await user.click(await screen.findByRole('button', { name: /Team/ }))
    expect(await screen.findByText('Importing')).toBeInTheDocument()
    await user.keyboard('{Escape}')
    await waitFor(() => expect(screen.queryByTestId('onboarding-dialog')).toBeNull())
    await settleAfter(() =>
      answer(JSON.stringify({ info: { name: 'Users' }, item: [{ name: 'List', request: { url: 'https://a.test' } }] })),
    )
    expect(onImport).not.toHaveBeenCalled()
  })

  it('the ready page shows no command-key glyph off the Mac', async () => {
    const user = userEvent.setup()
    renderDialog()
    await toImportChoices(user)
    await user.click(screen.getByRole('button', { name: /Start Fresh/ }))
    const dialog = screen.getByTestId('onboarding-dialog')
    expect(dialog.textContent).not.toContain('\u2318')
    expect(dialog.querySelector('.lucide-command')).toBeNull()
    expect(screen.getByText('AI assistant in the right panel')).toBeInTheDocument()
  })
})
