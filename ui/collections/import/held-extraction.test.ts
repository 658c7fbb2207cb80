// @vitest-environment node
import { readExtraction } from '../onboarding/flows'
import { readHeldExtraction, type ExtractionMessage } from './held-extraction'
import { readHeldText } from './held-text'

// Serves `text` as the shell serves a held text: part i of n is the i-th of
// n byte ranges of about equal size, cut anywhere.
function serve(text: string, status = 200) {
  const bytes = new TextEncoder().encode(text)
  const urls: string[] = []
  vi.stubGlobal('fetch', async (url: string) => {
    urls.push(url)
    if (status !== 200) return new Response('Response body h1 is no longer held', { status })
    const m = /\/(\d+)\/(\d+)$/.exec(url)
    if (!m) return new Response(bytes)
    const [i, n] = [Number(m[1]), Number(m[2])]
    const base = Math.floor(bytes.length / n)
    const extra = bytes.length % n
    const from = base * i + Math.min(i, extra)
    return new Response(bytes.slice(from, from + base + (i < extra ? 1 : 0)))
  })
  return { urls, bytes: bytes.length }
}

afterEach(() => vi.unstubAllGlobals())

const collection = (n: number, requests: number) => ({
  info: { name: `Café ${n}` },
  item: Array.from({ length: requests }, (_, i) => ({ name: `R${i}`, request: { method: 'POST', url: `https://a.test/${n}/${i}` } })),
  variable: n === 0 ? [{ key: 'k', value: 'v' }] : [],
})

function extraction(collections: unknown[], environments: unknown[] = []): string {
  return JSON.stringify({
    collections,
    environments,
    folders: [],
    requests: [],
    stats: { collectionsFound: collections.length, environmentsFound: environments.length, foldersFound: 0, requestsFound: 0, totalBytesScanned: 9 },
  })
}

async function read(text: string, bytes?: number) {
  const messages: ExtractionMessage[] = []
  await readHeldExtraction({ handle: 'h1', bytes: bytes ?? new TextEncoder().encode(text).length }, 'tavelin-app://localhost', (m) => messages.push(m))
  return messages
}

describe('held extraction', () => {
  it('reads the held text in parts and hands on what reading it on the page gives, the collections in bounded parts', async () => {
    const text = extraction(
      Array.from({ length: 30 }, (_, n) => collection(n, 60)),
      [{ name: 'Dev', values: [{ key: 'h', value: 'x' }] }],
    )
    const server = serve(text)
    // Parts of a megabyte, in order: a text this size is read in three, and
    // a letter cut between two parts is decoded whole.
    const messages = await read(text, 2.5 * 1024 * 1024)
    expect(server.urls).toEqual([0, 1, 2].map((i) => `tavelin-app://localhost/__tavelin__/body/h1/${i}/3`))
    const parts = messages.slice(0, -1) as Array<{ collections: unknown[] }>
    expect(parts.length).toBeGreaterThan(1)
    for (const p of parts) expect(p.collections.length).toBeLessThanOrEqual(9)
    const whole = readExtraction(text)!
    expect(parts.flatMap((p) => p.collections)).toEqual(whole.collections)
    expect(messages.at(-1)).toEqual({ read: { stats: whole.stats, environments: whole.environments, problems: whole.problems } })
  })

  it.each([
    ['as many bytes as the count', 1],
    ['fewer bytes than the count', 1.9],
    ['more bytes than the count', 0.4],
  ])('the held text is read whole in parts, two-byte letters cut between them: %s', async (_label, scale) => {
    // 3 MiB and a bit of letters of two bytes: every part cut is inside one at some split.
    const text = 'é'.repeat(1.5 * 1024 * 1024 + 7) + '€'
    const server = serve(text)
    const got = await readHeldText('h1', Math.round(server.bytes * scale), 'tavelin-app://localhost')
    expect(server.urls.length).toBeGreaterThan(1)
    expect(got.length).toBe(text.length)
    expect(got === text).toBe(true)
  })

  it('nothing found, a text that is not JSON and a text no longer held each give their one message', async () => {
    const empty = extraction([])
    serve(empty)
    expect(await read(empty)).toEqual([{ read: null }])
    serve('{"collections":[')
    const broken = await read('{"collections":[')
    expect(broken).toHaveLength(1)
    expect((broken[0] as { failure: string }).failure).toMatch(/JSON|end/i)
    serve('', 404)
    expect(await read('x', 10)).toEqual([{ failure: 'Response body h1 is no longer held' }])
  })
})
