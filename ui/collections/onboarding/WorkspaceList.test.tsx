import { act, fireEvent, render, screen } from '@testing-library/react'
import type { PostmanWorkspace } from '../../shell/data/types'
import { WORKSPACE_ROW_HEIGHT, WorkspaceList } from './WorkspaceList'

const workspaces = (n: number): PostmanWorkspace[] => Array.from({ length: n }, (_, i) => ({ id: `w${i}`, name: `Space ${i}`, type: i % 2 ? 'team' : '' }))

const box = () => screen.getByTestId('onboarding-workspaces')
const rows = () => [...box().querySelectorAll('button')]
const names = () => rows().map((r) => r.firstElementChild!.textContent)
// What a box of at most 300 px can show, with the list's spare rows on each side.
const SCREENFUL = Math.ceil(300 / WORKSPACE_ROW_HEIGHT) + 2 * 3 + 1

describe('WorkspaceList', () => {
  it('a short list is drawn whole, a type only where there is one, each row choosable', () => {
    const onChoose = vi.fn()
    render(<WorkspaceList workspaces={workspaces(3)} onChoose={onChoose} />)
    expect(names()).toEqual(['Space 0', 'Space 1', 'Space 2'])
    expect(rows()[0].children.length).toBe(1)
    expect(rows()[1].children[1].textContent).toBe('team')
    fireEvent.click(rows()[2])
    expect(onChoose).toHaveBeenCalledWith(workspaces(3)[2])
  })

  it('a name too long for its line is cut, and the whole name is the row\'s title', () => {
    const name = 'A workspace whose name goes on '.repeat(8)
    render(<WorkspaceList workspaces={[{ id: 'w', name, type: 'team' }]} onChoose={() => {}} />)
    expect(rows()[0].title).toBe(name)
    expect(rows()[0].firstElementChild!.className).toContain('truncate')
  })
})

describe('WorkspaceList in a laid-out box', () => {
  let restore: () => void = () => {}
  beforeEach(() => {
    const proto = HTMLElement.prototype
    const own = Object.getOwnPropertyDescriptor(proto, 'clientHeight')
    restore = () => (own ? Object.defineProperty(proto, 'clientHeight', own) : delete (proto as unknown as Record<string, unknown>).clientHeight)
    Object.defineProperty(proto, 'clientHeight', { configurable: true, get(this: HTMLElement) { return this.dataset.testid === 'onboarding-workspaces' ? 300 : 0 } })
  })
  afterEach(() => restore())

  const scrollTo = (top: number) => {
    Object.defineProperty(box(), 'scrollTop', { configurable: true, value: top })
    fireEvent.scroll(box())
  }

  it('of ten thousand workspaces mounts a screenful at any offset, in order, and the last can be chosen', () => {
    const list = workspaces(10_000)
    const onChoose = vi.fn()
    render(<WorkspaceList workspaces={list} onChoose={onChoose} />)
    expect(names()).toEqual(list.slice(0, names().length).map((w) => w.name))
    expect(rows().length).toBeLessThanOrEqual(SCREENFUL)
    const whole = list.length * WORKSPACE_ROW_HEIGHT - 4
    expect((box().firstElementChild as HTMLElement).style.height).toBe(`${whole}px`)
    for (const top of [5_000, 123_456, whole / 2, whole - 300]) {
      act(() => scrollTo(top))
      const shown = names()
      const from = list.findIndex((w) => w.name === shown[0])
      expect(shown).toEqual(list.slice(from, from + shown.length).map((w) => w.name))
      expect(shown.length).toBeLessThanOrEqual(SCREENFUL)
      // The rows cover the view.
      expect(from * WORKSPACE_ROW_HEIGHT).toBeLessThanOrEqual(top)
      expect((from + shown.length) * WORKSPACE_ROW_HEIGHT).toBeGreaterThanOrEqual(Math.min(top + 300, whole))
    }
    const last = rows().at(-1)!
    expect(last.firstElementChild!.textContent).toBe(list.at(-1)!.name)
    fireEvent.click(last)
    expect(onChoose).toHaveBeenCalledWith(list.at(-1))
  })
})
