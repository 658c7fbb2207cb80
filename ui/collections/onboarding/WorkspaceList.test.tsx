import { act, fireEvent, render, screen, waitFor } from '@testing-library/react'
import type { PostmanWorkspace } from '../../shell/data/types'
import { WORKSPACES_PER_PART, WorkspaceList, partsInView } from './WorkspaceList'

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

describe('partsInView', () => {
  // Parts of 100 px with gaps of 10: part i spans 110 i to 110 i + 100.
  const five = [100, 100, 100, 100, 100]
  it.each([
    { top: 0, view: 50, margin: 0, want: { first: 0, last: 1, before: 0, after: 440 } },
    { top: 0, view: 150, margin: 0, want: { first: 0, last: 2, before: 0, after: 330 } },
    { top: 105, view: 50, margin: 0, want: { first: 1, last: 2, before: 110, after: 330 } },
    { top: 200, view: 100, margin: 100, want: { first: 0, last: 4, before: 0, after: 110 } },
    { top: 440, view: 100, margin: 0, want: { first: 4, last: 5, before: 440, after: 0 } },
    { top: 5000, view: 100, margin: 0, want: { first: 4, last: 5, before: 440, after: 0 } },
  ])('top $top, view $view, margin $margin', ({ top, view, margin, want }) => {
    expect(partsInView(five, 10, top, view, margin)).toEqual(want)
  })

  it('no parts, no padding', () => {
    expect(partsInView([], 4, 0, 300, 300)).toEqual({ first: 0, last: 0, before: 0, after: 0 })
  })
})

describe('WorkspaceList in a laid-out box', () => {
  // Rows of 40 px, two-line ones 56 px, and the list's 4 px gaps; the box shows 300 px.
  const ROW = 40
  const TYPED = 56
  let restore: (() => void)[] = []
  beforeEach(() => {
    const proto = HTMLElement.prototype
    // Put back what was there: the prototype's own getter, or none (the one inherited from Element).
    restore = ['clientHeight', 'offsetHeight'].map((name) => {
      const own = Object.getOwnPropertyDescriptor(proto, name)
      return () => (own ? Object.defineProperty(proto, name, own) : delete (proto as unknown as Record<string, unknown>)[name])
    })
    Object.defineProperty(proto, 'clientHeight', { configurable: true, get(this: HTMLElement) { return this.dataset.testid === 'onboarding-workspaces' ? 300 : 0 } })
    Object.defineProperty(proto, 'offsetHeight', {
      configurable: true,
      get(this: HTMLElement) {
        if (this.dataset.part === undefined) return 0
        const rows = [...this.children].map((b) => (b.children.length > 1 ? TYPED : ROW))
        return rows.reduce((a, b) => a + b, 0) + 4 * (rows.length - 1)
      },
    })
  })
  afterEach(() => restore.forEach((r) => r()))

  const names = () => [...screen.getByTestId('onboarding-workspaces').querySelectorAll('button')].map((r) => r.firstElementChild!.textContent)
  const scrollTo = (top: number) => {
    const box = screen.getByTestId('onboarding-workspaces')
    Object.defineProperty(box, 'scrollTop', { configurable: true, value: top })
    fireEvent.scroll(box)
  }
  const padding = () => {
    const inner = screen.getByTestId('onboarding-workspaces').firstElementChild as HTMLElement
    return [parseFloat(inner.style.paddingTop || '0'), parseFloat(inner.style.paddingBottom || '0')]
  }

  it('mounts only the parts near the view, in order, keeps the full height and lets the last row be chosen', () => {
    // Every part has the same mix of one- and two-line rows, so the guesses for undrawn parts are exact.
    const list = workspaces(10_000).map((w, i) => ({ ...w, type: (i % WORKSPACES_PER_PART) % 3 ? 'team' : '' }))
    const onChoose = vi.fn()
    render(<WorkspaceList workspaces={list} onChoose={onChoose} />)
    // One part covers the view and a view's height below it.
    expect(names()).toEqual(list.slice(0, WORKSPACES_PER_PART).map((w) => w.name))
    const partHeight = (from: number) => {
      const rows = list.slice(from, from + WORKSPACES_PER_PART).map((w) => (w.type ? TYPED : ROW))
      return rows.reduce((a, b) => a + b, 0) + 4 * (rows.length - 1)
    }
    const full = () => {
      const [before, after] = padding()
      let drawn = 0
      const box = screen.getByTestId('onboarding-workspaces')
      const parts = [...box.querySelectorAll<HTMLElement>('[data-part]')]
      for (const p of parts) drawn += p.offsetHeight
      return before + drawn + 4 * (parts.length - 1) + after
    }
    // The same whole height at any offset.
    const whole = (list.length / WORKSPACES_PER_PART) * (partHeight(0) + 4) - 4
    expect(full()).toBe(whole)

    for (const top of [5_000, 123_456, whole / 2]) {
      act(() => scrollTo(top))
      const shown = names()
      const from = list.findIndex((w) => w.name === shown[0])
      // A run of whole parts, in the list's order, around the offset.
      expect(from % WORKSPACES_PER_PART).toBe(0)
      expect(shown).toEqual(list.slice(from, from + shown.length).map((w) => w.name))
      expect(shown.length).toBeLessThanOrEqual(3 * WORKSPACES_PER_PART)
      const [before] = padding()
      expect(before).toBeLessThanOrEqual(top)
      expect(before + shown.length * ROW).toBeGreaterThanOrEqual(top + 300)
      expect(full()).toBe(whole)
    }

    act(() => scrollTo(whole - 300))
    const rows = screen.getByTestId('onboarding-workspaces').querySelectorAll('button')
    expect(rows[rows.length - 1].firstElementChild!.textContent).toBe(list[list.length - 1].name)
    expect(padding()[1]).toBe(0)
    fireEvent.click(rows[rows.length - 1])
    expect(onChoose).toHaveBeenCalledWith(list[list.length - 1])
  })

  it('a short list is drawn whole, with no padding', () => {
    render(<WorkspaceList workspaces={workspaces(3)} onChoose={() => {}} />)
    expect(names()).toEqual(['Space 0', 'Space 1', 'Space 2'])
    expect(padding()).toEqual([0, 0])
  })
})
