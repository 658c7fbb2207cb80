import { vi } from 'vitest'
import { fireEvent, render, screen, within } from '@testing-library/react'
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
    expect(await navigation().findAllByRole('option')).toHaveLength(5)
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
