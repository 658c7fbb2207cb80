// Open tabs, tab groups and saved tab sessions. Tabs and groups live as long
// as the page; only sessions are kept, whole, under "tavelin-tab-sessions".
import { create } from 'zustand'
import { readStorage, STORAGE_KEYS, writeStorage } from '../lib/storage'

export const groupColors = ['emerald', 'blue', 'amber', 'purple', 'red', 'cyan', 'pink', 'orange'] as const
export type GroupColor = (typeof groupColors)[number]

export interface Tab {
  id: string
  requestId: string
  label: string
  groupId: string | null
  isLoading: boolean
  isDirty: boolean
  hasNewResponse: boolean
}

export interface TabGroup {
  id: string
  name: string
  color: string
  collapsed: boolean
}

export interface SessionTab {
  requestId: string
  label: string
  groupId: string | null
}

export interface TabSession {
  id: string
  name: string
  tabs: SessionTab[]
  groups: TabGroup[]
  createdAt: number
}

export interface TabFields {
  tabs: Tab[]
  activeTabId: string | null
  tabGroups: TabGroup[]
  savedSessions: TabSession[]
}

export interface TabActions {
  openTab: (requestId: string, label: string) => string
  closeTab: (tabId: string) => void
  closeOtherTabs: (tabId: string) => void
  closeAllTabs: () => void
  closeTabsInGroup: (groupId: string) => void
  setActiveTab: (tabId: string) => void
  renameTab: (tabId: string, label: string) => void
  reorderTab: (tabId: string, index: number) => void
  /** A send's answer arrived for the tab: unread unless it is the active one. (The send flow keeps the answer.) */
  markTabResponse: (tabId: string) => void
  setTabLoading: (tabId: string, loading: boolean) => void
  setTabDirty: (tabId: string, dirty: boolean) => void
  duplicateTab: (tabId: string) => string
  createGroup: (name: string) => string
  renameGroup: (groupId: string, name: string) => void
  deleteGroup: (groupId: string) => void
  toggleGroupCollapsed: (groupId: string) => void
  moveTabToGroup: (tabId: string, groupId: string | null) => void
  ungroupTabs: (groupId: string) => void
  saveSession: (name: string) => void
  restoreSession: (sessionId: string) => void
  deleteSession: (sessionId: string) => void
  renameSession: (sessionId: string, name: string) => void
  duplicateSession: (sessionId: string, name: string) => void
  loadSavedSessions: () => Promise<void>
}

export type TabState = TabFields & TabActions

export function initialTabFields(): TabFields {
  return { tabs: [], activeTabId: null, tabGroups: [], savedSessions: [] }
}

// One counter for tab and group ids, from 0 at page load, for the page by
// design: ids need only differ among the tabs and groups of one page's life.
let counter = 0
const nextId = (prefix: 'tab' | 'group') => `${prefix}-${Date.now()}-${counter++}`

function freshTab(requestId: string, label: string, groupId: string | null): Tab {
  return { id: nextId('tab'), requestId, label, groupId, isLoading: false, isDirty: false, hasNewResponse: false }
}

/** Session ids keep the form session-<ms>; a clash within one millisecond takes the next free one. */
function sessionId(existing: TabSession[]): string {
  let ms = Date.now()
  const taken = new Set(existing.map((s) => s.id))
  while (taken.has(`session-${ms}`)) ms++
  return `session-${ms}`
}

const isText = (v: unknown): v is string => typeof v === 'string'

function readSessionTab(v: unknown): SessionTab | null {
  if (typeof v !== 'object' || v === null) return null
  const t = v as Record<string, unknown>
  if (!isText(t.requestId) || !isText(t.label)) return null
  return { requestId: t.requestId, label: t.label, groupId: isText(t.groupId) ? t.groupId : null }
}

function readGroup(v: unknown): TabGroup | null {
  if (typeof v !== 'object' || v === null) return null
  const g = v as Record<string, unknown>
  if (!isText(g.id) || !isText(g.name)) return null
  return { id: g.id, name: g.name, color: isText(g.color) ? g.color : 'emerald', collapsed: g.collapsed === true }
}

