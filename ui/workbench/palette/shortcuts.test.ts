import { keyName, matchShortcut, type KeyPress, type ShortcutHandlers } from './shortcuts'

const names = [
  'onSendRequest',
  'onNewRequest',
  'onNewCollection',
  'onOpenCommandPalette',
  'onFocusUrl',
  'onSaveRequest',
  'onDuplicateRequest',
  'onCloseRequest',
  'onSwitchEnvironment',
  'onOpenSettings',
  'onOpenShortcutsHelp',
  'onToggleAssistant',
] as const

const handlers = Object.fromEntries(names.map((n) => [n, Object.assign(() => {}, { handlerName: n })])) as unknown as ShortcutHandlers

function press(spec: string, extra: Partial<KeyPress> = {}): KeyPress {
  // "ctrl+shift+N@KeyN": modifiers, the key as produced, the physical key.
  const [combo, code] = spec.split('@')
  const parts = combo.split('+')
  const key = parts.pop()!
  return {
    key: key === 'plus' ? '+' : key,
    code,
    ctrlKey: parts.includes('ctrl'),
    metaKey: parts.includes('meta'),
    shiftKey: parts.includes('shift'),
    ...extra,
  }
}

const nameOf = (fn: (() => void) | null) => (fn ? (fn as unknown as { handlerName: string }).handlerName : null)

describe('matchShortcut', () => {
  it.each([
    ['ctrl+k', 'onOpenCommandPalette'],
    ['meta+k', 'onOpenCommandPalette'],
    ['ctrl+shift+K', null],
    ['ctrl+Enter', 'onSendRequest'],
    ['meta+shift+Enter', 'onSendRequest'],
    ['shift+Enter', 'onSendRequest'],
    ['Enter', null],
    ['ctrl+shift+N', 'onNewCollection'],
    ['ctrl+n', 'onNewRequest'],
    ['ctrl+e', 'onFocusUrl'],
    ['ctrl+l', 'onFocusUrl'],
    ['ctrl+shift+L', null],
    ['ctrl+s', 'onSaveRequest'],
    ['ctrl+shift+S', null],
    ['ctrl+d', 'onDuplicateRequest'],
    ['ctrl+w', 'onCloseRequest'],
    ['ctrl+shift+A', 'onToggleAssistant'],
    ['ctrl+a', null],
    ['ctrl+shift+E', 'onSwitchEnvironment'],
    ['ctrl+,', 'onOpenSettings'],
    ['ctrl+/', 'onOpenShortcutsHelp'],
    ['ctrl+shift+?@Slash', null],
    ['k', null],
    ['ctrl+x', null],
    // Caps Lock: the letter arrives in the other case, Shift tells apart.
    ['ctrl+K', 'onOpenCommandPalette'],
    ['ctrl+N', 'onNewRequest'],
    ['ctrl+shift+n', 'onNewCollection'],
    ['ctrl+shift+e', 'onSwitchEnvironment'],
    ['meta+D', 'onDuplicateRequest'],
    // Non-Latin layouts fall back to the physical key.
    ['ctrl+л@KeyK', 'onOpenCommandPalette'],
    ['ctrl+т@KeyN', 'onNewRequest'],
    ['ctrl+shift+Т@KeyN', 'onNewCollection'],
    ['meta+ы@KeyS', 'onSaveRequest'],
    ['ctrl+ς@KeyW', 'onCloseRequest'],
    ['ctrl+б@Comma', 'onOpenSettings'],
    // A Latin layout other than US keeps the letter it produces.
    ['ctrl+a@KeyQ', null],
    ['ctrl+shift+A@KeyQ', 'onToggleAssistant'],
  ])('%s -> %s', (spec, expected) => {
    expect(nameOf(matchShortcut(press(spec), handlers))).toBe(expected)
  })

  it('leaves Shift+Enter to text fields and text areas', () => {
    for (const tag of ['input', 'textarea']) {
      const el = document.createElement(tag)
      expect(matchShortcut(press('shift+Enter', { target: el }), handlers), tag).toBeNull()
    }
    expect(nameOf(matchShortcut(press('shift+Enter', { target: document.createElement('button') }), handlers))).toBe('onSendRequest')
  })

  it('runs mod+D and mod+W inside text fields too', () => {
    const input = document.createElement('input')
    expect(nameOf(matchShortcut(press('ctrl+d', { target: input }), handlers))).toBe('onDuplicateRequest')
    expect(nameOf(matchShortcut(press('ctrl+w', { target: input }), handlers))).toBe('onCloseRequest')
  })

  it('leaves the command menu its own Ctrl movement keys', () => {
    const root = document.createElement('div')
    root.setAttribute('cmdk-root', '')
    const input = document.createElement('input')
    root.appendChild(input)
    expect(matchShortcut(press('ctrl+n', { target: input }), handlers)).toBeNull()
    expect(nameOf(matchShortcut(press('meta+n', { target: input }), handlers))).toBe('onNewRequest')
  })

  it('does nothing for the assistant key without its handler', () => {
    const { onToggleAssistant: _, ...rest } = handlers
    expect(matchShortcut(press('ctrl+shift+A'), rest)).toBeNull()
  })
})

describe('keyName', () => {
  it.each([
    ['A', 'KeyA', 'a'],
    ['é', 'Digit2', 'é'],
    ['ж', 'Semicolon', 'ж'],
    ['ж', 'KeyF', 'f'],
    ['Enter', 'Enter', 'Enter'],
    [',', 'Comma', ','],
    ['7', 'Digit7', '7'],
    // Russian layout: "/" and "," sit elsewhere; their physical keys give "." and "б".
    ['.', 'Slash', '/'],
    ['б', 'Comma', ','],
    // A layout that makes "/" on another key keeps the character.
    ['/', 'Digit7', '/'],
    ['ю', 'Period', 'ю'],
  ])('%s at %s -> %s', (key, code, name) => {
    expect(keyName({ key, code, shiftKey: false, ctrlKey: false, metaKey: false })).toBe(name)
  })

  it('opens the shortcut list from the physical "/" key on a Russian layout', () => {
    const e = { key: '.', code: 'Slash', shiftKey: false, ctrlKey: true, metaKey: false }
    expect(nameOf(matchShortcut(e, handlers))).toBe('onOpenShortcutsHelp')
  })
})
