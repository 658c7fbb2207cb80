import { vi } from 'vitest'
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react'
import type { CollectionTreeNode } from '../shell/lib/collection-types'
import { CommandPalette, NAVIGATION_LIMIT, type CommandPaletteProps } from './CommandPalette'
import * as navigationModule from './palette/navigation'

// Counts the builds of the navigation entries; each still returns the real list.
vi.mock('./palette/navigation', async (importOriginal) => {
  const real = await importOriginal<typeof import('./palette/navigation')>()
  return { ...real, navigationList: vi.fn(real.navigationList) }
})

function tree(count: number): CollectionTreeNode[] {
  const requests = Array.from({ length: count }, (_, i) => ({
    id: `r${i}`,
    name: `Request ${i}`,
    method: 'GET',
    url: `https://api.example/items/${i}`,
    headers: [],
    params: [],
    body: '',
    bodyType: 'none',
    auth: {},
  }))
  return [{ id: 'c1', name: 'Big', parentId: null, sortOrder: 0, requests, children: [] }]
}

function paletteProps(open: boolean, count: number): CommandPaletteProps {
  return {
    open,
    onOpenChange: vi.fn(),
    collections: tree(count),
    environments: [],
    activeRequestId: '',
    activeEnvironmentId: '',
    onSendRequest: vi.fn(),
    onNewRequest: vi.fn(),
    onNewMethodRequest: vi.fn(),
    onDuplicateRequest: vi.fn(),
    onDeleteRequest: vi.fn(),
    onNewCollection: vi.fn(),
    onImportCollection: vi.fn(),
    onRenameCollection: vi.fn(),
    onSelectRequest: vi.fn(),
    onSelectEnvironment: vi.fn(),
    onOpenShortcutsHelp: vi.fn(),
  }
}

function palette(count: number, extra: Partial<CommandPaletteProps> = {}) {
  const props: CommandPaletteProps = { ...paletteProps(true, count), ...extra }
  render(<CommandPalette {...props} />)
  return props
}

const navigation = () => within(screen.getByRole('group', { name: 'Navigation' }))

describe('CommandPalette navigation', () => {
  it('builds only the first requests of a large workspace and says how many more there are', () => {
    palette(2000)
    expect(navigation().getAllByRole('option')).toHaveLength(NAVIGATION_LIMIT)
    expect(screen.getByTestId('palette-more')).toHaveTextContent('1950 more requests: type to narrow the list')
  })

  it('typing reaches a request beyond the first ones, and choosing it opens it', () => {
    const props = palette(2000)
    fireEvent.change(screen.getByPlaceholderText('Type a command or search...'), { target: { value: 'items/1999' } })
    const option = navigation().getByRole('option', { name: /Request 1999/ })
    fireEvent.click(option)
    expect(props.onSelectRequest).toHaveBeenCalledWith('r1999')
    expect(screen.queryByTestId('palette-more')).toBeNull()
  })

  it('a small workspace lists every request without a note', () => {
    palette(3)
    expect(navigation().getAllByRole('option')).toHaveLength(3)
    expect(screen.queryByTestId('palette-more')).toBeNull()
  })
})

describe('CommandPalette while closed', () => {
  const props = paletteProps

  it('builds no navigation entries for new trees, and lists the latest tree when opened', async () => {
    const build = vi.mocked(navigationModule.navigationList)
    build.mockClear()
    const { rerender } = render(<CommandPalette {...props(false, 3)} />)
    rerender(<CommandPalette {...props(false, 2000)} />)
    rerender(<CommandPalette {...props(false, 5)} />)
    expect(build).not.toHaveBeenCalled()
    rerender(<CommandPalette {...props(true, 5)} />)
    // Opened by the user, the palette builds the entries below its first ones once the user pauses.
    const group = await screen.findByRole('group', { name: 'Navigation' })
    expect(within(group).getAllByRole('option')).toHaveLength(5)
    expect(build).toHaveBeenCalledTimes(1)
  })

  it('an unchanged tree is not built again when the palette opens again', () => {
    const build = vi.mocked(navigationModule.navigationList)
    const open = props(true, 4)
    const { rerender } = render(<CommandPalette {...open} />)
    rerender(<CommandPalette {...open} open={false} />)
    build.mockClear()
    rerender(<CommandPalette {...open} />)
    expect(navigation().getAllByRole('option')).toHaveLength(4)
    expect(build).not.toHaveBeenCalled()
  })
})

