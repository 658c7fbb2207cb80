import './test-support'
import { act, render, screen, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { createRef, useState } from 'react'
import { TooltipProvider } from '../shell/components/ui'
import type { KeyValueRow } from '../shell/data/types'
import { EnvironmentSelector, type EnvironmentSelectorHandle } from './EnvironmentSelector'
import { EnvironmentsDialog, type EnvironmentsDialogProps } from './environments/EnvironmentsDialog'
import type { EnvironmentListItem } from './environments/types'

const env = (id: string, name: string, variables: KeyValueRow[] = []): EnvironmentListItem => ({ id, name, variables })

const LOCAL = env('local', 'Local', [
  { key: 'host', value: 'localhost:8080', enabled: true },
  { key: 'token', value: 't', enabled: false },
  { key: 'old', value: 'o' },
])
const PROD = env('prod', 'Production')

function callbacks() {
  return {
    onSelect: vi.fn<(id: string | null) => void>(),
    onCreateEnvironment: vi.fn(async (_name: string) => {}),
    onUpdateEnvironment: vi.fn(async (_id: string, _name: string, _variables: string) => {}),
    onDeleteEnvironment: vi.fn(async (_id: string) => {}),
  }
}

describe('EnvironmentSelector', () => {
  it('shows the active environment, or No Environment, with its dot', () => {
    const { rerender } = render(<EnvironmentSelector environments={[LOCAL, PROD]} activeEnvironmentId="prod" {...callbacks()} />)
    const face = screen.getByRole('combobox', { name: 'Environment' })
    expect(face.textContent).toBe('Production')
    expect(face.querySelector('[data-color]')!.getAttribute('data-color')).toBe('red')
    rerender(<EnvironmentSelector environments={[LOCAL, PROD]} activeEnvironmentId={null} {...callbacks()} />)
    expect(face.textContent).toBe('No Environment')
    expect(face.querySelector('[data-color]')!.getAttribute('data-color')).toBe('grey')
  })

  it('lists No Environment, the environments with their enabled counts, and the manage entry', async () => {
    const user = userEvent.setup()
    render(<EnvironmentSelector environments={[LOCAL, PROD]} activeEnvironmentId={null} {...callbacks()} />)
    await user.click(screen.getByRole('combobox', { name: 'Environment' }))
    const options = (await screen.findAllByRole('option')).map((o) => o.textContent)
    expect(options).toEqual(['No Environment', 'Local1 vars', 'Production0 vars', 'Manage Environments...'])
  })

  it.each<[string, string | null, string, string | null]>([
    ['picking an environment selects it', null, 'Production', 'prod'],
    ['No Environment clears the active one', 'local', 'No Environment', null],
  ])('%s', async (_label, active, option, expected) => {
    const user = userEvent.setup()
    const cb = callbacks()
    render(<EnvironmentSelector environments={[LOCAL, PROD]} activeEnvironmentId={active} {...cb} />)
    await user.click(screen.getByRole('combobox', { name: 'Environment' }))
    await user.click(await screen.findByRole('option', { name: new RegExp(`^${option}`) }))
    expect(cb.onSelect).toHaveBeenCalledWith(expected)
  })

  it('a click without a pointer opens the list, also after the pointer was used', async () => {
    const user = userEvent.setup()
    render(<EnvironmentSelector environments={[LOCAL]} activeEnvironmentId={null} {...callbacks()} />)
    const trigger = screen.getByRole('combobox', { name: 'Environment' })
    await user.click(trigger)
    expect(await screen.findByRole('listbox')).toBeInTheDocument()
    await user.keyboard('{Escape}')
    expect(screen.queryByRole('listbox')).toBeNull()
    act(() => trigger.click())
    expect(await screen.findByRole('listbox')).toBeInTheDocument()
  })

  it('Manage Environments... opens the dialog and selects nothing', async () => {
    const user = userEvent.setup()
    const cb = callbacks()
    render(<EnvironmentSelector environments={[LOCAL]} activeEnvironmentId="local" {...cb} />)
    await user.click(screen.getByRole('combobox', { name: 'Environment' }))
    await user.click(await screen.findByRole('option', { name: 'Manage Environments...' }))
    expect(await screen.findByRole('dialog', { name: 'Manage Environments' })).toBeInTheDocument()
    expect(cb.onSelect).not.toHaveBeenCalled()
    // The modal dialog hides the rest of the page from the accessibility tree.
    expect(screen.getByTestId('environment-selector').textContent).toBe('Local')
  })

  it('opens its list, or the dialog ready for a new name, from outside; Manage opens it without the field', async () => {
    const user = userEvent.setup()
    const cb = callbacks()
    const handle = createRef<EnvironmentSelectorHandle>()
    render(
      <TooltipProvider>
        <EnvironmentSelector ref={handle} tooltip="Switch environment" environments={[LOCAL]} activeEnvironmentId={null} {...cb} />
      </TooltipProvider>,
    )
    act(() => handle.current!.openList())
    expect(await screen.findByRole('listbox')).toBeInTheDocument()
    await user.keyboard('{Escape}')
    act(() => handle.current!.startCreate())
    const dialog = await screen.findByRole('dialog', { name: 'Manage Environments' })
    const field = await within(dialog).findByPlaceholderText('Environment name...')
    expect(field).toHaveFocus()
    await user.type(field, 'Staging{Enter}')
    expect(cb.onCreateEnvironment).toHaveBeenCalledWith('Staging')
    // Focus and pointer events inside the dialog open no tooltip over it, which would take the Escape.
    expect(screen.queryByRole('tooltip')).toBeNull()
    await user.keyboard('{Escape}')
    expect(screen.queryByRole('dialog')).toBeNull()
    await user.click(screen.getByRole('combobox', { name: 'Environment' }))
    await user.click(await screen.findByRole('option', { name: 'Manage Environments...' }))
    await screen.findByRole('dialog', { name: 'Manage Environments' })
    expect(screen.queryByPlaceholderText('Environment name...')).toBeNull()
  })
})

/** The dialog over a tiny store, so saves and creations show up in the list as they would in the frame. */
function DialogHarness(props: Partial<EnvironmentsDialogProps> & { initial: EnvironmentListItem[]; spy: ReturnType<typeof callbacks> }) {
  const [envs, setEnvs] = useState(props.initial)
  const [active, setActive] = useState<string | null>(null)
  const [open, setOpen] = useState(true)
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        reopen
      </button>
      <EnvironmentsDialog
        open={open}
        onOpenChange={setOpen}
        environments={envs}
        activeEnvironmentId={active}
        onSelect={(id) => {
          props.spy.onSelect(id)
          setActive(id)
        }}
        onCreateEnvironment={async (name) => {
          await props.spy.onCreateEnvironment(name)
          setEnvs((list) => [...list, env(`id-${list.length}`, name)])
        }}
        onUpdateEnvironment={async (id, name, variables) => {
          await props.spy.onUpdateEnvironment(id, name, variables)
          setEnvs((list) => list.map((e) => (e.id === id ? { id, name, variables: JSON.parse(variables) } : e)))
        }}
        onDeleteEnvironment={async (id) => {
          await props.spy.onDeleteEnvironment(id)
          setEnvs((list) => list.filter((e) => e.id !== id))
        }}
      />
    </>
  )
}

