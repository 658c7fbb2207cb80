import { vi } from 'vitest'
import { matchShortcut, type ShortcutHandlers } from './useGlobalShortcuts'

const names = [
  'onSendRequest', 'onNewRequest', 'onNewCollection', 'onOpenCommandPalette', 'onFocusUrl', 'onSaveRequest',
  'onDuplicateRequest', 'onCloseRequest', 'onSwitchEnvironment', 'onOpenSettings', 'onOpenShortcutsHelp', 'onToggleAssistant',
] as const

function handlers(): ShortcutHandlers {
  return Object.fromEntries(names.map((n) => [n, vi.fn()])) as unknown as ShortcutHandlers
}

function key(k: string, init: KeyboardEventInit = {}, target?: Element) {
  const e = new KeyboardEvent('keydown', { key: k, ...init })
  if (target) Object.defineProperty(e, 'target', { value: target })
  return e
}

describe('matchShortcut', () => {
  it.each([
    ['k', { metaKey: true }, 'onOpenCommandPalette'],
    ['Enter', { ctrlKey: true }, 'onSendRequest'],
    ['N', { ctrlKey: true, shiftKey: true }, 'onNewCollection'],
    ['n', { metaKey: true }, 'onNewRequest'],
    ['e', { metaKey: true }, 'onFocusUrl'],
    ['l', { ctrlKey: true }, 'onFocusUrl'],
    ['E', { metaKey: true, shiftKey: true }, 'onSwitchEnvironment'],
    ['s', { metaKey: true }, 'onSaveRequest'],
    ['d', { ctrlKey: true }, 'onDuplicateRequest'],
    ['w', { metaKey: true }, 'onCloseRequest'],
    ['A', { metaKey: true, shiftKey: true }, 'onToggleAssistant'],
    [',', { metaKey: true }, 'onOpenSettings'],
    ['/', { ctrlKey: true }, 'onOpenShortcutsHelp'],
    ['Enter', { shiftKey: true }, 'onSendRequest'],
  ])('%s %j runs %s', (k, init, expected) => {
    const h = handlers()
    expect(matchShortcut(key(k, init), h)).toBe(h[expected as keyof ShortcutHandlers])
  })

  it.each([
    ['a', { metaKey: true }],
    ['n', {}],
    ['x', { ctrlKey: true }],
  ])('%s %j runs nothing', (k, init) => {
    expect(matchShortcut(key(k, init), handlers())).toBeNull()
  })

  it('Shift+Enter inside a text field does not send', () => {
    expect(matchShortcut(key('Enter', { shiftKey: true }, document.createElement('input')), handlers())).toBeNull()
  })

  it.each(['n', 'j', 'p', 'k'])('Ctrl+%s inside the command menu is left to the menu', (k) => {
    const root = document.createElement('div')
    root.setAttribute('cmdk-root', '')
    const input = document.createElement('input')
    root.append(input)
    expect(matchShortcut(key(k, { ctrlKey: true }, input), handlers())).toBeNull()
  })

  it.each(['n', 'k'])('Cmd+%s inside the command menu still runs its global action', (k) => {
    const root = document.createElement('div')
    root.setAttribute('cmdk-root', '')
    const input = document.createElement('input')
    root.append(input)
    expect(matchShortcut(key(k, { metaKey: true }, input), handlers())).not.toBeNull()
  })
})
