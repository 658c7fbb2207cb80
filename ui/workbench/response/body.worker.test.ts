// @vitest-environment node
// The body worker's byte path: a held body is fetched as bytes, decoded as
// UTF-8 and parsed here; calls that arrive before the bytes wait for them.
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

describe('body worker, held bodies', () => {
  it('reads the bytes, decodes them whole and answers calls made while they were on the way', async () => {
    // A multi-byte letter split across two chunks of the stream.
    const bytes = new TextEncoder().encode('{"name":"Zoë","n":[1,2]}')
    let release: () => void = () => {}
    const gate = new Promise<void>((r) => (release = r))
    const split = bytes.indexOf(0xc3) + 1
    const w = await startWorker(async () => {
      await gate
      const stream = new ReadableStream<Uint8Array>({
        start(c) {
          c.enqueue(bytes.slice(0, split))
          c.enqueue(bytes.slice(split))
          c.close()
        },
      })
      return new Response(stream)
    })
    w.send(1, 7, 'openHeld', 'tavelin-app://localhost/__tavelin__/body/h')
    w.send(2, 7, 'treeLayout', 80)
    w.send(3, 7, 'treeSlice', 0, 3)
    release()
    expect((await w.answer(1)).result).toEqual({ isJson: true, rawLength: 24 })
    expect((await w.answer(2)).result).toBeGreaterThan(0)
    const rows = (await w.answer(3)).result as TreeRow[]
    expect(rows.find((r) => r.key === 'name')?.text).toBe('Zoë')
  })

  it("answers a body that is no longer held with the shell's text, and forgets it", async () => {
    const w = await startWorker(async () => new Response('Response body h is no longer held', { status: 404 }))
    w.send(1, 3, 'openHeld', 'u')
    expect(await w.answer(1)).toEqual({ id: 1, error: 'Response body h is no longer held' })
    w.send(2, 3, 'treeLayout', 80)
    expect((await w.answer(2)).error).toBe('The body is no longer open')
  })

  it('keeps the text path for bodies handed over whole', async () => {
    const w = await startWorker(async () => {
      throw new Error('no fetch expected')
    })
    w.send(1, 1, 'open', '[1]')
    expect((await w.answer(1)).result).toEqual({ isJson: true, rawLength: 3 })
  })
})
