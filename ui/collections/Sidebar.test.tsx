import './test-support'
import { act, createEvent, fireEvent, render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { TooltipProvider } from '../shell/components/ui'
import type { TabSession } from '../shell/stores/tab-store'
import { dragData } from './test-support'
import { Sidebar, type SidebarProps } from './Sidebar'
import type { CollectionTreeNode, TreeRequest } from '../shell/lib/collection-types'
import { settleAfter } from '../shell/test-support'

// Counts the draws of the header's and the sessions section's icons, which
// still render as themselves.
const drawn = vi.hoisted(() => ({ Upload: 0, Save: 0 }))
vi.mock('lucide-react', async (importOriginal) => {
  const { createElement } = await import('react')
  const real = await importOriginal<typeof import('lucide-react')>()
  const counted = (name: keyof typeof drawn) => {
    const Icon = real[name]
    return (props: Record<string, unknown>) => {
      drawn[name]++
      return createElement(Icon, props)
    }
  }
  return { ...real, Upload: counted('Upload'), Save: counted('Save') }
})

function request(id: string, name = id, method = 'GET'): TreeRequest {
  return { id, name, method, url: '', headers: [], params: [], body: '', bodyType: 'none', auth: {} }
}
function node(id: string, opts: Partial<CollectionTreeNode> = {}): CollectionTreeNode {
  return { id, name: id, parentId: null, sortOrder: 0, requests: [], children: [], ...opts }
}

// api (0) ─ v1 (3) ─ deep (4)
//         └ requests: list, create
// web (1)
// misc (2)
function sampleTree() {
  const deep = node('deep', { name: 'Deep', parentId: 'v1', sortOrder: 4 })
  const v1 = node('v1', { name: 'V1', parentId: 'api', sortOrder: 3, children: [deep] })
  return [
    node('api', { name: 'API', sortOrder: 0, children: [v1], requests: [request('list', 'List users'), request('create', 'Create user', 'POST')] }),
    node('web', { name: 'Web', sortOrder: 1 }),
    node('misc', { name: 'Misc', sortOrder: 2 }),
  ]
}

function setup(overrides: Partial<SidebarProps> = {}) {
  const props: SidebarProps = {
    collections: sampleTree(),
    activeRequestId: '',
    activeCollectionId: null,
    onSelectRequest: vi.fn(),
    onSelectCollection: vi.fn(),
    onAddCollection: vi.fn(),
    onAddRequest: vi.fn(),
    onDeleteRequest: vi.fn(),
    onRenameRequest: vi.fn(),
    onDuplicateRequest: vi.fn(),
    onRenameCollection: vi.fn(),
    onMoveCollection: vi.fn(),
    onDeleteCollection: vi.fn(),
    onImportCollection: vi.fn(),
    ...overrides,
  }
  const view = render(
    <TooltipProvider>
      <Sidebar {...props} />
    </TooltipProvider>,
  )
  const rerender = (next: Partial<SidebarProps>) =>
    view.rerender(
      <TooltipProvider>
        <Sidebar {...props} {...next} />
      </TooltipProvider>,
    )
  return { props, view, rerender, user: userEvent.setup() }
}

const collectionRow = (id: string) => document.querySelector<HTMLElement>(`[data-testid="collection-row"][data-collection-id="${id}"]`)
const shownRows = () =>
  [...document.querySelectorAll<HTMLElement>('[role="treeitem"], [data-testid="add-request-row"]')].map((el) =>
    el.dataset.testid === 'add-request-row' ? `+${el.dataset.collectionId}` : (el.dataset.collectionId ?? el.dataset.requestId),
  )

describe('Sidebar tree', () => {
  it('starts with the first roots expanded: children, then requests, then the add row', () => {
    setup()
    expect(shownRows()).toEqual(['api', 'v1', 'list', 'create', '+api', 'web', '+web', 'misc', '+misc'])
  })

  it('counts direct sub-collections and direct requests only', () => {
    setup()
    expect(within(collectionRow('api')!).getByTestId('collection-count').textContent).toBe('3')
    expect(within(collectionRow('v1')!).getByTestId('collection-count').textContent).toBe('1')
  })

  it('indents collections by 8 + 12 per level and requests by 20 + 12 per level below their collection', () => {
    setup()
    expect(collectionRow('api')!.style.paddingLeft).toBe('8px')
    expect(collectionRow('v1')!.style.paddingLeft).toBe('20px')
    expect(document.querySelector<HTMLElement>('[data-request-id="list"]')!.style.paddingLeft).toBe('32px')
  })

  it('the chevron toggles without selecting; a collection that appears later starts collapsed', async () => {
    const { user, props, rerender } = setup()
    await user.click(within(collectionRow('api')!).getByTestId('collection-toggle'))
    expect(shownRows()).toEqual(['api', 'web', '+web', 'misc', '+misc'])
    expect(props.onSelectCollection).not.toHaveBeenCalled()
    rerender({ collections: [...sampleTree(), node('late', { name: 'Late', sortOrder: 9 })] })
    expect(shownRows().slice(-1)).toEqual(['late'])
  })

  it('selects collections and requests, and highlights the active ones', async () => {
    const { user, props, rerender } = setup()
    await user.click(screen.getByText('Web'))
    expect(props.onSelectCollection).toHaveBeenCalledWith('web')
    await user.click(screen.getByText('List users'))
    expect(props.onSelectRequest).toHaveBeenCalledWith('list')
    rerender({ activeRequestId: 'list', activeCollectionId: 'web' })
    expect(collectionRow('web')!.getAttribute('aria-selected')).toBe('true')
    expect(document.querySelector('[data-request-id="list"]')!.getAttribute('aria-selected')).toBe('true')
  })

  it('the add row and the header buttons create', async () => {
    const { user, props } = setup()
    await user.click(document.querySelector<HTMLElement>('[data-testid="add-request-row"][data-collection-id="web"]')!)
    expect(props.onAddRequest).toHaveBeenCalledWith('web')
    await user.click(screen.getByRole('button', { name: 'New Collection' }))
    expect(props.onAddCollection).toHaveBeenCalledWith()
    await user.click(screen.getByRole('button', { name: 'Import Collection' }))
    expect(props.onImportCollection).toHaveBeenCalled()
  })

  it('an empty tree offers to create a collection', async () => {
    const { user, props } = setup({ collections: [] })
    expect(screen.getByText('No collections yet')).toBeInTheDocument()
    await user.click(screen.getByRole('button', { name: 'Create Collection' }))
    expect(props.onAddCollection).toHaveBeenCalledWith()
  })

  it('draws only the rows near the viewport of a long tree', () => {
    const many = Array.from({ length: 2000 }, (_, i) => node(`c${i}`, { sortOrder: i }))
    setup({ collections: many })
    const tree = screen.getByTestId('collection-tree')
    expect(tree.dataset.rowCount).toBe(String(2000 * 2))
    expect(document.querySelectorAll('[role="treeitem"]').length).toBeLessThan(100)
  })
})

describe('Sidebar menus', () => {
  it.each<[string, string, keyof SidebarProps, unknown[]]>([
    ['api', 'New Request', 'onAddRequest', ['api']],
    ['api', 'New Folder', 'onAddCollection', ['api']],
    ['api', 'Delete', 'onDeleteCollection', ['api']],
    ['api', 'Export as MCP Server', 'onExportMcp', ['api']],
  ])('collection %s: %s', async (id, entry, callback, args) => {
    const onExportMcp = vi.fn()
    const { user, props } = setup({ onExportMcp })
    fireEvent.contextMenu(collectionRow(id)!)
    await user.click(await screen.findByRole('menuitem', { name: entry }))
    expect({ ...props, onExportMcp }[callback]).toHaveBeenCalledWith(...args)
  })

  it('lists the collection entries in order, MCP export only when given', async () => {
    setup()
    fireEvent.contextMenu(collectionRow('api')!)
    const items = (await screen.findAllByRole('menuitem')).map((el) => el.textContent)
    expect(items).toEqual(['New Request', 'New Folder', 'Rename', 'Delete'])
  })

  it.each<[string, keyof SidebarProps]>([
    ['Duplicate', 'onDuplicateRequest'],
    ['Delete', 'onDeleteRequest'],
  ])('request: %s', async (entry, callback) => {
    const { user, props } = setup()
    fireEvent.contextMenu(document.querySelector('[data-request-id="create"]')!)
    await user.click(await screen.findByRole('menuitem', { name: entry }))
    expect(props[callback]).toHaveBeenCalledWith('create')
  })
})

describe('Sidebar tree menu', () => {
  const entries = async () => (await screen.findAllByRole('menuitem')).map((el) => el.textContent)
  const closeMenu = async (user: ReturnType<typeof userEvent.setup>) => {
    await user.keyboard('{Escape}')
    await waitFor(() => expect(screen.queryByRole('menu')).toBeNull())
  }

  it("the rows share one menu: each opening shows the entries of the row it was opened on, and acts on that row", async () => {
    const { user, props } = setup()
    fireEvent.contextMenu(document.querySelector('[data-request-id="list"]')!)
    expect(await entries()).toEqual(['Duplicate', 'Rename', 'Delete'])
    await closeMenu(user)
    fireEvent.contextMenu(within(collectionRow('web')!).getByTestId('collection-name'))
    expect(await entries()).toEqual(['New Request', 'New Folder', 'Rename', 'Delete'])
    await closeMenu(user)
    fireEvent.contextMenu(document.querySelector('[data-request-id="create"]')!)
    await user.click(await screen.findByRole('menuitem', { name: 'Delete' }))
    expect(props.onDeleteRequest).toHaveBeenCalledWith('create')
    fireEvent.contextMenu(collectionRow('misc')!)
    await user.click(await screen.findByRole('menuitem', { name: 'New Request' }))
    expect(props.onAddRequest).toHaveBeenCalledWith('misc')
  })

  it('the "Add request" row opens no menu and leaves the event to the page', async () => {
    setup()
    let notPrevented = false
    await settleAfter(() => {
      notPrevented = fireEvent.contextMenu(document.querySelector('[data-testid="add-request-row"]')!)
    })
    expect(notPrevented).toBe(true)
    expect(screen.queryByRole('menu')).toBeNull()
  })
})

describe('Sidebar keys', () => {
  const focused = () => {
    const row = document.activeElement?.closest('[role="treeitem"]')
    return row?.getAttribute('data-collection-id') ?? row?.getAttribute('data-request-id') ?? null
  }

  it('the arrows reach a request in a folded sub-folder and Enter opens it; one row at a time takes Tab', async () => {
    const deep = node('deep', { name: 'Deep', parentId: 'v1', sortOrder: 4, requests: [request('ping', 'Ping')] })
    const v1 = node('v1', { name: 'V1', parentId: 'api', sortOrder: 3, children: [deep] })
    const { user, props } = setup({ collections: [node('api', { name: 'API', sortOrder: 0, children: [v1] }), node('web', { name: 'Web', sortOrder: 1 })] })
    const tabbable = () => [...document.querySelectorAll('[role="treeitem"]')].filter((r) => r.getAttribute('tabindex') === '0')
    expect(tabbable()).toHaveLength(1)
    act(() => collectionRow('api')!.focus())
    const steps: [string, string | null][] = [
      ['{ArrowDown}', 'v1'],
      ['{ArrowRight}', 'v1'], // unfolds
      ['{ArrowRight}', 'deep'],
      ['{ArrowRight}', 'deep'], // unfolds
      ['{ArrowRight}', 'ping'],
      ['{ArrowLeft}', 'deep'],
      ['{ArrowUp}', 'v1'],
      ['{End}', 'web'],
      ['{Home}', 'api'],
    ]
    for (const [key, expected] of steps) {
      await user.keyboard(key)
      expect(focused(), key).toBe(expected)
    }
    expect(tabbable()).toHaveLength(1)
    await user.keyboard('{ArrowDown}{ArrowDown}{ArrowDown}')
    expect(focused()).toBe('ping')
    await user.keyboard('{Enter}')
    expect(props.onSelectRequest).toHaveBeenCalledWith('ping')
    await user.keyboard('{ArrowLeft}{ArrowLeft}')
    expect(focused()).toBe('deep')
    expect(document.querySelector('[data-request-id="ping"]')).toBeNull()
    await user.keyboard('{Enter}')
    expect(props.onSelectCollection).toHaveBeenCalledWith('deep')
  })
})

describe('Sidebar inline rename', () => {
  async function openRename(user: ReturnType<typeof userEvent.setup>, text: string) {
    await user.dblClick(screen.getByText(text))
    const field = screen.getByTestId('rename-field') as HTMLInputElement
    expect(field).toHaveFocus()
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, text.length])
    return field
  }

  it('a double-click renames the row its first press was on, when the tree moved under the second', () => {
    setup()
    // The first click opened the first tab; the tab bar it brought moved the
    // rows down, so the second press lands on the row above.
    fireEvent.mouseDown(screen.getByText('List users'), { detail: 1 })
    fireEvent.mouseDown(screen.getByText('Web'), { detail: 2 })
    fireEvent.doubleClick(screen.getByText('Web'))
    expect((screen.getByTestId('rename-field') as HTMLInputElement).value).toBe('List users')
  })

  it('Enter commits the trimmed name of a collection', async () => {
    const { user, props } = setup()
    const field = await openRename(user, 'Web')
    await user.clear(field)
    await user.type(field, '  Frontend  {Enter}')
    expect(props.onRenameCollection).toHaveBeenCalledWith('web', 'Frontend')
    expect(screen.queryByTestId('rename-field')).toBeNull()
  })

  it('leaving the field commits a request name', async () => {
    const { user, props } = setup()
    const field = await openRename(user, 'List users')
    await user.type(field, ' (all)')
    act(() => field.blur())
    expect(props.onRenameRequest).toHaveBeenCalledWith('list', 'List users (all)')
    expect(props.onRenameCollection).not.toHaveBeenCalled()
  })

  it('Escape cancels, and a later blur stores nothing', async () => {
    const { user, props } = setup()
    const field = await openRename(user, 'Misc')
    await user.type(field, 'X{Escape}')
    act(() => field.blur())
    await user.click(screen.getByText('Web'))
    expect(props.onRenameCollection).not.toHaveBeenCalled()
    expect(screen.getByText('Misc')).toBeInTheDocument()
  })

  it.each([[''], ['   ']])('a blank name %j keeps the old one', async (text) => {
    const { user, props } = setup()
    const field = await openRename(user, 'Web')
    await user.clear(field)
    if (text) await user.type(field, text)
    await user.keyboard('{Enter}')
    expect(props.onRenameCollection).not.toHaveBeenCalled()
    expect(screen.queryByTestId('rename-field')).toBeNull()
  })

  it('clicks inside the field do not select the row, and a double-click does not select it', async () => {
    const { user, props } = setup()
    const field = await openRename(user, 'Web')
    await user.click(field)
    expect(props.onSelectCollection).not.toHaveBeenCalledWith('web', expect.anything())
    // The double-click itself selected nothing beyond its two single clicks.
    const calls = (props.onSelectCollection as ReturnType<typeof vi.fn>).mock.calls.length
    await user.click(field)
    expect((props.onSelectCollection as ReturnType<typeof vi.fn>).mock.calls.length).toBe(calls)
  })

  it('the menu entry opens the field too', async () => {
    const { user, props } = setup()
    fireEvent.contextMenu(document.querySelector('[data-request-id="create"]')!)
    await user.click(await screen.findByRole('menuitem', { name: 'Rename' }))
    const field = await screen.findByTestId('rename-field')
    expect(field).toHaveFocus()
    await user.clear(field)
    await user.type(field, 'Add user{Enter}')
    expect(props.onRenameRequest).toHaveBeenCalledWith('create', 'Add user')
  })

  it('a rename asked for from outside opens the field once per request, unfolding the parents', async () => {
    const { user, props, rerender } = setup()
    // "deep" sits under the collapsed V1.
    expect(collectionRow('deep')).toBeNull()
    rerender({ renameTarget: { collectionId: 'deep', seq: 1 } })
    const field = await screen.findByTestId('rename-field')
    expect(collectionRow('deep')).not.toBeNull()
    // Focus follows one tick after the field opens.
    await waitFor(() => expect(field).toHaveFocus())
    expect((field as HTMLInputElement).value).toBe('Deep')
    await user.type(field, 'er{Enter}')
    expect(props.onRenameCollection).toHaveBeenCalledWith('deep', 'Deeper')
    // The same request again opens nothing; a new one does, an unknown id nothing.
    await settleAfter(() => rerender({ collections: sampleTree(), renameTarget: { collectionId: 'deep', seq: 1 } }))
    expect(screen.queryByTestId('rename-field')).toBeNull()
    await settleAfter(() => rerender({ renameTarget: { collectionId: 'gone', seq: 2 } }))
    expect(screen.queryByTestId('rename-field')).toBeNull()
    rerender({ renameTarget: { collectionId: 'web', seq: 3 } })
    expect(((await screen.findByTestId('rename-field')) as HTMLInputElement).value).toBe('Web')
  })

  it('one field at a time: starting another rename commits the first', async () => {
    const { user, props } = setup()
    const field = await openRename(user, 'Web')
    await user.type(field, '2')
    await user.dblClick(screen.getByText('Misc'))
    expect(props.onRenameCollection).toHaveBeenCalledWith('web', 'Web2')
    expect(screen.getAllByTestId('rename-field')).toHaveLength(1)
  })
})

