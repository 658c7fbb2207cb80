// @vitest-environment node
import { FetchTransport } from './FetchTransport'

const fetchMock = vi.fn<typeof fetch>()
beforeEach(() => {
  fetchMock.mockReset()
  vi.stubGlobal('fetch', fetchMock)
})
afterEach(() => {
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

const GET = { method: 'GET', url: 'http://h.test/', headers: { A: '1' } }

describe('FetchTransport', () => {
  it('sends method, headers and body and answers a text response', async () => {
    fetchMock.mockResolvedValue(new Response('h€llo', { status: 201, statusText: 'Created', headers: { 'X-B': '2', 'Content-Type': 'text/plain' } }))
    const r = await new FetchTransport().execute({ ...GET, method: 'POST', body: 'in' })
    const [url, init] = fetchMock.mock.calls[0]
    expect(url).toBe('http://h.test/')
    expect(init).toMatchObject({ method: 'POST', headers: { A: '1' }, body: 'in' })
    expect(r).toMatchObject({ status: 201, statusText: 'Created', body: 'h€llo', size: 7, transferSize: 7 })
    expect(r.headers).toEqual({ 'x-b': '2', 'content-type': 'text/plain' })
    expect(r.duration).toBeGreaterThanOrEqual(0)
    expect(r).not.toHaveProperty('error')
    expect(r).not.toHaveProperty('isBinary')
  })

  it('hands a form to fetch as it is', async () => {
    fetchMock.mockResolvedValue(new Response(''))
    const form = new FormData()
    form.append('a', '1')
    await new FetchTransport().execute({ ...GET, method: 'POST', body: form })
    expect(fetchMock.mock.calls[0][1]?.body).toBe(form)
  })

  it('answers a binary body as Base64 with its type', async () => {
    const bytes = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0xff, 0x00])
    fetchMock.mockResolvedValue(new Response(bytes, { headers: { 'Content-Type': 'Image/PNG; x=1', 'Content-Length': '6' } }))
    const r = await new FetchTransport().execute(GET)
    expect(r).toMatchObject({ body: 'iVBOR/8A', size: 6, isBinary: true, binaryContentType: 'Image/PNG; x=1', transferSize: 6 })
  })

  const sizes: Array<[string, number, string]> = [
    ['200 MiB', 200 * 1048576, 'Response too large (200.0 MB). Max allowed: 100.0 MB.'],
    ['one byte over', 100 * 1048576 + 1, 'Response too large (100.0 MB). Max allowed: 100.0 MB.'],
  ]
  it.each(sizes)('does not read a body announced at %s', async (_name, announced, notice) => {
    const body = new ReadableStream({ pull: () => {} })
    const response = new Response(body, { status: 200, headers: { 'Content-Length': String(announced) } })
    const text = vi.spyOn(response, 'text')
    fetchMock.mockResolvedValue(response)
    const r = await new FetchTransport().execute(GET)
    expect(r).toMatchObject({ status: 200, body: notice, size: 0, truncated: true, transferSize: announced })
    expect(text).not.toHaveBeenCalled()
  })

  it('takes its limit from the options and ignores an invalid Content-Length', async () => {
    fetchMock.mockResolvedValue(new Response('x'.repeat(20), { headers: { 'Content-Length': '20' } }))
    expect((await new FetchTransport({ maxResponseSize: 10 }).execute(GET)).truncated).toBe(true)
    fetchMock.mockResolvedValue(new Response('abc', { headers: { 'Content-Length': 'lots' } }))
    expect(await new FetchTransport({ maxResponseSize: 1 }).execute(GET)).toMatchObject({ body: 'abc', size: 3, transferSize: 3 })
  })

  const failures: Array<[string, unknown, string]> = [
    ['a type error', new TypeError('Failed to fetch'), 'Network error: Failed to fetch'],
    ['another error', new RangeError('bad method'), 'bad method'],
    ['a thrown text', 'nope', 'An unknown error occurred'],
  ]
  it.each(failures)('answers %s with status 0', async (_name, thrown, error) => {
    fetchMock.mockRejectedValue(thrown)
    const r = await new FetchTransport().execute(GET)
    expect(r).toMatchObject({ status: 0, statusText: '', headers: {}, body: '', size: 0, error })
  })

  it('aborts after the time limit and says so', async () => {
    vi.useFakeTimers()
    fetchMock.mockImplementation((_url, init) => {
      return new Promise((_resolve, reject) => {
        init?.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))
      })
    })
    const pending = new FetchTransport().execute({ ...GET, timeout: 1500 })
    await vi.advanceTimersByTimeAsync(1500)
    expect(await pending).toMatchObject({ status: 0, error: 'Request timed out after 1500ms' })
  })
})
