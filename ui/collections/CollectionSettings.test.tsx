import './test-support'
import { act, fireEvent, render, screen, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import type { UpdateCollectionData } from '../shell/data/types'
import { CollectionSettings, type CollectionSettingsProps } from './CollectionSettings'

const HEADERS = JSON.stringify([{ key: 'X-Trace', value: '1', enabled: true }])
const VARIABLES = JSON.stringify([{ key: 'host', value: 'h.test', enabled: true }])

function collection(id: string, extra: Partial<CollectionSettingsProps> = {}) {
  return { collectionId: id, name: `Folder ${id}`, headers: HEADERS, auth: '{}', variables: VARIABLES, ...extra }
}

/** Renders the settings with one recording `onUpdate` per collection id, as the frame binds it. */
function setup(first = collection('a')) {
  const updates: Array<[string, UpdateCollectionData]> = []
  const bound = (id: string) => (data: UpdateCollectionData) => updates.push([id, data])
  const view = render(<CollectionSettings {...first} onUpdate={bound(first.collectionId)} />)
  const show = (next: ReturnType<typeof collection>) => view.rerender(<CollectionSettings {...next} onUpdate={bound(next.collectionId)} />)
  return { updates, view, show }
}

const nameField = () => screen.getByLabelText('Collection name') as HTMLInputElement
const type = (el: HTMLElement, value: string) => fireEvent.change(el, { target: { value } })

describe('CollectionSettings saver', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('stores a name 400 ms after typing, as typed; a header change after that 400 ms after it', async () => {
    const { updates } = setup()
    type(nameField(), ' Billing ')
    act(() => vi.advanceTimersByTime(399))
    expect(updates).toEqual([])
    // The write is answered before the next edit.
    await act(() => vi.advanceTimersByTimeAsync(1))
    expect(updates).toEqual([['a', { name: ' Billing ' }]])

    fireEvent.mouseDown(screen.getByRole('tab', { name: /Headers/ }))
    fireEvent.click(screen.getByRole('tab', { name: /Headers/ }))
    type(screen.getByDisplayValue('X-Trace'), 'X-Span')
    await act(() => vi.advanceTimersByTimeAsync(400))
    expect(updates[1]).toEqual(['a', { headers: JSON.stringify([{ key: 'X-Span', value: '1', enabled: true }]) }])
  })

  it('a burst of edits to several fields stores all of them in one update', () => {
    const { updates } = setup()
    type(nameField(), 'One')
    act(() => vi.advanceTimersByTime(100))
    type(screen.getByDisplayValue('host'), 'base')
    act(() => vi.advanceTimersByTime(100))
    type(nameField(), 'Two')
    act(() => vi.advanceTimersByTime(400))
    expect(updates).toEqual([['a', { name: 'Two', variables: JSON.stringify([{ key: 'base', value: 'h.test', enabled: true }]) }]])
  })

  it('showing another collection writes the pending edit at once, to the collection it was made on', () => {
    const { updates, show } = setup()
    type(nameField(), 'Edited A')
    show(collection('b'))
    expect(updates).toEqual([['a', { name: 'Edited A' }]])
    expect(nameField().value).toBe('Folder b')
    type(nameField(), 'Edited B')
    act(() => vi.advanceTimersByTime(400))
    expect(updates).toEqual([
      ['a', { name: 'Edited A' }],
      ['b', { name: 'Edited B' }],
    ])
  })

  it('going away writes the pending edit at once', () => {
    const { updates, view } = setup()
    type(nameField(), 'Last words')
    view.unmount()
    expect(updates).toEqual([['a', { name: 'Last words' }]])
    act(() => vi.advanceTimersByTime(1000))
    expect(updates).toHaveLength(1)
  })

  it.each<[string, (field: HTMLInputElement) => void, string]>([
    ['with no edit of its own', () => {}, 'Renamed'],
    ['with only a header edit pending', () => type(screen.getAllByPlaceholderText('Value')[0], 'v2'), 'Renamed'],
    ['with a name edit pending it keeps that edit', (field) => type(field, 'Mine'), 'Mine'],
  ])('a name stored from elsewhere, %s', (_, before, shown) => {
    const { show } = setup()
    before(nameField())
    show(collection('a', { name: 'Renamed' }))
    expect(nameField().value).toBe(shown)
  })

  it('a name saved from the view and listed again stays as typed', async () => {
    const onUpdate = vi.fn(() => Promise.resolve())
    const props = collection('a')
    const view = render(<CollectionSettings {...props} onUpdate={onUpdate} />)
    type(nameField(), 'Typed')
    await act(() => vi.advanceTimersByTimeAsync(400))
    expect(onUpdate).toHaveBeenCalledWith({ name: 'Typed' })
    view.rerender(<CollectionSettings {...props} name="Typed" onUpdate={onUpdate} />)
    expect(nameField().value).toBe('Typed')
  })

  it('an edit whose write failed as the view went away is written with the next save', async () => {
    const updates: Array<[string, UpdateCollectionData]> = []
    let failures = 1
    const failOnce = (data: UpdateCollectionData) => {
      updates.push(['a', data])
      return failures-- > 0 ? Promise.reject(new Error('disk full')) : Promise.resolve()
    }
    const first = render(<CollectionSettings {...collection('a')} onUpdate={failOnce} />)
    type(nameField(), 'Kept')
    first.unmount()
    await act(() => vi.advanceTimersByTimeAsync(0))
    render(<CollectionSettings {...collection('b')} onUpdate={(data) => void updates.push(['b', data])} />)
    type(nameField(), 'Other')
    await act(() => vi.advanceTimersByTimeAsync(400))
    expect(updates).toEqual([
      ['a', { name: 'Kept' }],
      ['a', { name: 'Kept' }],
      ['b', { name: 'Other' }],
    ])
  })

  it('new texts for the same collection do not refill the view', () => {
    const { show } = setup()
    type(nameField(), 'Mine')
    show(collection('a', { name: 'From the store' }))
    expect(nameField().value).toBe('Mine')
  })
})

