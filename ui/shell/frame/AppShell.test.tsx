import { vi } from 'vitest'
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react'
import { createMemoryDataApi, type CoreDataApi } from '../data/memory'

let api: CoreDataApi
vi.mock('../data/api', () => ({ dataApi: () => api, hasIpcBridge: () => false, DataApi: {} }))
const treeBuilds = vi.fn()
vi.mock('./collection-tree', async (load) => {
  const real = await load<typeof import('./collection-tree')>()
  return {
    buildCollectionTree: (...args: Parameters<typeof real.buildCollectionTree>) => {
      treeBuilds()
      return real.buildCollectionTree(...args)
    },
  }
})

const { AppShell } = await import('./AppShell')
const { useDataStore, initialDataFields } = await import('../stores/data-store')
const { useTabStore, initialTabFields } = await import('../stores/tab-store')

let ids: { first: string; second: string }

beforeEach(async () => {
  vi.useFakeTimers({ shouldAdvanceTime: true })
  api = createMemoryDataApi()
  const w = await api.workspaces.create('Work')
  const c = await api.collections.create(w.id, 'Users')
  const first = await api.requests.create(w.id, c.id, 'List users', 'GET')
  const second = await api.requests.create(w.id, c.id, 'Create user', 'POST')
  ids = { first: first.id, second: second.id }
  useDataStore.setState(initialDataFields())
  useTabStore.setState(initialTabFields())
  localStorage.clear()
  localStorage.setItem('tavelin-onboarding-complete', '1')
})
afterEach(() => vi.useRealTimers())

async function renderShell() {
  const update = vi.spyOn(api.requests, 'update')
  render(<AppShell />)
  await screen.findByTestId('request-editor')
  return update
}

const urlField = () => screen.getByPlaceholderText('Enter request URL...') as HTMLInputElement

describe('AppShell auto-save', () => {
  it('writes the eight fields 500 ms after the last edit, and loading writes nothing', async () => {
    const update = await renderShell()
    await act(() => vi.advanceTimersByTimeAsync(1000))
    expect(update).not.toHaveBeenCalled()
    fireEvent.change(urlField(), { target: { value: 'https://api.test/u' } })
    fireEvent.change(urlField(), { target: { value: 'https://api.test/users' } })
    // The fake clock also follows real time here, so leave a margin before the 500 ms mark.
    await act(() => vi.advanceTimersByTimeAsync(400))
    expect(update).not.toHaveBeenCalled()
    await act(() => vi.advanceTimersByTimeAsync(100))
    expect(update).toHaveBeenCalledTimes(1)
    expect(update).toHaveBeenCalledWith(ids.first, {
      method: 'GET',
      url: 'https://api.test/users',
      headers: '[]',
      params: '[]',
      body: '',
      bodyType: 'none',
      auth: '{}',
      preScript: '',
    })
  })

  it('switching requests with a save pending writes it at once for the request it belongs to', async () => {
    const update = await renderShell()
    fireEvent.change(urlField(), { target: { value: 'https://first.test' } })
    fireEvent.click(screen.getByText('Create user'))
    await waitFor(() => expect(urlField().value).toBe(''))
    expect(update).toHaveBeenCalledTimes(1)
    expect(update.mock.calls[0][0]).toBe(ids.first)
    expect(update.mock.calls[0][1]).toMatchObject({ url: 'https://first.test' })
    await act(() => vi.advanceTimersByTimeAsync(1000))
    expect(update).toHaveBeenCalledTimes(1)
  })

  it('a keystroke in the editor does not rebuild the collection tree', async () => {
    await renderShell()
    const before = treeBuilds.mock.calls.length
    fireEvent.change(urlField(), { target: { value: 'x' } })
    fireEvent.change(urlField(), { target: { value: 'xy' } })
    expect(treeBuilds.mock.calls.length).toBe(before)
  })
})

describe('AppShell main area', () => {
  it('a tab whose request is gone shows "Request not found"', async () => {
    await renderShell()
    act(() => {
      useTabStore.getState().openTab('gone', 'Gone')
    })
    expect(await screen.findByTestId('request-not-found')).toHaveTextContent('Request not found')
  })

  it('a selected collection that is no longer listed falls through to the editor', async () => {
    await renderShell()
    act(() => useDataStore.setState({ selectedCollectionId: 'missing', selectedRequestId: ids.first }))
    expect(screen.getByTestId('request-editor')).toBeInTheDocument()
  })

  it('opening a request from the sidebar opens and activates its tab', async () => {
    await renderShell()
    fireEvent.click(screen.getByText('Create user'))
    await waitFor(() => expect(useTabStore.getState().tabs.map((t) => t.label)).toEqual(['Create user']))
    expect(screen.getByTestId('tab-count')).toHaveTextContent('1 tab')
  })
})

describe('AppShell onboarding', () => {
  it('opens on an empty workspace with the key unset, and closing marks it done', async () => {
    localStorage.removeItem('tavelin-onboarding-complete')
    api = createMemoryDataApi()
    const w = await api.workspaces.create('Empty')
    await api.environments.create(w.id, 'Only an environment')
    render(<AppShell />)
    await screen.findByTestId('onboarding-dialog')
    fireEvent.click(screen.getByRole('button', { name: 'Skip' }))
    await waitFor(() => expect(screen.queryByTestId('onboarding-dialog')).toBeNull())
    expect(localStorage.getItem('tavelin-onboarding-complete')).toBe('1')
  })
})
