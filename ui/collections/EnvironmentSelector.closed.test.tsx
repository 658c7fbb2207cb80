// How much the selector renders while its list is closed: a workspace's
// environments change on every import and edit, and the closed list's rows
// are never seen.
import './test-support'
import { render, screen } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import type { EnvironmentListItem } from './environments/types'

const drawn = vi.hoisted(() => ({ dots: 0 }))
vi.mock('./environments/EnvironmentDot', () => ({
  EnvironmentDot: ({ name }: { name?: string | null }) => {
    drawn.dots++
    return <span data-dot={name ?? ''} />
  },
}))
const { EnvironmentSelector } = await import('./EnvironmentSelector')

const many: EnvironmentListItem[] = Array.from({ length: 840 }, (_, i) => ({ id: `e${i}`, name: `Env ${i}`, variables: [] }))
const callbacks = () => ({ onSelect: vi.fn(), onCreateEnvironment: vi.fn(async () => {}), onUpdateEnvironment: vi.fn(async () => {}), onDeleteEnvironment: vi.fn(async () => {}) })

describe('EnvironmentSelector with many environments', () => {
  it('draws no row of a closed list, and every row once it opens', async () => {
    const props = callbacks()
    const { rerender } = render(<EnvironmentSelector environments={many} activeEnvironmentId="e5" {...props} />)
    rerender(<EnvironmentSelector environments={[...many, { id: 'x', name: 'New', variables: [] }]} activeEnvironmentId="e5" {...props} />)
    // The face's dot, and the "No Environment" row's, per render.
    expect(drawn.dots).toBeLessThan(10)
    expect(screen.getByRole('combobox', { name: 'Environment' }).textContent).toBe('Env 5')
    const user = userEvent.setup()
    await user.click(screen.getByRole('combobox', { name: 'Environment' }))
    expect(await screen.findAllByRole('option')).toHaveLength(843)
    // The row's name is the environment's, then its count: "Env 700", "0 vars".
    await user.click(screen.getByRole('option', { name: /^Env 7000 vars$/ }))
    expect(props.onSelect).toHaveBeenCalledWith('e700')
  })
})
