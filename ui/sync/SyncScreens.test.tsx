import { act, fireEvent, render, screen, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { useState } from 'react'
import { TooltipProvider } from '../shell/components/ui'
import type { SyncConflict } from '../shell/data/types'
import { PLAIN_HTTP_NOTE } from '../shell/lib/secure-address'
import { AccountDialog, ConflictCard, SyncConflictDialog, SyncPanel, SyncStatusButton } from './SyncScreens'
import { resetSyncClient } from './sync-store'
import { conflict, setSyncState, syncState, type SyncState } from './test-support'

/** Replaces store actions with spies; the screens call nothing else. */
function stubActions(overrides: Partial<SyncState> = {}) {
  const actions = {
    signIn: vi.fn(async () => {}),
    signUp: vi.fn(async () => {}),
    signInWithGoogle: vi.fn(async () => {}),
    cancelGoogleAuth: vi.fn(() => {}),
    confirmAccount: vi.fn(async () => {}),
    declineAccount: vi.fn(() => {}),
    signOut: vi.fn(async () => {}),
    syncNow: vi.fn(async () => {}),
    ...overrides,
  }
  setSyncState(actions)
  return actions
}

// Dialogs with forms render slowly in jsdom on a busy machine; the time
// limit guards against hangs, not speed.
vi.setConfig({ testTimeout: 20_000 })

beforeEach(() => resetSyncClient())


function OpenAccountDialog({ onOpenChange }: { onOpenChange: (open: boolean) => void }) {
  const [open, setOpen] = useState(true)
  return (
    <AccountDialog
      open={open}
      onOpenChange={(next) => {
        onOpenChange(next)
        setOpen(next)
      }}
    />
  )
}

describe('AccountDialog', () => {
  // Whole values at once: typing key by key is slow under load and tests nothing here.
  const type = (placeholder: string, value: string) =>
    fireEvent.change(screen.getByPlaceholderText(placeholder), { target: { value } })
  function fill(_user: unknown, email: string, password: string) {
    type('you@example.com', email)
    type('••••••••', password)
  }

  it('a failed sign-in stays open with the error, which switching to Create Account keeps', async () => {
    const user = userEvent.setup()
    const onOpenChange = vi.fn()
    stubActions({ signIn: vi.fn(async () => setSyncState({ error: 'Invalid credentials' })) })
    render(<OpenAccountDialog onOpenChange={onOpenChange} />)
    fill(user, 'ada@example.test', 'password1')
    await user.click(screen.getByRole('button', { name: 'Sign In' }))
    expect(syncState().signIn).toHaveBeenCalledWith('ada@example.test', 'password1')
    expect(screen.getByRole('alert')).toHaveTextContent('Invalid credentials')
    expect(onOpenChange).not.toHaveBeenCalled()
    await user.click(screen.getByRole('button', { name: 'Sign up' }))
    expect(screen.getByRole('heading', { name: 'Create Account' })).toBeInTheDocument()
    expect(screen.getByRole('alert')).toHaveTextContent('Invalid credentials')
    expect(screen.getByPlaceholderText('you@example.com')).toHaveValue('ada@example.test')
  })

  it('a sign-up that signs in closes the dialog and empties the fields', async () => {
    const user = userEvent.setup()
    const onOpenChange = vi.fn()
    const actions = stubActions({ signUp: vi.fn(async () => setSyncState({ isAuthenticated: true })) })
    render(<OpenAccountDialog onOpenChange={onOpenChange} />)
    await user.click(screen.getByRole('button', { name: 'Sign up' }))
    type('Your name', 'Ada')
    fill(user, 'ada@example.test', 'password1')
    await user.click(screen.getByRole('button', { name: 'Create Account' }))
    expect(actions.signUp).toHaveBeenCalledWith('ada@example.test', 'password1', 'Ada')
    expect(onOpenChange).toHaveBeenCalledWith(false)
  })

  it('while loading the submit reads Loading... and both buttons are disabled', () => {
    stubActions()
    setSyncState({ isLoading: true })
    render(<OpenAccountDialog onOpenChange={() => {}} />)
    expect(screen.getByRole('button', { name: 'Loading...' })).toBeDisabled()
    expect(screen.getByRole('button', { name: 'Continue with Google' })).toBeDisabled()
  })

  it('a browser sign-in can be cancelled for as long as it waits', async () => {
    const user = userEvent.setup()
    const actions = stubActions({
      signInWithGoogle: vi.fn(async () => setSyncState({ isLoading: true, awaitingBrowserSignIn: true })),
      cancelGoogleAuth: vi.fn(() => setSyncState({ isLoading: false, awaitingBrowserSignIn: false })),
    })
    render(<OpenAccountDialog onOpenChange={() => {}} />)
    await user.click(screen.getByRole('button', { name: 'Continue with Google' }))
    expect(screen.getByText('Waiting for Google sign in...')).toBeInTheDocument()
    await user.click(screen.getByRole('button', { name: 'Cancel' }))
    expect(actions.cancelGoogleAuth).toHaveBeenCalledTimes(1)
    expect(screen.getByRole('button', { name: 'Continue with Google' })).toBeEnabled()
  })

  it('opens itself to confirm the account a browser sign-in returned, and closes once it is taken', async () => {
    const user = userEvent.setup()
    const onOpenChange = vi.fn()
    const actions = stubActions({ confirmAccount: vi.fn(async () => setSyncState({ accountToConfirm: null, isAuthenticated: true })) })
    function Frame() {
      const [open, setOpen] = useState(false)
      return (
        <AccountDialog
          open={open}
          onOpenChange={(next) => {
            onOpenChange(next)
            setOpen(next)
          }}
        />
      )
    }
    render(<Frame />)
    expect(screen.queryByTestId('account-dialog')).toBeNull()
    act(() => setSyncState({ accountToConfirm: { name: 'Ada', email: 'ada@example.test' } }))
    expect(onOpenChange).toHaveBeenLastCalledWith(true)
    expect(screen.getByTestId('account-to-confirm')).toHaveTextContent('ada@example.test')
    await user.click(screen.getByRole('button', { name: 'Use This Account' }))
    expect(actions.confirmAccount).toHaveBeenCalledTimes(1)
    expect(onOpenChange).toHaveBeenLastCalledWith(false)
  })

  it('declining the account returns to the sign-in form', async () => {
    const user = userEvent.setup()
    const actions = stubActions({ declineAccount: vi.fn(() => setSyncState({ accountToConfirm: null })) })
    setSyncState({ accountToConfirm: { email: 'x@evil.test' } })
    render(<OpenAccountDialog onOpenChange={() => {}} />)
    await user.click(screen.getByRole('button', { name: 'Not My Account' }))
    expect(actions.declineAccount).toHaveBeenCalledTimes(1)
    expect(screen.getByRole('heading', { name: 'Sign In' })).toBeInTheDocument()
  })

  it.each([
    ['http://sync.example.test', true],
    ['https://sync.example.test', false],
    ['http://127.0.0.1:8787', false],
  ])('with the server %s the plain-http note is shown: %s', (apiUrl, shown) => {
    stubActions()
    setSyncState({ apiUrl })
    render(<OpenAccountDialog onOpenChange={() => {}} />)
    expect(screen.queryByText(PLAIN_HTTP_NOTE) !== null).toBe(shown)
  })
})

describe('SyncStatusButton', () => {
  const renderButton = () =>
    render(
      <TooltipProvider>
        <SyncStatusButton />
      </TooltipProvider>,
    )

  it('shows nothing while signed out', () => {
    renderButton()
    expect(screen.queryByTestId('sync-status-button')).toBeNull()
  })

  it.each([
    [{ syncStatus: 'idle', pendingChanges: 3, lastSyncedAt: null }, '3 pending (click to sync)'],
    [{ syncStatus: 'idle', pendingChanges: 0, lastSyncedAt: null }, 'Synced (click to sync)'],
    [{ syncStatus: 'syncing', pendingChanges: 3, lastSyncedAt: null }, 'Syncing... (click to sync)'],
    [{ syncStatus: 'offline', pendingChanges: 0, lastSyncedAt: null }, 'Offline (click to sync)'],
    [{ syncStatus: 'error', pendingChanges: 0, lastSyncedAt: Date.now() - 5 * 60_000 - 1000 }, 'Sync error — last: 5m ago (click to sync)'],
  ] as const)('%o is named "%s"', (state, label) => {
    setSyncState({ isAuthenticated: true, ...state })
    renderButton()
    expect(screen.getByTestId('sync-status-button')).toHaveAttribute('aria-label', label)
  })

  it('a click starts a sync', async () => {
    const actions = stubActions()
    setSyncState({ isAuthenticated: true })
    renderButton()
    await userEvent.click(screen.getByTestId('sync-status-button'))
    expect(actions.syncNow).toHaveBeenCalledTimes(1)
  })
})

describe('ConflictCard', () => {
  const card = (c: SyncConflict, onResolve = vi.fn(async () => {})) => {
    render(<ConflictCard conflict={c} onResolve={onResolve} />)
    return onResolve
  }
  const fieldLabels = () => screen.queryAllByTestId('conflict-field').map((f) => f.firstElementChild!.textContent)

  it('bookkeeping fields in the snake_case form are never compared', () => {
    card(conflict('c', {
      localData: { name: 'Same', updated_at: 1, sort_order: 2 },
      remoteData: { name: 'Same', updated_at: 9, sort_order: 5, workspace_id: 'w' },
    }))
    expect(screen.getByText('Both versions have identical visible fields (timestamps differ).')).toBeInTheDocument()
  })

  it('a key on one side only is a difference, its missing side shown as two double quotes', () => {
    card(conflict('c', { localData: { updatedAt: 5, name: 'A' }, remoteData: { updated_at: 5, name: 'A' } }))
    expect(fieldLabels()).toEqual(['updatedAt'])
    const field = screen.getByTestId('conflict-field')
    expect(within(field).getAllByText(/.+/, { selector: 'pre' }).map((p) => p.textContent)).toEqual(['5', '""'])
  })

  it('lists local keys first, then remote-only keys; strings as they are, other values as indented JSON', () => {
    card(conflict('c', {
      localData: { url: 'https://a', headers: [{ key: 'X' }], name: 'N' },
      remoteData: { name: 'N', url: '', body: 'b', headers: [] },
    }))
    expect(fieldLabels()).toEqual(['url', 'headers', 'body'])
    const pres = screen.getAllByText(/.*/, { selector: 'pre' }).map((p) => p.textContent)
    expect(pres).toEqual(['https://a', '(empty)', '[\n  {\n    "key": "X"\n  }\n]', '[]', '""', 'b'])
  })

  it.each([
    ['PATCH', 'text-orange-500'],
    ['GET', 'text-emerald-500'],
    ['TRACE', undefined],
  ])('a request conflict with method %s shows it in %s', (method, colour) => {
    card(conflict('c', { localData: { method }, remoteData: { method: 'GET' } }))
    const badge = screen.getByTestId('conflict-method')
    expect(badge).toHaveTextContent(method)
    if (colour) expect(badge).toHaveClass(colour)
    else expect(badge.className).not.toMatch(/text-(emerald|blue|amber|orange|red)/)
  })

  it.each([
    ['response_schema', 'Response Schema'],
    ['folder', 'folder'],
  ])('entity kind %s is labelled %s', (entityType, label) => {
    card(conflict('c', { entityType }))
    expect(screen.getByText(label)).toBeInTheDocument()
  })

  it.each([
    ['Keep Local', 'keep_local'],
    ['Keep Remote', 'keep_remote'],
    ['Keep Both (duplicate)', 'keep_both'],
  ])('%s resolves with %s and keeps every button disabled once it succeeded', async (label, resolution) => {
    const onResolve = card(conflict('c9'))
    await userEvent.click(screen.getByRole('button', { name: label }))
    expect(onResolve).toHaveBeenCalledWith('c9', resolution)
    for (const b of ['Keep Local', 'Keep Remote', 'Keep Both (duplicate)']) expect(screen.getByRole('button', { name: b })).toBeDisabled()
  })

  it('a failed resolution brings the buttons back with the error under the card', async () => {
    let fail!: (reason: unknown) => void
    const onResolve = vi.fn(() => new Promise<void>((_resolve, reject) => { fail = reject }))
    card(conflict('c1'), onResolve)
    await userEvent.click(screen.getByRole('button', { name: 'Keep Remote' }))
    expect(screen.getByRole('button', { name: 'Keep Local' })).toBeDisabled()
    await act(async () => fail('Failed to apply remote: Data is not an object'))
    expect(screen.getByRole('alert')).toHaveTextContent('Failed to apply remote: Data is not an object')
    expect(screen.getByRole('button', { name: 'Keep Local' })).toBeEnabled()
    await userEvent.click(screen.getByRole('button', { name: 'Keep Local' }))
    expect(screen.queryByRole('alert')).toBeNull()
  })
})

describe('SyncConflictDialog', () => {
  it('renders nothing without conflicts, else one card per conflict under the count', () => {
    const { rerender } = render(<SyncConflictDialog conflicts={[]} onResolve={async () => {}} open onOpenChange={() => {}} />)
    expect(screen.queryByTestId('sync-conflict-dialog')).toBeNull()
    rerender(<SyncConflictDialog conflicts={[conflict('a'), conflict('b')]} onResolve={async () => {}} open onOpenChange={() => {}} />)
    expect(screen.getByRole('heading', { name: 'Sync Conflicts (2)' })).toBeInTheDocument()
    expect(screen.getAllByTestId('conflict-card')).toHaveLength(2)
  })
})

describe('SyncPanel', () => {
  const panel = () => render(<SyncPanel open onOpenChange={() => {}} />)

  it.each([
    [{ syncStatus: 'idle', pendingChanges: 0 }, 'Synced', 'bg-emerald-500'],
    [{ syncStatus: 'idle', pendingChanges: 2 }, '2 pending', 'bg-amber-500'],
    [{ syncStatus: 'offline', pendingChanges: 0 }, 'Offline', 'bg-amber-500'],
    [{ syncStatus: 'error', pendingChanges: 2 }, 'Sync Error', 'bg-red-500'],
    [{ syncStatus: 'syncing', pendingChanges: 2 }, 'Syncing...', 'bg-blue-500'],
  ] as const)('%o reads "%s" with a %s dot', (state, text, dot) => {
    setSyncState(state)
    panel()
    expect(screen.getByTestId('sync-panel-status')).toHaveTextContent(text)
    expect(screen.getByTestId('sync-panel-dot')).toHaveClass(dot)
    expect(screen.getByRole('button', { name: state.syncStatus === 'syncing' ? 'Syncing...' : 'Sync Now' })).toHaveProperty(
      'disabled',
      state.syncStatus === 'syncing',
    )
  })

  it('shows the account, the details and the log newest first by kind', () => {
    setSyncState({
      user: { name: 'ada', email: 'ada@example.test' },
      apiUrl: null,
      conflicts: [conflict('x')],
      syncLog: [
        { timestamp: 3, type: 'error', message: 'Sync failed: boom' },
        { timestamp: 2, type: 'warning', message: 'Pull failed: HTTP 502' },
        { timestamp: 1, type: 'info', message: 'Starting sync...' },
      ],
    })
    panel()
    expect(screen.getByText('A')).toBeInTheDocument()
    expect(screen.getByText('ada@example.test')).toBeInTheDocument()
    expect(screen.getByText('Not configured')).toBeInTheDocument()
    expect(screen.getByText('Unresolved conflicts')).toBeInTheDocument()
    const rows = within(screen.getByTestId('sync-log')).getAllByRole('listitem')
    expect(rows.map((r) => [r.dataset.type, r.lastElementChild!.textContent])).toEqual([
      ['error', 'Sync failed: boom'],
      ['warning', 'Pull failed: HTTP 502'],
      ['info', 'Starting sync...'],
    ])
  })

  it('an empty log says so; no user, no account row', () => {
    panel()
    expect(screen.getByText('No sync activity yet')).toBeInTheDocument()
    expect(screen.queryByRole('button', { name: 'Sign Out' })).toBeNull()
  })

  it('a failed sign-out is shown under the account', async () => {
    stubActions({ signOut: vi.fn(async () => Promise.reject('database is locked')) })
    setSyncState({ user: { name: 'Ada', email: 'a@b.test' } })
    panel()
    await userEvent.click(screen.getByRole('button', { name: 'Sign Out' }))
    expect(await screen.findByRole('alert')).toHaveTextContent('database is locked')
  })
})