describe('EnvironmentsDialog', () => {
  function setup(initial = [LOCAL, PROD]) {
    const spy = callbacks()
    const user = userEvent.setup()
    render(<DialogHarness initial={initial} spy={spy} />)
    const dialog = screen.getByRole('dialog', { name: 'Manage Environments' })
    const pick = (id: string) => user.click(dialog.querySelector<HTMLElement>(`[data-environment-id="${id}"]`)!)
    return { spy, user, dialog, pick }
  }
  const keyFields = () => screen.getAllByPlaceholderText('KEY') as HTMLInputElement[]

  it('explains itself and asks for a pick', () => {
    const { dialog } = setup()
    expect(dialog.textContent).toContain('Define variables for each environment. Use {{variableName}} in URLs, headers, and body.')
    expect(within(dialog).getByText('Select an environment to edit its variables')).toBeInTheDocument()
  })

  it('creates an environment from a trimmed name, then empties and closes the field; the new one is not picked', async () => {
    const { spy, user, dialog } = setup()
    await user.click(within(dialog).getByRole('button', { name: 'New Environment' }))
    const field = within(dialog).getByPlaceholderText('Environment name...')
    expect(field).toHaveFocus()
    await user.type(field, '   {Enter}')
    expect(spy.onCreateEnvironment).not.toHaveBeenCalled()
    await user.type(field, ' Staging {Enter}')
    expect(spy.onCreateEnvironment).toHaveBeenCalledWith('Staging')
    expect(within(dialog).queryByPlaceholderText('Environment name...')).toBeNull()
    expect(within(dialog).getByText('Staging')).toBeInTheDocument()
    expect(within(dialog).getByText('Select an environment to edit its variables')).toBeInTheDocument()
  })

  it('Escape in the name field closes the field and keeps the dialog open', async () => {
    const { spy, user, dialog } = setup()
    await user.click(within(dialog).getByRole('button', { name: 'New Environment' }))
    await user.type(within(dialog).getByPlaceholderText('Environment name...'), 'Half{Escape}')
    expect(screen.getByRole('dialog', { name: 'Manage Environments' })).toBeInTheDocument()
    expect(within(dialog).queryByPlaceholderText('Environment name...')).toBeNull()
    expect(spy.onCreateEnvironment).not.toHaveBeenCalled()
  })

  it('edits rows, keeps one empty row at the end and saves only rows with a key', async () => {
    const { spy, user, pick } = setup()
    await pick('prod')
    expect(keyFields().map((f) => f.value)).toEqual([''])
    await user.type(keyFields()[0], 'h')
    expect(keyFields().map((f) => f.value)).toEqual(['h', ''])
    await user.type(keyFields()[0], 'ost')
    await user.type(screen.getAllByPlaceholderText('value')[0], 'api.example')
    await user.type(keyFields()[1], '   ')
    expect(keyFields()).toHaveLength(2)
    await user.click(screen.getByRole('button', { name: 'Save' }))
    expect(spy.onUpdateEnvironment).toHaveBeenCalledWith('prod', 'Production', JSON.stringify([{ key: 'host', value: 'api.example', enabled: true }]))
    expect(screen.getByRole('dialog', { name: 'Manage Environments' })).toBeInTheDocument()
  })

  it('saving a row whose key is blanks only stores the empty list', async () => {
    const { spy, user, pick } = setup()
    await pick('prod')
    await user.type(keyFields()[0], '  ')
    await user.click(screen.getByRole('button', { name: 'Save' }))
    expect(spy.onUpdateEnvironment).toHaveBeenCalledWith('prod', 'Production', '[]')
  })

  it('the name field shows the dot of the name as typed and is saved as typed', async () => {
    const { spy, user, pick } = setup()
    await pick('local')
    const name = screen.getByLabelText('Environment name')
    await user.clear(name)
    await user.type(name, 'prod mirror ')
    expect(screen.getByTestId('environment-editor').querySelector('[data-color]')!.getAttribute('data-color')).toBe('red')
    await user.click(screen.getByRole('button', { name: 'Save' }))
    expect(spy.onUpdateEnvironment.mock.calls[0][1]).toBe('prod mirror ')
  })

  it('removes a row that has a key', async () => {
    const { spy, user, pick } = setup()
    await pick('local')
    expect(screen.getAllByRole('button', { name: 'Remove variable' })).toHaveLength(3)
    await user.click(screen.getAllByRole('button', { name: 'Remove variable' })[1])
    await user.click(screen.getByRole('button', { name: 'Save' }))
    expect(JSON.parse(spy.onUpdateEnvironment.mock.calls[0][2]).map((r: KeyValueRow) => r.key)).toEqual(['host', 'old'])
  })

  it('Set Active selects; the active one says so and is marked in the list', async () => {
    const { spy, user, pick, dialog } = setup()
    await pick('prod')
    await user.click(screen.getByRole('button', { name: 'Set Active' }))
    expect(spy.onSelect).toHaveBeenCalledWith('prod')
    expect(screen.getByText('Active environment')).toBeInTheDocument()
    expect(dialog.querySelector('[data-environment-id="prod"]')!.textContent).toContain('active')
  })

  it('Delete deletes at once and clears the pick', async () => {
    const { spy, user, pick, dialog } = setup()
    await pick('local')
    await user.click(screen.getByRole('button', { name: 'Delete' }))
    expect(spy.onDeleteEnvironment).toHaveBeenCalledWith('local')
    expect(within(dialog).getByText('Select an environment to edit its variables')).toBeInTheDocument()
  })

  it('closing forgets the pick and the name field', async () => {
    const { user, pick, dialog } = setup()
    await pick('local')
    await user.click(within(dialog).getByRole('button', { name: 'New Environment' }))
    await user.keyboard('{Escape}')
    await user.keyboard('{Escape}')
    expect(screen.queryByRole('dialog')).toBeNull()
    await user.click(screen.getByRole('button', { name: 'reopen' }))
    const again = await screen.findByRole('dialog', { name: 'Manage Environments' })
    expect(within(again).getByText('Select an environment to edit its variables')).toBeInTheDocument()
    expect(within(again).getByRole('button', { name: 'New Environment' })).toBeInTheDocument()
  })

  it('keeps the fields as typed when the list comes back after a save, and refills for another environment', async () => {
    const { user, pick } = setup()
    await pick('local')
    await user.type(screen.getAllByPlaceholderText('value')[0], '1')
    await user.click(screen.getByRole('button', { name: 'Save' }))
    expect(screen.getAllByPlaceholderText('value')[0]).toHaveValue('localhost:80801')
    await pick('prod')
    expect(keyFields().map((f) => f.value)).toEqual([''])
  })
})
