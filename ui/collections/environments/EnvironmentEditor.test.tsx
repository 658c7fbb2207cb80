import { fireEvent, render, screen } from '@testing-library/react'
import { EnvironmentEditor } from './EnvironmentEditor'

const many = Array.from({ length: 5000 }, (_, i) => ({ key: `VAR_${i}`, value: `v${i}`, enabled: true }))

function mount(onUpdate = vi.fn()) {
  render(<EnvironmentEditor environment={{ id: 'e', name: 'Big', variables: many }} isActive={false} onActivate={() => {}} onUpdate={onUpdate} onDelete={() => {}} />)
  return onUpdate
}

describe('EnvironmentEditor with many variables', () => {
  it('mounts only the rows in view, and an edit, a removal and the save keep every row', () => {
    const onUpdate = mount()
    const rows = screen.getAllByTestId('environment-row')
    expect(rows.length).toBeGreaterThan(0)
    expect(rows.length).toBeLessThan(100)
    fireEvent.change(screen.getAllByPlaceholderText('KEY')[1], { target: { value: 'EDITED' } })
    fireEvent.click(screen.getAllByRole('button', { name: 'Remove variable' })[0])
    fireEvent.click(screen.getByRole('button', { name: 'Save' }))
    const saved = JSON.parse(onUpdate.mock.calls[0][2] as string) as Array<{ key: string }>
    expect(saved).toHaveLength(4999)
    expect(saved.slice(0, 2).map((r) => r.key)).toEqual(['EDITED', 'VAR_2'])
    expect(saved[4998].key).toBe('VAR_4999')
  })

  it('scrolls the rows in a box with the engine\'s thin bar, which holds every row', () => {
    mount()
    const box = screen.getByTestId('environment-rows')
    expect(box).toHaveClass('scrollbar-thin', 'overflow-auto')
    for (const row of screen.getAllByTestId('environment-row')) expect(box).toContainElement(row)
  })
})