describe('Sidebar drag and drop', () => {
  // Each row is 28 px high at the top of the document.
  function at(id: string, offset: number) {
    const row = collectionRow(id)!
    vi.spyOn(row, 'getBoundingClientRect').mockReturnValue({ top: 100, height: 28, bottom: 128, left: 0, right: 200, width: 200, x: 0, y: 100, toJSON: () => ({}) })
    return { row, clientY: 100 + offset }
  }
  // The test document has no drag events; a plain event carries the two fields the row reads.
  function dragEvent(type: string, row: HTMLElement, dataTransfer: DataTransfer, clientY: number) {
    const event = createEvent(type, row, { bubbles: true, cancelable: true })
    Object.defineProperties(event, { dataTransfer: { value: dataTransfer }, clientY: { value: clientY } })
    return fireEvent(row, event)
  }
  function dragOnto(id: string, offset: number, data: Record<string, string>) {
    const { row, clientY } = at(id, offset)
    const dataTransfer = dragData(data)
    dragEvent('dragover', row, dataTransfer, clientY)
    return { row, drop: () => dragEvent('drop', row, dataTransfer, clientY) }
  }
  const expandV1 = () => fireEvent.click(within(collectionRow('v1')!).getByTestId('collection-toggle'))
  const carrying = (id: string) => ({ 'application/x-collection-id': id })

  it.each<[string, string, number, [string, string | null, number]]>([
    ['inside', 'web', 14, ['misc', 'web', 0]],
    ['above a root with sort order 0', 'api', 3, ['misc', null, -1]],
    ['below an expanded root', 'api', 25, ['misc', null, 1]],
    ['below a nested collection', 'v1', 27, ['misc', 'api', 4]],
    ['out of its parent above a root', 'misc', 0, ['deep', null, 1]],
  ])('%s', (_label, target, offset, expected) => {
    const { props } = setup()
    expandV1()
    const { drop } = dragOnto(target, offset, carrying(expected[0]))
    drop()
    expect(props.onMoveCollection).toHaveBeenCalledWith(...expected)
  })

  it.each<[string, string]>([
    ['api', 'api'],
    ['api', 'v1'],
    ['api', 'deep'],
    ['v1', 'deep'],
  ])('dropping %s onto %s changes nothing in any quarter', (dragged, target) => {
    const { props } = setup()
    expandV1()
    for (const offset of [2, 14, 26]) dragOnto(target, offset, carrying(dragged)).drop()
    expect(props.onMoveCollection).not.toHaveBeenCalled()
  })

  it('offers no drop for a file or text, and ignores one', () => {
    const { props } = setup()
    const { row, clientY } = at('web', 14)
    const files = dragData({ Files: '' })
    const over = dragEvent('dragover', row, files, clientY)
    expect(over).toBe(true) // not cancelled: the browser shows no drop
    expect(row.dataset.drop).toBeUndefined()
    dragEvent('drop', row, dragData({ 'text/plain': 'web' }), clientY)
    expect(props.onMoveCollection).not.toHaveBeenCalled()
  })

  it('shows the zone while dragging over and clears it on leave and on drop', () => {
    setup()
    const inside = dragOnto('web', 14, carrying('misc'))
    expect(inside.row.dataset.drop).toBe('inside')
    fireEvent.dragLeave(inside.row)
    expect(inside.row.dataset.drop).toBeUndefined()

    dragOnto('api', 26, carrying('misc'))
    const line = screen.getByTestId('drop-line')
    // Below api's whole block: api, v1, two requests and the add row.
    expect(line.dataset.position).toBe('below')
    expect(line.style.top).toBe(`${5 * 28 - 1}px`)
    dragOnto('api', 26, carrying('misc')).drop()
    expect(screen.queryByTestId('drop-line')).toBeNull()
  })

  it('puts the id into the drag data as a move', () => {
    setup()
    const dataTransfer = dragData({})
    fireEvent.dragStart(collectionRow('web')!, { dataTransfer })
    expect(dataTransfer.getData('application/x-collection-id')).toBe('web')
    expect(dataTransfer.effectAllowed).toBe('move')
  })
})

