import { AUTO_SAVE_MS, createAutoSaver } from './auto-save'
import type { EditableFields as EditorFields } from '../../shell/lib/request-fields'

const fields = (url: string): EditorFields => ({
  method: 'GET',
  url,
  headers: [],
  params: [],
  body: '',
  bodyType: 'none',
  auth: { type: 'none' },
  preScript: '',
})

/** A saver whose writes the test settles one by one. */
function setup() {
  const writes: Array<{ id: string; url: string | undefined; resolve: () => void; reject: (e: unknown) => void }> = []
  const failures: unknown[] = []
  let saved = 0
  const saver = createAutoSaver({
    save: (id, data) => new Promise<void>((resolve, reject) => writes.push({ id, url: data.url, resolve, reject })),
    onFailure: (e) => failures.push(e),
    onSaved: () => saved++,
  })
  return { saver, writes, failures, saved: () => saved }
}

const settle = () => vi.advanceTimersByTimeAsync(0)

describe('auto-saver', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('writes a burst of edits once, 500 ms after the last, with the last values', () => {
    const { saver, writes } = setup()
    saver.edit('a', fields('h/1'))
    vi.advanceTimersByTime(AUTO_SAVE_MS - 1)
    saver.edit('a', fields('h/12'))
    vi.advanceTimersByTime(AUTO_SAVE_MS - 1)
    expect(writes).toEqual([])
    vi.advanceTimersByTime(1)
    expect(writes.map((w) => [w.id, w.url])).toEqual([['a', 'h/12']])
  })

  it('a flush resolves once its writes are answered, waiting for one already under way', async () => {
    const { saver, writes } = setup()
    saver.edit('a', fields('h/1'))
    vi.advanceTimersByTime(AUTO_SAVE_MS)
    saver.edit('b', fields('h/2'))
    let flushed = false
    const closing = saver.flush().then(() => (flushed = true))
    // 'a' was under way already: it is not sent twice.
    expect(writes.map((w) => [w.id, w.url])).toEqual([
      ['a', 'h/1'],
      ['b', 'h/2'],
    ])
    writes[1].resolve()
    await settle()
    expect(flushed).toBe(false)
    writes[0].reject('disk full')
    await closing
    expect(flushed).toBe(true)
  })

  it('a failed write is reported and stays unsaved; the next save writes it again', async () => {
    const { saver, writes, failures, saved } = setup()
    saver.edit('a', fields('h/1'))
    vi.advanceTimersByTime(AUTO_SAVE_MS)
    writes[0].reject('disk full')
    await settle()
    expect(failures).toEqual(['disk full'])
    expect(saver.isUnsaved('a')).toBe(true)
    // No timer retries on its own: the next save does.
    vi.advanceTimersByTime(10 * AUTO_SAVE_MS)
    expect(writes).toHaveLength(1)
    saver.flush()
    expect(writes.map((w) => [w.id, w.url])).toEqual([
      ['a', 'h/1'],
      ['a', 'h/1'],
    ])
    writes[1].resolve()
    await settle()
    expect(saver.isUnsaved('a')).toBe(false)
    expect(saved()).toBe(1)
  })

  it('a failed write of one request is written again with the next edit of another', async () => {
    const { saver, writes } = setup()
    saver.edit('a', fields('h/a'))
    saver.flush()
    writes[0].reject(new Error('locked'))
    await settle()
    saver.edit('b', fields('h/b'))
    vi.advanceTimersByTime(AUTO_SAVE_MS)
    expect(writes.slice(1).map((w) => [w.id, w.url])).toEqual([
      ['a', 'h/a'],
      ['b', 'h/b'],
    ])
  })

  it('an edit made while a write is under way is not marked saved by that write', async () => {
    const { saver, writes } = setup()
    saver.edit('a', fields('h/1'))
    saver.flush()
    saver.edit('a', fields('h/12'))
    writes[0].resolve()
    await settle()
    expect(saver.isUnsaved('a')).toBe(true)
    vi.advanceTimersByTime(AUTO_SAVE_MS)
    expect(writes.map((w) => w.url)).toEqual(['h/1', 'h/12'])
  })

  it('a flush while a write is under way does not send the same values twice', () => {
    const { saver, writes } = setup()
    saver.edit('a', fields('h/1'))
    saver.flush()
    saver.flush()
    expect(writes).toHaveLength(1)
  })
})
