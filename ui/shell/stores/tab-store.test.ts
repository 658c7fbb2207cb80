import { vi } from 'vitest'
import { initialTabFields, useTabStore } from './tab-store'

const tabs = () => useTabStore.getState()
const labels = () => tabs().tabs.map((t) => t.label)
const activeLabel = () => tabs().tabs.find((t) => t.id === tabs().activeTabId)?.label ?? null

beforeEach(() => {
  useTabStore.setState(initialTabFields())
  localStorage.clear()
})
afterEach(() => vi.restoreAllMocks())

function openThree() {
  return ['A', 'B', 'C'].map((l) => tabs().openTab(`req-${l}`, l))
}

describe('closing tabs', () => {
  it.each([
    ['the active middle tab', 'B', 'B', 'C'],
    ['the active last tab', 'C', 'C', 'B'],
    ['an inactive tab', 'A', 'C', 'A'],
  ])('closing %s', (_label, active, close, expected) => {
    const ids = openThree()
    const byLabel = (l: string) => ids['ABC'.indexOf(l)]
    tabs().setActiveTab(byLabel(active))
    tabs().closeTab(byLabel(close))
    expect(activeLabel()).toBe(expected)
  })

  it('closing the only tab leaves none active', () => {
    const id = tabs().openTab('r', 'Only')
    tabs().closeTab(id)
    expect(tabs()).toMatchObject({ tabs: [], activeTabId: null })
  })

  it('closeTabsInGroup keeps a surviving active tab, else activates the first left', () => {
    const [a, b, c] = openThree()
    const g = tabs().createGroup('G')
    tabs().moveTabToGroup(b, g)
    tabs().moveTabToGroup(c, g)
    tabs().setActiveTab(c)
    tabs().closeTabsInGroup(g)
    expect(tabs().activeTabId).toBe(a)
    expect(tabs().tabGroups).toHaveLength(1)
  })
})

describe('opening and duplicating', () => {
  it('openTab for an open request activates it and keeps its label', () => {
    const [a] = openThree()
    expect(tabs().openTab('req-A', 'Other label')).toBe(a)
    expect(tabs().activeTabId).toBe(a)
    expect(labels()).toEqual(['A', 'B', 'C'])
  })

  it('duplicateTab puts an active copy right after its source', () => {
    const [, b] = openThree()
    const copy = tabs().duplicateTab(b)
    expect(labels()).toEqual(['A', 'B', 'B (copy)', 'C'])
    expect(tabs().activeTabId).toBe(copy)
    expect(tabs().tabs[2].requestId).toBe('req-B')
    expect(tabs().duplicateTab('missing')).toBe('missing')
  })
})

describe('groups', () => {
  it('colours cycle through eight and follow the count after a delete', () => {
    const ids = Array.from({ length: 9 }, (_, i) => tabs().createGroup(`G${i}`))
    expect(tabs().tabGroups.map((g) => g.color)).toEqual([
      'emerald', 'blue', 'amber', 'purple', 'red', 'cyan', 'pink', 'orange', 'emerald',
    ])
    useTabStore.setState({ tabGroups: tabs().tabGroups.slice(0, 3) })
    tabs().deleteGroup(ids[2])
    tabs().createGroup('next')
    expect(tabs().tabGroups.at(-1)!.color).toBe('amber')
  })

  it('closeAllTabs keeps groups, and a session saved then includes them', () => {
    const [a] = openThree()
    const g = tabs().createGroup('Kept')
    tabs().moveTabToGroup(a, g)
    tabs().closeAllTabs()
    expect(tabs().tabGroups.map((x) => x.name)).toEqual(['Kept'])
    tabs().saveSession('S')
    expect(tabs().savedSessions[0].groups.map((x) => x.name)).toEqual(['Kept'])
  })

  it('deleting a group ungroups its tabs', () => {
    const [a] = openThree()
    const g = tabs().createGroup('G')
    tabs().moveTabToGroup(a, g)
    tabs().deleteGroup(g)
    expect(tabs().tabs[0].groupId).toBeNull()
  })
})

