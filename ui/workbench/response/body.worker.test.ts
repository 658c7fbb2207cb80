// @vitest-environment node
// The body worker: bodies handed over as text are parsed and laid out here.
import type { TreeRow } from './body-core'

type Posted = { id: number; result?: unknown; error?: string }

async function startWorker(fetchMock: (url: string) => Promise<Response>) {
  const posted: Posted[] = []
  const scope = { onmessage: null as ((e: { data: unknown }) => void) | null, postMessage: (m: Posted) => posted.push(m) }
  vi.stubGlobal('self', scope)
  vi.stubGlobal('fetch', vi.fn(fetchMock))
  vi.resetModules()
  await import('./body.worker')
  const send = (id: number, doc: number, method: string, ...args: unknown[]) => scope.onmessage!({ data: { id, doc, method, args } })
  const answer = async (id: number) => {
    await vi.waitFor(() => expect(posted.some((p) => p.id === id)).toBe(true))
    return posted.find((p) => p.id === id)!
  }
  return { send, answer }
}

afterEach(() => vi.unstubAllGlobals())

describe('body worker', () => {
  it('works on bodies handed over whole, reading nothing from the network, and forgets a closed one', async () => {
    const w = await startWorker(async () => {
      throw new Error('no fetch expected')
    })
    w.send(1, 1, 'open', '{"name":"Zoë","n":[1,2]}')
    expect((await w.answer(1)).result).toEqual({ isJson: true, rawLength: 24 })
    w.send(2, 1, 'treeLayout', 80)
    w.send(3, 1, 'treeSlice', 0, 3)
    expect((await w.answer(2)).result).toBeGreaterThan(0)
    const rows = (await w.answer(3)).result as TreeRow[]
    expect(rows.find((r) => r.key === 'name')?.text).toBe('Zoë')
    w.send(4, 1, 'close')
    w.send(5, 1, 'treeLayout', 80)
    expect((await w.answer(5)).error).toBe('The body is no longer open')
  })
})
