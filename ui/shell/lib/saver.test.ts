import { createSaver } from './saver'

type Patch = Record<string, string>

/** A saver of partial updates whose writes the test answers one by one. */
function setup() {
  const writes: Array<{ id: string; data: Patch; resolve: () => void; reject: (e: unknown) => void }> = []
  const failures: unknown[] = []
  const saver = createSaver<Patch>({
    delayMs: 100,
    save: (id, data) => new Promise<void>((resolve, reject) => writes.push({ id, data, resolve, reject })),
    merge: (held, newer) => ({ ...held, ...newer }),
    onFailure: (e) => failures.push(e),
  })
  return { saver, writes, failures }
}

const settle = () => vi.advanceTimersByTimeAsync(0)

describe('saver', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it.each<[string, Patch, Patch]>([
    ['a field edited since keeps its newer value', { name: 'B' }, { name: 'B' }],
    ['other fields edited since are written with the failed ones', { headers: '[1]' }, { name: 'A', headers: '[1]' }],
  ])('a failed write is held again under the edits since: %s', async (_, since, next) => {
    const { saver, writes, failures } = setup()
    saver.edit('c', { name: 'A' })
    void saver.flush()
    saver.edit('c', since)
    writes[0].reject('disk full')
    await settle()
    expect(failures).toEqual(['disk full'])
    expect(saver.unsaved('c')).toEqual(next)
    await vi.advanceTimersByTimeAsync(100)
    expect(writes.map((w) => w.data)).toEqual([{ name: 'A' }, next])
  })

  it('writes of one record wait for the one under way; other records do not', async () => {
    const { saver, writes } = setup()
    saver.edit('c', { name: 'A' })
    void saver.flush()
    saver.edit('c', { name: 'B' })
    saver.edit('d', { name: 'D' })
    void saver.flush()
    expect(writes.map((w) => [w.id, w.data.name])).toEqual([
      ['c', 'A'],
      ['d', 'D'],
    ])
    writes[0].resolve()
    await settle()
    expect(writes.map((w) => [w.id, w.data.name])).toEqual([
      ['c', 'A'],
      ['d', 'D'],
      ['c', 'B'],
    ])
  })

  it('a save that throws at once is a failed write, held for the next save', async () => {
    const failures: unknown[] = []
    let fail = true
    const saved: Patch[] = []
    const saver = createSaver<Patch>({
      delayMs: 100,
      save: (_id, data) => {
        if (fail) throw new Error('no store')
        saved.push(data)
        return Promise.resolve()
      },
      onFailure: (e) => failures.push(e),
    })
    saver.edit('c', { name: 'A' })
    await saver.flush()
    expect(failures).toEqual([new Error('no store')])
    expect(saver.waiting()).toBe(true)
    fail = false
    await saver.flush()
    expect(saved).toEqual([{ name: 'A' }])
    expect(saver.unsaved('c')).toBeUndefined()
    expect(saver.waiting()).toBe(false)
  })
})
