import { fireEvent, render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { useState } from 'react'
import { ImportDialog, type ImportDialogProps } from './ImportDialog'
import { settleAfter } from '../shell/test-support'

const req = (name: string) => ({ name, request: { method: 'GET', url: `https://h.test/${name}` } })
const postman = (item: unknown[], extra: object = {}) => JSON.stringify({ info: { name: 'Shop API' }, item, ...extra })
const TWO_FOLDERS = postman([
  { name: 'Users', item: [req('list'), { name: 'Admin', item: [req('ban')] }] },
  { name: 'Orders', item: [req('one')] },
], { variable: [{ key: 'host', value: 'h' }] })
const OPENAPI = JSON.stringify({
  openapi: '3.0.0',
  paths: { '/pets': { get: { tags: ['pets'], summary: 'List' }, post: { tags: ['pets'], summary: 'Add' } }, '/me': { get: { summary: 'Me' } } },
})

function Host(props: { onImport: ImportDialogProps['onImport'] }) {
  const [open, setOpen] = useState(true)
  return (
    <>
      <button onClick={() => setOpen(true)}>reopen</button>
      <ImportDialog open={open} onOpenChange={setOpen} onImport={props.onImport} />
    </>
  )
}

function setup(onImport: ImportDialogProps['onImport'] = vi.fn()) {
  const user = userEvent.setup()
  render(<Host onImport={onImport} />)
  return { user, onImport }
}

const input = () => screen.getByTestId('import-file-input') as HTMLInputElement

async function choose(text: string, name: string) {
  fireEvent.change(input(), { target: { files: [new File([text], name)] } })
  await waitFor(() => expect(screen.queryByText('Parsing...')).not.toBeInTheDocument())
}

describe('ImportDialog', { timeout: 30_000 }, () => {
  it('opens on the tab its opener names, each time it opens', async () => {
    function Opener() {
      const [open, setOpen] = useState(false)
      const [tab, setTab] = useState<'postman' | 'openapi'>('postman')
      return (
        <>
          <button onClick={() => (setTab('openapi'), setOpen(true))}>openapi</button>
          <button onClick={() => (setTab('postman'), setOpen(true))}>postman</button>
          <ImportDialog open={open} tab={tab} onOpenChange={setOpen} onImport={vi.fn()} />
        </>
      )
    }
    const user = userEvent.setup()
    render(<Opener />)
    await user.click(screen.getByRole('button', { name: 'openapi' }))
    expect(await screen.findByRole('tab', { name: 'OpenAPI' })).toHaveAttribute('aria-selected', 'true')
    expect(screen.getByText('OpenAPI 3.x spec (.json, .yaml)')).toBeInTheDocument()
    await user.keyboard('{Escape}')
    await waitFor(() => expect(screen.queryByText('Import Collection')).not.toBeInTheDocument())
    await user.click(screen.getByRole('button', { name: 'postman' }))
    expect(await screen.findByRole('tab', { name: 'Postman' })).toHaveAttribute('aria-selected', 'true')
  })

  it('previews a Postman file at every depth and imports it into a new workspace named after the file', async () => {
    const { user, onImport } = setup()
    await choose(TWO_FOLDERS, 'my_api-v2.json')
    const preview = screen.getByTestId('import-preview')
    expect(within(preview).getByTestId('import-file-name')).toHaveTextContent('my_api-v2.json')
    expect(within(preview).getByText('POSTMAN')).toBeInTheDocument()
    expect(screen.getByTestId('import-counts')).toHaveTextContent('3 collections3 requests1 variable')
    expect([...screen.getByTestId('import-lines').querySelectorAll('li')].map((li) => li.textContent)).toEqual(['Users1 req', '  Admin1 req', 'Orders1 req'])
    expect(screen.getByTestId('import-workspace-name')).toHaveValue('my api v2')
    await user.click(screen.getByRole('button', { name: 'Import (3 requests)' }))
    expect(onImport).toHaveBeenCalledTimes(1)
    const [collections, environment, workspace] = vi.mocked(onImport).mock.calls[0]
    expect(collections.map((c) => [c.name, c.requests.length, c.subCollections?.map((s) => s.name)])).toEqual([
      ['Users', 1, ['Admin']],
      ['Orders', 1, []],
    ])
    expect(environment).toEqual({ name: 'Shop API Variables', variables: [{ key: 'host', value: 'h', enabled: true }] })
    expect(workspace).toBe('my api v2')
    expect(screen.queryByTestId('import-dialog')).not.toBeInTheDocument()
  })

  it('a click before the collections have come imports them once they come, once', async () => {
    const { onImport } = setup()
    await choose(TWO_FOLDERS, 'my_api-v2.json')
    // The collections are asked for only after the preview has painted.
    await settleAfter(() => {
      fireEvent.click(screen.getByTestId('import-button'))
      fireEvent.click(screen.getByTestId('import-button'))
    })
    expect(onImport).toHaveBeenCalledTimes(1)
    const [collections, environment, workspace] = vi.mocked(onImport).mock.calls[0]
    expect(collections.map((c) => [c.name, c.requests.length])).toEqual([['Users', 1], ['Orders', 1]])
    expect(environment?.name).toBe('Shop API Variables')
    expect(workspace).toBe('my api v2')
    expect(screen.queryByTestId('import-dialog')).not.toBeInTheDocument()
  })

  it.each([
    ['one folder proposes its name', postman([{ name: 'Billing', item: [req('a')] }]), 'Billing'],
    ['a lone folder named Requests takes the collection name', postman([{ name: 'Requests', item: [req('a')] }]), 'Shop API'],
  ])('%s', async (_name, text, proposed) => {
    setup()
    await choose(text, 'export.JSON')
    expect(screen.getByTestId('import-workspace-name')).toHaveValue(proposed)
  })

  it('OpenAPI: one line per tag, the file name without its YAML extension, no sub-collections handed on', async () => {
    const { user, onImport } = setup()
    await user.click(screen.getByRole('tab', { name: 'OpenAPI' }))
    await choose(OPENAPI, 'pet-store_v1.YML')
    expect([...screen.getByTestId('import-lines').querySelectorAll('li')].map((li) => li.textContent)).toEqual(['Default1 req', 'pets2 reqs'])
    expect(screen.getByTestId('import-counts')).toHaveTextContent(/^2 collections3 requests$/)
    expect(screen.getByTestId('import-workspace-name')).toHaveValue('pet store v1')
    await user.click(screen.getByTestId('import-button'))
    const [collections, environment] = vi.mocked(onImport).mock.calls[0]
    expect(collections.map((c) => Object.keys(c))).toEqual([['name', 'requests'], ['name', 'requests']])
    expect(environment).toBeNull()
    // Closing resets the tab too.
    await user.click(screen.getByText('reopen'))
    expect(screen.getByRole('tab', { name: 'Postman' })).toHaveAttribute('aria-selected', 'true')
  })

  it('clearing the name, or unchecking the box, imports into the current workspace', async () => {
    const { user, onImport } = setup()
    await choose(TWO_FOLDERS, 'a.json')
    await user.clear(screen.getByTestId('import-workspace-name'))
    await user.type(screen.getByTestId('import-workspace-name'), '   ')
    await user.click(screen.getByTestId('import-button'))
    expect(vi.mocked(onImport).mock.calls[0][2]).toBeNull()

    await user.click(screen.getByText('reopen'))
    await choose(TWO_FOLDERS, 'a.json')
    await user.click(screen.getByTestId('import-new-workspace'))
    expect(screen.getByText('Collections will be added to the current workspace')).toBeInTheDocument()
    await user.click(screen.getByTestId('import-button'))
    expect(vi.mocked(onImport).mock.calls[1][2]).toBeNull()
    // The choice outlives closing the dialog.
    await user.click(screen.getByText('reopen'))
    await choose(TWO_FOLDERS, 'a.json')
    expect(screen.getByTestId('import-new-workspace')).not.toBeChecked()
  })

  it('shows five warnings and counts the rest; a result with warnings still imports', async () => {
    const bad = Array.from({ length: 7 }, (_, i) => ({ name: `F${i}`, item: [{ name: 'x', request: 1 }] }))
    setup()
    await choose(postman([...bad, req('fine')]), 'w.json')
    const warnings = screen.getByTestId('import-warnings')
    expect(within(warnings).getByText('Warnings (7)')).toBeInTheDocument()
    expect(within(warnings).getAllByRole('listitem')).toHaveLength(5)
    expect(within(warnings).getByText('...and 2 more')).toBeInTheDocument()
    expect(screen.getByRole('button', { name: 'Import (1 requests)' })).toBeEnabled()
  })

  it('a result without requests cannot be imported', async () => {
    setup()
    await choose(postman([]), 'empty.json')
    expect(screen.getByTestId('import-button')).toBeDisabled()
    expect(screen.getByTestId('import-button')).toHaveTextContent('Import (0 requests)')
  })

  it.each([
    ['a text file dropped on the Postman zone is rejected by the converter', 'just some notes', /^Invalid JSON: /],
    ['a collection without info and item', '{"a":1}', /^Not a valid Postman Collection/],
  ])('%s', async (_name, text, error) => {
    setup()
    const zone = screen.getByTestId('file-drop-zone')
    fireEvent.drop(zone, { dataTransfer: { files: [new File([text], 'notes.txt', { type: 'text/plain' })] } })
    await waitFor(() => expect(screen.getByTestId('import-error')).toHaveTextContent(error))
    expect(screen.queryByTestId('import-preview')).not.toBeInTheDocument()
    expect(screen.getByTestId('import-button')).toBeDisabled()
  })

  it('an unreadable file gives "Failed to read file"', async () => {
    setup()
    const file = new File(['x'], 'gone.json')
    // Unreadable whichever way it is read.
    file.text = () => Promise.reject(new Error('NotReadableError'))
    file.arrayBuffer = () => Promise.reject(new Error('NotReadableError'))
    fireEvent.change(input(), { target: { files: [file] } })
    await waitFor(() => expect(screen.getByTestId('import-error')).toHaveTextContent('Failed to read file'))
  })

  it('paints "Parsing..." before the work starts', async () => {
    setup()
    fireEvent.change(input(), { target: { files: [new File([TWO_FOLDERS], 'a.json')] } })
    expect(screen.getByText('Parsing...')).toBeInTheDocument()
    await waitFor(() => expect(screen.getByTestId('import-preview')).toBeInTheDocument())
    expect(screen.queryByText('Parsing...')).not.toBeInTheDocument()
  })

  it('switching tabs discards the preview and the proposed name', async () => {
    const { user } = setup()
    await choose(TWO_FOLDERS, 'a.json')
    await user.click(screen.getByRole('tab', { name: 'OpenAPI' }))
    expect(screen.queryByTestId('import-preview')).not.toBeInTheDocument()
    expect(input().value).toBe('')
    await user.click(screen.getByRole('tab', { name: 'Postman' }))
    expect(screen.getByTestId('import-button')).toHaveTextContent(/^Import$/)
  })

  it('shows imported names as text, never as markup', async () => {
    setup()
    await choose(postman([{ name: '<img src=x onerror="window.hacked=1">', item: [req('a')] }]), 'x.json')
    expect(screen.getByTestId('import-lines')).toHaveTextContent('<img src=x onerror="window.hacked=1">')
    expect(document.querySelector('[data-testid="import-lines"] img')).toBeNull()
  })
})