describe('CollectionSettings tabs', () => {
  it.each<[string, Partial<CollectionSettingsProps>, string, string, boolean]>([
    ['stored defaults', { headers: '[]', variables: '[]', auth: '{}' }, 'Variables', 'Headers', true],
    ['counted rows', {}, 'Variables1', 'Headers1', true],
    [
      'disabled and keyless rows do not count',
      { headers: JSON.stringify([{ key: 'A', value: '', enabled: false }, { key: '', value: 'x' }, { key: 'B', value: '' }]) },
      'Variables1',
      'Headers1',
      true,
    ],
    ['lists that are not lists count as empty', { headers: '{"key":"A"}', variables: '"x"' }, 'Variables', 'Headers', true],
    ['auth that does not parse counts as none', { auth: 'not json' }, 'Variables1', 'Headers1', false],
    ['auth that is not an object counts as none', { auth: '[{"type":"bearer"}]' }, 'Variables1', 'Headers1', false],
    ['bearer auth shows the dot', { auth: '{"type":"bearer"}' }, 'Variables1', 'Headers1', true],
  ])('%s', (_label, fields, variablesTab, headersTab, dot) => {
    render(<CollectionSettings {...collection('a', fields)} onUpdate={() => {}} />)
    const tabs = screen.getAllByRole('tab')
    expect(tabs.map((t) => t.textContent), JSON.stringify(fields)).toEqual([variablesTab, headersTab, 'Auth'])
    expect(within(tabs[2]).queryByTestId('auth-dot') !== null).toBe(dot)
  })

  it('drops descriptions typed into the variables table', () => {
    const onUpdate = vi.fn()
    const view = render(<CollectionSettings {...collection('a')} onUpdate={onUpdate} />)
    const description = screen.getAllByPlaceholderText('Description')[0] as HTMLInputElement
    type(description, 'note')
    expect(description.value).toBe('')
    view.unmount()
    expect(onUpdate).toHaveBeenCalledWith({ variables: JSON.stringify([{ key: 'host', value: 'h.test', enabled: true }]) })
  })

  it('auth: none shows its note; a type change keeps the other members', async () => {
    const user = userEvent.setup()
    const onUpdate = vi.fn()
    const auth = JSON.stringify({ type: 'none', basic: { username: 'ann', password: 'pw' } })
    const view = render(<CollectionSettings {...collection('a', { auth })} onUpdate={onUpdate} />)
    await user.click(screen.getByRole('tab', { name: /Auth/ }))
    expect(screen.getByText('No authentication — requests will use their own auth settings')).toBeInTheDocument()
    await user.click(screen.getByRole('combobox', { name: 'Auth type' }))
    await user.click(await screen.findByRole('option', { name: 'Basic Auth' }))
    expect((screen.getByPlaceholderText('Username') as HTMLInputElement).value).toBe('ann')
    await user.type(screen.getByPlaceholderText('Password'), '2')
    view.unmount()
    expect(onUpdate).toHaveBeenCalledWith({ auth: JSON.stringify({ type: 'basic', basic: { username: 'ann', password: 'pw2' } }) })
  })

  it('auth: the stored default selects no type and shows no form', async () => {
    const user = userEvent.setup()
    render(<CollectionSettings {...collection('a')} onUpdate={() => {}} />)
    await user.click(screen.getByRole('tab', { name: /Auth/ }))
    expect(screen.getByText(/will be inherited by all requests in this folder/)).toBeInTheDocument()
    expect(screen.queryByPlaceholderText('Enter bearer token...')).toBeNull()
    expect(screen.queryByText(/No authentication/)).toBeNull()
  })

  it('auth: an API key fills missing members with empty text and header', async () => {
    const user = userEvent.setup()
    const onUpdate = vi.fn()
    const view = render(<CollectionSettings {...collection('a', { auth: '{"type":"api-key"}' })} onUpdate={onUpdate} />)
    await user.click(screen.getByRole('tab', { name: /Auth/ }))
    await user.type(screen.getByPlaceholderText('Header or query param name'), 'K')
    view.unmount()
    expect(onUpdate).toHaveBeenCalledWith({ auth: JSON.stringify({ type: 'api-key', apiKey: { key: 'K', value: '', addTo: 'header' } }) })
  })
})
