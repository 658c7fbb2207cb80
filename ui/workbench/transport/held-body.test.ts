// @vitest-environment node
import { heldBodyUrl, heldParts, HELD_PART_BYTES, readHeldBody } from './held-body'

// Serves `text` as the shell does: part i of n is the i-th of n byte ranges
// of about equal size, cut anywhere; parts answer in reverse order.
function partServer(text: string) {
  const bytes = new TextEncoder().encode(text)
  let waiting: Array<() => void> = []
  const fetchMock = vi.fn(async (url: string) => {
    const m = /\/(\d+)\/(\d+)$/.exec(url)
    let slice = bytes
    if (m) {
      const [i, n] = [Number(m[1]), Number(m[2])]
      const base = Math.floor(bytes.length / n)
      const extra = bytes.length % n
      const from = base * i + Math.min(i, extra)
      slice = bytes.slice(from, from + base + (i < extra ? 1 : 0))
    }
    await new Promise<void>((r) => waiting.push(r))
    return new Response(slice)
  })
  const releaseAll = async () => {
    while (fetchMock.mock.calls.length === 0 || waiting.length > 0) {
      const w = waiting.reverse()
      waiting = []
      w.forEach((r) => r())
      await new Promise((r) => setTimeout(r, 0))
    }
  }
  return { fetchMock, releaseAll }
}

describe('held bodies', () => {
  it('joins parts as bytes, so a letter cut between two parts decodes whole', async () => {
    const text = 'Zoë çà 日本 ' + 'x'.repeat(40)
    for (const parts of [1, 2, 3, 7, 13]) {
      const server = partServer(text)
      const reading = readHeldBody('tavelin-app://localhost/__tavelin__/body/h', parts, server.fetchMock as never)
      await server.releaseAll()
      expect(await reading).toBe(text)
      expect(server.fetchMock).toHaveBeenCalledTimes(parts)
    }
  })

  it("rejects with the shell's text when the body is gone", async () => {
    const gone = vi.fn(async () => new Response('Response body h is no longer held', { status: 404 }))
    await expect(readHeldBody('u', 3, gone as never)).rejects.toThrow('Response body h is no longer held')
  })

  it('reads large bodies in parts and finds the shell from the development server too', () => {
    expect([0, 1, HELD_PART_BYTES, HELD_PART_BYTES + 1, 50 * 1024 * 1024].map(heldParts)).toEqual([1, 1, 1, 2, 13])
    expect(heldBodyUrl('a b', 'tavelin-app://localhost')).toBe('tavelin-app://localhost/__tavelin__/body/a%20b')
    expect(heldBodyUrl('h', 'http://localhost:1420')).toBe('tavelin-app://localhost/__tavelin__/body/h')
  })
})
