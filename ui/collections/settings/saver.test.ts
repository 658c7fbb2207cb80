import { createCollectionSaver, SAVE_DELAY_MS } from './saver'

describe('createCollectionSaver', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('writes 400 ms after the last edit, not before', () => {
    const saver = createCollectionSaver()
    const send = vi.fn()
    saver.edit('a', { name: 'N' }, send)
    vi.advanceTimersByTime(SAVE_DELAY_MS - 1)
    expect(send).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(send).toHaveBeenCalledWith({ name: 'N' })
    expect(saver.pending()).toBe(false)
  })

  it('a burst over several fields stores them all, the later value of a field winning', () => {
    const saver = createCollectionSaver()
    const send = vi.fn()
    saver.edit('a', { name: 'one' }, send)
    vi.advanceTimersByTime(200)
    saver.edit('a', { headers: '[1]' }, send)
    vi.advanceTimersByTime(200)
    saver.edit('a', { name: 'two', auth: '{}' }, send)
    vi.advanceTimersByTime(SAVE_DELAY_MS)
    expect(send.mock.calls).toEqual([[{ name: 'two', headers: '[1]', auth: '{}' }]])
  })

  it('a later edit after a save is stored on its own', async () => {
    const saver = createCollectionSaver()
    const send = vi.fn()
    saver.edit('a', { name: 'N' }, send)
    // The first write is answered before the next edit's timer runs out.
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS)
    saver.edit('a', { headers: '[]' }, send)
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS)
    expect(send.mock.calls).toEqual([[{ name: 'N' }], [{ headers: '[]' }]])
  })

  it('keeps each collection apart and writes each through its own callback', () => {
    const saver = createCollectionSaver()
    const toA = vi.fn()
    const toB = vi.fn()
    saver.edit('a', { name: 'A' }, toA)
    saver.edit('b', { variables: '[]' }, toB)
    vi.advanceTimersByTime(SAVE_DELAY_MS)
    expect(toA.mock.calls).toEqual([[{ name: 'A' }]])
    expect(toB.mock.calls).toEqual([[{ variables: '[]' }]])
  })

  it('flush writes at once and leaves no timer behind', () => {
    const saver = createCollectionSaver()
    const send = vi.fn()
    saver.edit('a', { name: 'N' }, send)
    saver.flush()
    expect(send).toHaveBeenCalledTimes(1)
    vi.advanceTimersByTime(SAVE_DELAY_MS * 2)
    expect(send).toHaveBeenCalledTimes(1)
    saver.flush()
    expect(send).toHaveBeenCalledTimes(1)
  })
})
