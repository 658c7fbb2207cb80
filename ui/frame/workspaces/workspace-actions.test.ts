import { vi } from 'vitest'
import { createMemoryDataApi, type CoreDataApi } from '../../shell/data/memory'

let api: CoreDataApi
vi.mock('../../shell/data/api', () => ({ dataApi: () => api, hasIpcBridge: () => false, DataApi: {} }))

const { useDataStore, initialDataFields } = await import('../../shell/stores/data-store')
const { useTabStore, initialTabFields } = await import('../../shell/stores/tab-store')
const { canDeleteWorkspace, createAndSwitchWorkspace, deleteWorkspaceConfirmed, switchWorkspace } = await import('./workspace-actions')

const data = () => useDataStore.getState()

beforeEach(async () => {
  api = createMemoryDataApi()
  useDataStore.setState(initialDataFields())
  useTabStore.setState(initialTabFields())
  localStorage.clear()
  await data().init()
})

describe('workspace actions', () => {
  it('switching to the active workspace changes nothing', async () => {
    useTabStore.getState().openTab('r', 'R')
    await switchWorkspace(data().activeWorkspaceId!)
    expect(useTabStore.getState().tabs).toHaveLength(1)
    expect(localStorage.getItem('tavelin-active-workspace')).toBeNull()
  })

  it.each([['   '], ['']])('a blank name %j creates nothing', async (name) => {
    expect(await createAndSwitchWorkspace(name)).toBe(false)
    expect(data().workspaces).toHaveLength(1)
  })

  it('creating switches to the new, trimmed workspace, closes tabs and stores its id', async () => {
    useTabStore.getState().openTab('r', 'R')
    await createAndSwitchWorkspace('  Billing ')
    const created = data().workspaces.at(-1)!
    expect(created.name).toBe('Billing')
    expect(data().activeWorkspaceId).toBe(created.id)
    expect(useTabStore.getState().tabs).toEqual([])
    expect(localStorage.getItem('tavelin-active-workspace')).toBe(created.id)
  })

  it.each([
    ['another case', 'billing', false],
    ['an extra space', 'Billing ', false],
    ['the exact name', 'Billing', true],
  ])('confirmation with %s allows the delete: %s', async (_label, typed, allowed) => {
    await createAndSwitchWorkspace('Billing')
    expect(canDeleteWorkspace(data().activeWorkspaceId, typed)).toBe(allowed)
  })

  it('never deletes the last workspace', async () => {
    const only = data().workspaces[0]
    expect(await deleteWorkspaceConfirmed(only.id, only.name)).toBe(false)
    expect(data().workspaces).toHaveLength(1)
  })

  it('deleting the active workspace first switches to the first other one', async () => {
    const first = data().workspaces[0]
    await createAndSwitchWorkspace('Billing')
    const billing = data().activeWorkspaceId!
    useTabStore.getState().openTab('r', 'R')
    expect(await deleteWorkspaceConfirmed(billing, 'Billing')).toBe(true)
    expect(data().activeWorkspaceId).toBe(first.id)
    expect(data().workspaces.map((w) => w.id)).toEqual([first.id])
    expect(useTabStore.getState().tabs).toEqual([])
    expect(localStorage.getItem('tavelin-active-workspace')).toBe(first.id)
  })

  it('deleting another workspace leaves tabs and the active one alone', async () => {
    const first = data().workspaces[0]
    await createAndSwitchWorkspace('Billing')
    const billing = data().activeWorkspaceId!
    await switchWorkspace(first.id)
    useTabStore.getState().openTab('r', 'R')
    await deleteWorkspaceConfirmed(billing, 'Billing')
    expect(data().activeWorkspaceId).toBe(first.id)
    expect(useTabStore.getState().tabs).toHaveLength(1)
  })
})
