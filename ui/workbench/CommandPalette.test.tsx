import { vi } from 'vitest'
import { fireEvent, render, screen, within } from '@testing-library/react'
import type { CollectionTreeNode } from '../shell/lib/collection-types'
import { CommandPalette, NAVIGATION_LIMIT, type CommandPaletteProps } from './CommandPalette'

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

function palette(count: number, extra: Partial<CommandPaletteProps> = {}) {
  const props: CommandPaletteProps = {
    open: true,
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
    ...extra,
  }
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