describe('responses', () => {
  it('marks a response unread only on an inactive tab; activating clears it', () => {
    const [a, , c] = openThree()
    tabs().markTabResponse(c)
    expect(tabs().tabs[2].hasNewResponse).toBe(false)
    tabs().markTabResponse(a)
    expect(tabs().tabs[0].hasNewResponse).toBe(true)
    tabs().setActiveTab(a)
    expect(tabs().tabs[0].hasNewResponse).toBe(false)
  })

  it('a switch to a tab without an unread answer keeps the list of tabs as it is', () => {
    const [a, b] = openThree()
    const list = tabs().tabs
    tabs().setActiveTab(a)
    tabs().setActiveTab(b)
    expect(tabs().activeTabId).toBe(b)
    expect(tabs().tabs).toBe(list)
  })
})

describe('sessions', () => {
  it('saves, restores with fresh ids, and writes the list whole', () => {
    openThree()
    tabs().saveSession('Morning')
    const stored = JSON.parse(localStorage.getItem('tavelin-tab-sessions')!)
    expect(stored[0]).toMatchObject({ name: 'Morning', tabs: [{ requestId: 'req-A', label: 'A', groupId: null }, {}, {}] })
    expect(Object.keys(stored[0])).toEqual(['id', 'name', 'tabs', 'groups', 'createdAt'])
    const firstIds = tabs().tabs.map((t) => t.id)
    tabs().restoreSession(stored[0].id)
    const once = tabs().tabs.map((t) => t.id)
    tabs().restoreSession(stored[0].id)
    const twice = tabs().tabs.map((t) => t.id)
    expect(labels()).toEqual(['A', 'B', 'C'])
    expect(new Set([...firstIds, ...once, ...twice]).size).toBe(9)
    expect(activeLabel()).toBe('A')
  })

  it('restoring an empty session empties the bar', () => {
    tabs().saveSession('Empty')
    openThree()
    tabs().restoreSession(tabs().savedSessions[0].id)
    expect(tabs()).toMatchObject({ tabs: [], activeTabId: null })
  })

  it('two sessions saved in one millisecond get distinct ids of the session-<ms> form', () => {
    vi.spyOn(Date, 'now').mockReturnValue(1000)
    tabs().saveSession('X')
    tabs().saveSession('X')
    tabs().duplicateSession(tabs().savedSessions[0].id, 'X (copy)')
    expect(tabs().savedSessions.map((s) => s.id)).toEqual(['session-1000', 'session-1001', 'session-1002'])
  })

  it('rename, duplicate and delete write storage; unknown ids change nothing', () => {
    tabs().saveSession('A')
    const id = tabs().savedSessions[0].id
    tabs().renameSession(id, 'B')
    tabs().duplicateSession(id, 'B (copy)')
    tabs().deleteSession('missing')
    tabs().restoreSession('missing')
    expect(JSON.parse(localStorage.getItem('tavelin-tab-sessions')!).map((s: { name: string }) => s.name)).toEqual(['B', 'B (copy)'])
    tabs().deleteSession(id)
    expect(tabs().savedSessions.map((s) => s.name)).toEqual(['B (copy)'])
  })

  it.each([
    ['not JSON', '{oops', []],
    ['an object', '{"id":"x"}', []],
    ['a list with a broken entry', '[{"id":"s1","name":"ok","tabs":[],"groups":[],"createdAt":1},{"id":5},"x",{"id":"s2","name":"bad","tabs":[{"label":3}]}]', ['ok']],
  ])('loading %s keeps only well-formed sessions', async (_label, text, names) => {
    localStorage.setItem('tavelin-tab-sessions', text)
    await tabs().loadSavedSessions()
    expect(tabs().savedSessions.map((s) => s.name)).toEqual(names)
  })

  it('with storage failing, a saved session stays listed in memory', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota')
    })
    tabs().saveSession('Kept')
    expect(tabs().savedSessions.map((s) => s.name)).toEqual(['Kept'])
  })
})