describe('CommandPalette order', () => {
  const names = () => screen.getAllByRole('option').map((o) => o.textContent ?? '')
  // A selector, not a role query: the walk below asks once per entry, and
  // role queries compute the accessibility tree each time, which on a busy
  // machine took the test past its time limit.
  const selected = () => document.querySelector('[role="option"][aria-selected="true"]')?.textContent
  const search = () => screen.getByPlaceholderText('Type a command or search...')

  it.each(['', 'new', 'request 1', 'items/19', 'big'])('opened by the user, it lists for %j what a palette shown at once lists', async (text) => {
    render(<CommandPalette {...paletteProps(true, 300)} activeRequestId="r1" />)
    if (text) fireEvent.change(search(), { target: { value: text } })
    const atOnce = names()
    cleanup()
    const closed = { ...paletteProps(false, 300), activeRequestId: 'r1' }
    const { rerender } = render(<CommandPalette {...closed} />)
    rerender(<CommandPalette {...closed} open />)
    if (text) fireEvent.change(search(), { target: { value: text } })
    expect(atOnce.slice(0, names().length)).toEqual(names())
    fireEvent.keyDown(search(), { key: 'End' })
    expect(names()).toEqual(atOnce)
    expect(selected()).toBe(atOnce.at(-1))
  })

  it('moving the highlight down reaches every entry in order, opened by the user', () => {
    const shown = { ...paletteProps(true, 40), activeRequestId: 'r1' }
    render(<CommandPalette {...shown} />)
    const atOnce = names()
    cleanup()
    const closed = { ...shown, open: false }
    const { rerender } = render(<CommandPalette {...closed} />)
    rerender(<CommandPalette {...closed} open />)
    const passed = [selected()]
    const field = search()
    for (let i = 1; i < atOnce.length; i++) {
      fireEvent.keyDown(field, i % 2 ? { key: 'ArrowDown' } : { key: 'n', ctrlKey: true })
      passed.push(selected())
    }
    expect(passed).toEqual(atOnce)
  })

  it('opened by the user without requests or environments, shows no group heading below an unfinished group', () => {
    const collections = Array.from({ length: 12 }, (_, i) => ({ ...tree(0)[0], id: `c${i}`, name: `Folder ${i}` }))
    const closed = { ...paletteProps(false, 0), collections }
    const { rerender } = render(<CommandPalette {...closed} />)
    rerender(<CommandPalette {...closed} open />)
    const headings = [...document.querySelectorAll('[cmdk-group-heading]')].map((h) => h.textContent)
    expect(headings).toEqual(['Requests', 'Collections'])
    fireEvent.keyDown(search(), { key: 'End' })
    expect([...document.querySelectorAll('[cmdk-group-heading]')].map((h) => h.textContent)).toEqual(['Requests', 'Collections', 'Environment', 'App'])
  })

  // Every entry built is one the next text must take away again.
  it('opened by the user, a pause builds another list\'s height of entries and no more; End still reaches the last', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] })
    try {
      const closed = paletteProps(false, 300)
      const { rerender } = render(<CommandPalette {...closed} />)
      rerender(<CommandPalette {...closed} open />)
      expect(screen.getAllByRole('option')).toHaveLength(10)
      await act(async () => {
        vi.advanceTimersByTime(5000)
      })
      expect(screen.getAllByRole('option')).toHaveLength(20)
      fireEvent.keyDown(search(), { key: 'End' })
      // Requests 9, Collections 3, Navigation 50 and App 1.
      expect(screen.getAllByRole('option')).toHaveLength(63)
      expect(selected()).toBe(screen.getAllByRole('option').at(-1)?.textContent)
    } finally {
      vi.useRealTimers()
    }
  })

  // Drawn and taken away again within the opening, the empty text cost the
  // opening's first layout a block that the frame then laid out again.
  it('opened by the user with entries to list, never puts its empty text in the document', () => {
    const closed = paletteProps(false, 5)
    const { rerender } = render(<CommandPalette {...closed} />)
    const watch = new MutationObserver(() => {})
    watch.observe(document.body, { childList: true, subtree: true })
    rerender(<CommandPalette {...closed} open />)
    const removed = watch.takeRecords().flatMap((r) => [...r.removedNodes].map((n) => n.textContent ?? ''))
    watch.disconnect()
    expect(screen.getAllByRole('option').length).toBeGreaterThan(0)
    expect(removed.filter((t) => t.includes('No results found.'))).toEqual([])
  })

  it('says so when nothing matches, and lists the entries again when the text is cleared', () => {
    palette(3)
    fireEvent.change(search(), { target: { value: 'zzqqxx' } })
    expect(screen.queryAllByRole('option')).toHaveLength(0)
    expect(screen.getByText('No results found.')).toBeInTheDocument()
    fireEvent.change(search(), { target: { value: '' } })
    expect(screen.queryByText('No results found.')).toBeNull()
    expect(navigation().getAllByRole('option')).toHaveLength(3)
  })

  it('clearing the typed text lists every entry in its listed order again', () => {
    palette(3, { environments: [{ id: 'e1', name: 'Staging' }] })
    const listed = names()
    for (const text of ['request 2', 'sta', '']) fireEvent.change(search(), { target: { value: text } })
    expect(names()).toEqual(listed)
    expect(listed.slice(0, 3)).toEqual(['Send RequestCtrl+Enter', 'New RequestCtrl+N', 'GETNew GET Request'])
  })
})
