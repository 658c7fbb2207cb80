import { fireEvent, render, screen, waitFor } from '@testing-library/react'
import type { PostmanWorkspace } from '../../shell/data/types'
import { WORKSPACES_PER_PART, WorkspaceList } from './WorkspaceList'

const workspaces = (n: number): PostmanWorkspace[] => Array.from({ length: n }, (_, i) => ({ id: `w${i}`, name: `Space ${i}`, type: i % 2 ? 'team' : '' }))

describe('WorkspaceList', () => {
  it('draws a long list a part a frame, every workspace in order in the end, each choosable', async () => {
    const list = workspaces(2 * WORKSPACES_PER_PART + 50)
    const onChoose = vi.fn()
    render(<WorkspaceList workspaces={list} onChoose={onChoose} />)
    const rows = () => screen.getByTestId('onboarding-workspaces').querySelectorAll('button')
    expect(rows().length).toBe(WORKSPACES_PER_PART)
    await waitFor(() => expect(rows().length).toBe(list.length))
    expect([...rows()].map((r) => r.firstElementChild!.textContent)).toEqual(list.map((w) => w.name))
    // A type only when there is one.
    expect(rows()[0].children.length).toBe(1)
    expect(rows()[1].children[1].textContent).toBe('team')
    fireEvent.click(rows()[list.length - 1])
    expect(onChoose).toHaveBeenCalledWith(list[list.length - 1])
  })

  it('a short list is drawn at once', () => {
    render(<WorkspaceList workspaces={workspaces(3)} onChoose={() => {}} />)
    expect(screen.getByTestId('onboarding-workspaces').querySelectorAll('button').length).toBe(3)
  })
})
