import { vi } from 'vitest'
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { createElement } from 'react'
import { TabBar } from './TabBar'
import { initialTabFields, useTabStore } from '../../shell/stores/tab-store'

// The bar's own session button draws this icon, so its count is the bar's renders.
const barRenders = vi.hoisted(() => ({ count: 0 }))
vi.mock('lucide-react', async (load) => {
  const real = await load<typeof import('lucide-react')>()
  return {
    ...real,
    Save: (props: object) => {
      barRenders.count++
      return createElement(real.Save, props)
    },
  }
})

// Each tab's menu root, counted the same way.
const menuRenders = vi.hoisted(() => ({ count: 0 }))
vi.mock('../../shell/components/ui', async (load) => {
  const real = await load<typeof import('../../shell/components/ui')>()
  return {
    ...real,
    ContextMenu: (props: Parameters<typeof real.ContextMenu>[0]) => {
      menuRenders.count++
      return createElement(real.ContextMenu, props)
    },
  }
})

beforeEach(() => {
  useTabStore.setState(initialTabFields())
})

function setup(requestName: string) {
  act(() => {
    useTabStore.getState().openTab('r1', 'Old label')
  })
  const onRenameRequest = vi.fn()
  const onSaveAsRequest = vi.fn()
  render(<TabBar requestMethods={{ r1: 'GET' }} requestNames={{ r1: requestName }} onRenameRequest={onRenameRequest} onSaveAsRequest={onSaveAsRequest} />)
  return { onRenameRequest, onSaveAsRequest }
}

function renameTo(text: string) {
  fireEvent.doubleClick(screen.getByText('Old label'))
  const input = screen.getByTestId('tab-rename-input')
  fireEvent.change(input, { target: { value: text } })
  fireEvent.keyDown(input, { key: 'Enter' })
}

const label = () => useTabStore.getState().tabs[0].label

describe('TabBar renaming', () => {
  it('draws nothing without tabs', () => {
    const { container } = render(<TabBar requestMethods={{}} requestNames={{}} />)
    expect(container.firstChild).toBeNull()
  })

  it('to the request\'s own name renames the tab without asking', () => {
    setup('Login')
    renameTo('Login')
    expect(screen.queryByTestId('tab-rename-prompt')).toBeNull()
    expect(label()).toBe('Login')
  })

  it.each([
    ['Escape', 'tab only', false],
    ['1', 'rename request', true],
  ])('the prompt of a named request: %s does %s', (key, _what, renamesRequest) => {
    const { onRenameRequest } = setup('Login')
    renameTo('  Sign in ')
    const prompt = screen.getByTestId('tab-rename-prompt')
    expect(prompt).toHaveTextContent('Rename “Sign in”')
    expect(prompt).toHaveTextContent('Update "Login" in sidebar')
    fireEvent.keyDown(prompt, { key })
    expect(label()).toBe('Sign in')
    expect(onRenameRequest).toHaveBeenCalledTimes(renamesRequest ? 1 : 0)
    expect(screen.queryByTestId('tab-rename-prompt')).toBeNull()
  })

  it('"Save as new" passes the new name; arrows wrap around', () => {
    const { onSaveAsRequest } = setup('Login')
    renameTo('Admin')
    const prompt = screen.getByTestId('tab-rename-prompt')
    fireEvent.keyDown(prompt, { key: 'ArrowUp' })
    fireEvent.keyDown(prompt, { key: 'ArrowUp' })
    fireEvent.keyDown(prompt, { key: 'Enter' })
    expect(onSaveAsRequest).toHaveBeenCalledWith('r1', 'Admin')
  })

  it('a default-named request gets two options; a press outside renames nothing', async () => {
    setup('New GET Request 2')
    renameTo('Health')
    expect(screen.getAllByRole('button', { name: /Name the request|Tab only/ })).toHaveLength(2)
    // The prompt listens for presses outside from the tick after it opened.
    await waitFor(() => {
      fireEvent.pointerDown(document.body)
      fireEvent.click(document.body)
      expect(screen.queryByTestId('tab-rename-prompt')).toBeNull()
    })
    expect(label()).toBe('Old label')
  })

  // The whole key as a browser sends it: keydown, keypress, keyup. The
  // prompt takes the focus while the Enter that opened it is still down.
  it.each([
    ['Enter', '{Enter}'],
    ['a held Enter', '{Enter>3/}'],
  ])('%s in the field opens the prompt and leaves it waiting', async (_, keys) => {
    const user = userEvent.setup()
    const { onRenameRequest, onSaveAsRequest } = setup('Login')
    await user.dblClick(screen.getByText('Old label'))
    const input = await screen.findByTestId('tab-rename-input')
    await waitFor(() => expect(input).toHaveFocus())
    await user.clear(input)
    await user.type(input, 'Sign in')
    await user.keyboard(keys)
    expect(onRenameRequest).not.toHaveBeenCalled()
    expect(onSaveAsRequest).not.toHaveBeenCalled()
    expect(label()).toBe('Old label')
    const prompt = await screen.findByTestId('tab-rename-prompt')
    await waitFor(() => expect(prompt.contains(document.activeElement)).toBe(true))
    await user.keyboard('{Enter}')
    expect(onRenameRequest).toHaveBeenCalledWith('r1', 'Sign in')
    expect(label()).toBe('Sign in')
  })

  it('Escape in the field ends editing without change', () => {
    setup('Login')
    fireEvent.doubleClick(screen.getByText('Old label'))
    const input = screen.getByTestId('tab-rename-input')
    fireEvent.change(input, { target: { value: 'Other' } })
    fireEvent.keyDown(input, { key: 'Escape' })
    expect(label()).toBe('Old label')
    expect(screen.queryByTestId('tab-rename-prompt')).toBeNull()
  })
})