/** The stored list, keeping only well-formed sessions; anything that is not a list reads as none. */
export function parseStoredSessions(text: string): TabSession[] | null {
  let value: unknown
  try {
    value = JSON.parse(text)
  } catch {
    return null
  }
  if (!Array.isArray(value)) return null
  const out: TabSession[] = []
  for (const v of value) {
    if (typeof v !== 'object' || v === null) continue
    const s = v as Record<string, unknown>
    if (!isText(s.id) || !isText(s.name) || !Array.isArray(s.tabs)) continue
    const tabs = s.tabs.map(readSessionTab)
    const groups = Array.isArray(s.groups) ? s.groups.map(readGroup) : []
    if (tabs.includes(null) || groups.includes(null)) continue
    out.push({
      id: s.id,
      name: s.name,
      tabs: tabs as SessionTab[],
      groups: groups as TabGroup[],
      createdAt: typeof s.createdAt === 'number' ? s.createdAt : 0,
    })
  }
  return out
}

function persist(sessions: TabSession[]): void {
  writeStorage(STORAGE_KEYS.tabSessions, JSON.stringify(sessions))
}

export const useTabStore = create<TabState>()((set, get) => {
  const setSessions = (savedSessions: TabSession[]) => {
    set({ savedSessions })
    persist(savedSessions)
  }
  const mapTab = (tabId: string, change: (t: Tab) => Partial<Tab>) => {
    const { tabs } = get()
    if (!tabs.some((t) => t.id === tabId)) return
    set({ tabs: tabs.map((t) => (t.id === tabId ? { ...t, ...change(t) } : t)) })
  }
  const mapGroup = (groupId: string, change: (g: TabGroup) => Partial<TabGroup>) => {
    const { tabGroups } = get()
    if (!tabGroups.some((g) => g.id === groupId)) return
    set({ tabGroups: tabGroups.map((g) => (g.id === groupId ? { ...g, ...change(g) } : g)) })
  }

  return {
    ...initialTabFields(),

    openTab: (requestId, label) => {
      const existing = get().tabs.find((t) => t.requestId === requestId)
      if (existing) {
        set({ activeTabId: existing.id })
        return existing.id
      }
      const tab = freshTab(requestId, label, null)
      set({ tabs: [...get().tabs, tab], activeTabId: tab.id })
      return tab.id
    },
    closeTab: (tabId) => {
      const { tabs, activeTabId } = get()
      const i = tabs.findIndex((t) => t.id === tabId)
      if (i < 0) return
      const rest = tabs.filter((t) => t.id !== tabId)
      let next = activeTabId
      if (activeTabId === tabId) next = rest.length === 0 ? null : (rest[Math.min(i, rest.length - 1)].id)
      set({ tabs: rest, activeTabId: next })
    },
    closeOtherTabs: (tabId) => {
      const tab = get().tabs.find((t) => t.id === tabId)
      if (!tab) return
      set({ tabs: [tab], activeTabId: tab.id })
    },
    closeAllTabs: () => set({ tabs: [], activeTabId: null }),
    closeTabsInGroup: (groupId) => {
      const { tabs, activeTabId } = get()
      const rest = tabs.filter((t) => t.groupId !== groupId)
      const keep = rest.some((t) => t.id === activeTabId)
      set({ tabs: rest, activeTabId: keep ? activeTabId : (rest[0]?.id ?? null) })
    },
    // The list is rebuilt only to clear the tab's unread mark: a switch
    // otherwise changes the active id alone, and what draws the list stays.
    setActiveTab: (tabId) => {
      const tab = get().tabs.find((t) => t.id === tabId)
      if (!tab) return
      if (!tab.hasNewResponse) set({ activeTabId: tabId })
      else set({ activeTabId: tabId, tabs: get().tabs.map((t) => (t.id === tabId ? { ...t, hasNewResponse: false } : t)) })
    },
    renameTab: (tabId, label) => mapTab(tabId, () => ({ label })),
    reorderTab: (tabId, index) => {
      const tabs = [...get().tabs]
      const from = tabs.findIndex((t) => t.id === tabId)
      if (from < 0 || from === index) return
      const [tab] = tabs.splice(from, 1)
      tabs.splice(Math.max(0, Math.min(index, tabs.length)), 0, tab)
      set({ tabs })
    },
    markTabResponse: (tabId) => {
      const unread = get().activeTabId !== tabId
      mapTab(tabId, () => ({ hasNewResponse: unread }))
    },
    setTabLoading: (tabId, loading) => mapTab(tabId, () => ({ isLoading: loading })),
    setTabDirty: (tabId, dirty) => mapTab(tabId, () => ({ isDirty: dirty })),
    duplicateTab: (tabId) => {
      const tabs = get().tabs
      const i = tabs.findIndex((t) => t.id === tabId)
      if (i < 0) return tabId
      const src = tabs[i]
      const copy: Tab = { ...freshTab(src.requestId, `${src.label} (copy)`, src.groupId), isDirty: src.isDirty }
      set({ tabs: [...tabs.slice(0, i + 1), copy, ...tabs.slice(i + 1)], activeTabId: copy.id })
      return copy.id
    },
    createGroup: (name) => {
      const groups = get().tabGroups
      const group: TabGroup = { id: nextId('group'), name, color: groupColors[groups.length % groupColors.length], collapsed: false }
      set({ tabGroups: [...groups, group] })
      return group.id
    },
    renameGroup: (groupId, name) => mapGroup(groupId, () => ({ name })),
    deleteGroup: (groupId) => {
      const { tabGroups, tabs } = get()
      if (!tabGroups.some((g) => g.id === groupId)) return
      set({
        tabGroups: tabGroups.filter((g) => g.id !== groupId),
        tabs: tabs.map((t) => (t.groupId === groupId ? { ...t, groupId: null } : t)),
      })
    },
    toggleGroupCollapsed: (groupId) => mapGroup(groupId, (g) => ({ collapsed: !g.collapsed })),
    moveTabToGroup: (tabId, groupId) => mapTab(tabId, () => ({ groupId })),
    ungroupTabs: (groupId) => set({ tabs: get().tabs.map((t) => (t.groupId === groupId ? { ...t, groupId: null } : t)) }),

    saveSession: (name) => {
      const { tabs, tabGroups, savedSessions } = get()
      const session: TabSession = {
        id: sessionId(savedSessions),
        name,
        tabs: tabs.map((t) => ({ requestId: t.requestId, label: t.label, groupId: t.groupId })),
        groups: tabGroups.map((g) => ({ ...g })),
        createdAt: Date.now(),
      }
      setSessions([...savedSessions, session])
    },
    restoreSession: (id) => {
      const session = get().savedSessions.find((s) => s.id === id)
      if (!session) return
      const tabs = session.tabs.map((t) => freshTab(t.requestId, t.label, t.groupId))
      set({ tabs, tabGroups: session.groups.map((g) => ({ ...g })), activeTabId: tabs[0]?.id ?? null })
    },
    deleteSession: (id) => {
      const { savedSessions } = get()
      if (!savedSessions.some((s) => s.id === id)) return
      setSessions(savedSessions.filter((s) => s.id !== id))
    },
    renameSession: (id, name) => {
      const { savedSessions } = get()
      if (!savedSessions.some((s) => s.id === id)) return
      setSessions(savedSessions.map((s) => (s.id === id ? { ...s, name } : s)))
    },
    duplicateSession: (id, name) => {
      const { savedSessions } = get()
      const src = savedSessions.find((s) => s.id === id)
      if (!src) return
      const copy: TabSession = {
        id: sessionId(savedSessions),
        name,
        tabs: src.tabs.map((t) => ({ ...t })),
        groups: src.groups.map((g) => ({ ...g })),
        createdAt: Date.now(),
      }
      setSessions([...savedSessions, copy])
    },
    loadSavedSessions: async () => {
      const text = readStorage(STORAGE_KEYS.tabSessions)
      if (text === null) return
      const sessions = parseStoredSessions(text)
      if (sessions) set({ savedSessions: sessions })
    },
  }
})