describe('Sidebar sessions', () => {
  const sessions = (names: string[]): TabSession[] =>
    names.map((name, i) => ({ id: `s${i}`, name, tabs: Array.from({ length: i + 1 }, () => ({ requestId: 'r', label: 'r', groupId: null })), groups: [], createdAt: i }))

  it('a new active request redraws the rows, not the header or the sessions section', () => {
    const { rerender } = setup({ sessions: sessions(['A']), onSaveSession: vi.fn() })
    const before = { ...drawn }
    expect(before.Upload).toBeGreaterThan(0)
    expect(before.Save).toBeGreaterThan(0)
    rerender({ activeRequestId: 'list' })
    expect(document.querySelector('[data-request-id="list"]')!.getAttribute('aria-selected')).toBe('true')
    rerender({ activeRequestId: 'create' })
    expect(document.querySelector('[data-request-id="create"]')!.getAttribute('aria-selected')).toBe('true')
    expect(drawn).toEqual(before)
  })

  it('is absent without sessions, and says so when the list is empty', () => {
    const { rerender } = setup()
    expect(screen.queryByTestId('sessions')).toBeNull()
    rerender({ sessions: [] })
    expect(screen.getByText('No saved sessions')).toBeInTheDocument()
    expect(screen.queryByRole('button', { name: 'Save Current Session' })).toBeNull()
  })

  it('with three saved sessions proposes Session 4, saved trimmed', async () => {
    const onSaveSession = vi.fn()
    const { user } = setup({ sessions: sessions(['A', 'B', 'C']), onSaveSession })
    await user.click(screen.getByRole('button', { name: 'Save Current Session' }))
    const field = screen.getByLabelText('Session name') as HTMLInputElement
    expect(field.value).toBe('Session 4')
    expect(field).toHaveFocus()
    await user.type(field, '  {Enter}')
    expect(onSaveSession).toHaveBeenCalledWith('Session 4')
  })

  it('Escape closes the new-session field without saving', async () => {
    const onSaveSession = vi.fn()
    const { user } = setup({ sessions: [], onSaveSession })
    await user.click(screen.getByRole('button', { name: 'Save Current Session' }))
    await user.keyboard('{Escape}')
    expect(onSaveSession).not.toHaveBeenCalled()
    expect(screen.getByText('No saved sessions')).toBeInTheDocument()
  })

  it('rows show name and tab count; Restore and Delete only when given', async () => {
    const onRestoreSession = vi.fn()
    const { user } = setup({ sessions: sessions(['Morning', 'Night']), onRestoreSession })
    const row = document.querySelector<HTMLElement>('[data-session-id="s1"]')!
    expect(row.textContent).toContain('Night (2)')
    expect(within(row).queryByTitle('Delete')).toBeNull()
    await user.click(within(row).getByTitle('Restore'))
    expect(onRestoreSession).toHaveBeenCalledWith('s1')
  })

  it('the menu duplicates Morning as Morning (copy) and deletes', async () => {
    const onDuplicateSession = vi.fn()
    const onDeleteSession = vi.fn()
    const { user } = setup({ sessions: sessions(['Morning']), onDuplicateSession, onDeleteSession })
    const row = document.querySelector<HTMLElement>('[data-session-id="s0"]')!
    fireEvent.contextMenu(row, { clientX: 40, clientY: 60 })
    const menu = await screen.findByTestId('session-menu')
    await user.click(within(menu).getByRole('menuitem', { name: 'Duplicate & Rename' }))
    expect(onDuplicateSession).toHaveBeenCalledWith('s0', 'Morning (copy)')
    expect(screen.queryByTestId('session-menu')).toBeNull()
    expect(screen.queryByLabelText('Session name')).toBeNull()
    fireEvent.contextMenu(row)
    await user.click(await screen.findByRole('menuitem', { name: 'Delete' }))
    expect(onDeleteSession).toHaveBeenCalledWith('s0')
  })

  it('the menu renames in place; Escape or a press outside closes the menu', async () => {
    const onRenameSession = vi.fn()
    const { user } = setup({ sessions: sessions(['Morning']), onRenameSession })
    const row = document.querySelector<HTMLElement>('[data-session-id="s0"]')!
    fireEvent.contextMenu(row)
    await screen.findByTestId('session-menu')
    await user.keyboard('{Escape}')
    expect(screen.queryByTestId('session-menu')).toBeNull()
    fireEvent.contextMenu(row)
    await screen.findByTestId('session-menu')
    fireEvent.pointerDown(document.body)
    expect(screen.queryByTestId('session-menu')).toBeNull()
    fireEvent.contextMenu(row)
    await user.click(await screen.findByRole('menuitem', { name: 'Rename' }))
    const field = (await screen.findByLabelText('Session name')) as HTMLInputElement
    await waitFor(() => expect(field).toHaveFocus())
    expect(field.value).toBe('Morning')
    await user.clear(field)
    await user.type(field, ' Early {Enter}')
    expect(onRenameSession).toHaveBeenCalledWith('s0', 'Early')
  })

  it('the heading folds the list', async () => {
    const { user } = setup({ sessions: sessions(['Morning']) })
    await user.click(screen.getByRole('button', { name: 'Sessions' }))
    expect(screen.queryByText('Morning')).toBeNull()
    await user.click(screen.getByRole('button', { name: 'Sessions' }))
    expect(screen.getByText('Morning')).toBeInTheDocument()
  })
})