describe('TabBar close buttons', () => {
  it('hide by their colour until the tab is hovered, never by their opacity, in active and inactive tabs alike', () => {
    act(() => {
      useTabStore.getState().openTab('r1', 'One')
      useTabStore.getState().openTab('r2', 'Two')
    })
    render(<TabBar requestMethods={{ r1: 'GET', r2: 'GET' }} requestNames={{ r1: 'One', r2: 'Two' }} />)
    const buttons = screen.getAllByTitle('Close tab')
    expect(buttons).toHaveLength(2)
    for (const button of buttons) {
      const classes = button.className.split(' ')
      // A button with an opacity below one is a layer of its own, which makes
      // the engine repaint a switch's whole span in one piece.
      expect(classes.filter((c) => c.includes('opacity'))).toEqual([])
      expect(classes).toEqual(expect.arrayContaining(['text-transparent', 'group-hover:text-current']))
    }
  })
})

describe('TabBar switches', () => {
  it('a switch marks the tab it leaves and the tab it opens, and redraws neither the bar nor the tabs\' menus', () => {
    const ids: string[] = []
    act(() => {
      for (const r of ['r1', 'r2', 'r3']) ids.push(useTabStore.getState().openTab(r, r.toUpperCase()))
    })
    render(<TabBar requestMethods={{ r1: 'GET', r2: 'GET', r3: 'GET' }} requestNames={{}} />)
    const active = () => screen.getAllByText(/^R\d$/).map((el) => el.closest('[data-tab-id]')!.getAttribute('data-active'))
    expect(active()).toEqual(['false', 'false', 'true'])
    const before = barRenders.count
    const menusBefore = menuRenders.count
    act(() => useTabStore.getState().setActiveTab(ids[0]))
    expect(active()).toEqual(['true', 'false', 'false'])
    act(() => useTabStore.getState().setActiveTab(ids[1]))
    expect(active()).toEqual(['false', 'true', 'false'])
    expect(barRenders.count).toBe(before)
    expect(menuRenders.count).toBe(menusBefore)
  })
})

describe('TabBar menus', () => {
  it('a right-click on a tab opens its menu, whose entries act on that tab', async () => {
    act(() => {
      useTabStore.getState().openTab('r1', 'One')
      useTabStore.getState().openTab('r2', 'Two')
    })
    render(<TabBar requestMethods={{ r1: 'GET', r2: 'GET' }} requestNames={{ r1: 'One', r2: 'Two' }} />)
    fireEvent.contextMenu(screen.getByText('One'))
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Close Tab' }))
    await waitFor(() => expect(useTabStore.getState().tabs.map((t) => t.label)).toEqual(['Two']))
  })
})
