// Switching, creating and deleting workspaces, shared by the workspace menu
// and the "Manage Workspaces" dialog. A switch always closes every tab,
// loads the workspace and stores its id for the next start.
import { STORAGE_KEYS, writeStorage } from '../../shell/lib/storage'
import { useDataStore } from '../../shell/stores/data-store'
import { useTabStore } from '../../shell/stores/tab-store'

const data = () => useDataStore.getState()

export async function switchWorkspace(id: string): Promise<void> {
  if (id === data().activeWorkspaceId) return
  useTabStore.getState().closeAllTabs()
  await data().setActiveWorkspace(id)
  writeStorage(STORAGE_KEYS.activeWorkspace, id)
}

/** Creates a workspace and switches to it; returns false when the trimmed name is empty. */
export async function createAndSwitchWorkspace(name: string): Promise<boolean> {
  const trimmed = name.trim()
  if (trimmed === '') return false
  const id = (await data().createWorkspace(trimmed)) ?? data().workspaces.at(-1)?.id
  if (id) await switchWorkspace(id)
  return true
}

/** Whether the typed confirmation allows deleting the workspace: exact name, and not the last one. */
export function canDeleteWorkspace(targetId: string | null, confirmation: string): boolean {
  const { workspaces } = data()
  const target = workspaces.find((w) => w.id === targetId)
  return !!target && confirmation === target.name && workspaces.length > 1
}

/** Deletes after the typed confirmation; an active target is switched away from first. */
export async function deleteWorkspaceConfirmed(targetId: string, confirmation: string): Promise<boolean> {
  if (!canDeleteWorkspace(targetId, confirmation)) return false
  const { workspaces, activeWorkspaceId } = data()
  if (targetId === activeWorkspaceId) {
    const other = workspaces.find((w) => w.id !== targetId)!
    useTabStore.getState().closeAllTabs()
    await data().setActiveWorkspace(other.id)
    writeStorage(STORAGE_KEYS.activeWorkspace, other.id)
  }
  await data().deleteWorkspace(targetId)
  return true
}
