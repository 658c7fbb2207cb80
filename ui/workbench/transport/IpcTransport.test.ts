// @vitest-environment node
import { invoke } from '../../shell/ipc'
import { IpcTransport, toRequestConfig } from './IpcTransport'

vi.mock('../../shell/ipc', () => ({ invoke: vi.fn() }))
const invokeMock = vi.mocked(invoke)

function form(...fields: Array<[string, string]>): FormData {
  const f = new FormData()
  for (const [k, v] of fields) f.append(k, v)
  return f
}

describe('toRequestConfig', () => {
  it('passes a text request through with only the known keys', () => {
    const config = toRequestConfig({ method: 'POST', url: 'http://h.test/', headers: { A: '1' }, body: 'x', timeout: 5 })
    expect(config).toEqual({ method: 'POST', url: 'http://h.test/', headers: { A: '1' }, body: 'x', timeout: 5 })
    expect(toRequestConfig({ method: 'GET', url: 'u', headers: {} })).toEqual({ method: 'GET', url: 'u', headers: {} })
  })

  it('turns a form into multipart text with its Content-Type last', () => {
    const config = toRequestConfig({ method: 'POST', url: 'u', headers: { A: '1' }, body: form(['a', '1'], ['b', '2']) })
    const boundary = /^multipart\/form-data; boundary=(.+)$/.exec(config.headers['Content-Type'])?.[1]
    expect(boundary).toBeTruthy()
    expect(Object.keys(config.headers)).toEqual(['A', 'Content-Type'])
    expect(config.body).toBe(
      `--${boundary}\r\nContent-Disposition: form-data; name="a"\r\n\r\n1\r\n` +
        `--${boundary}\r\nContent-Disposition: form-data; name="b"\r\n\r\n2\r\n--${boundary}--\r\n`,
    )
  })

  it("keeps the user's own content type of any case", () => {
    const config = toRequestConfig({ method: 'POST', url: 'u', headers: { 'content-type': 'multipart/mixed' }, body: form(['a', '1']) })
    expect(config.headers).toEqual({ 'content-type': 'multipart/mixed' })
    expect(config.body).toContain('name="a"')
  })

  it('survives the conversion to JSON', () => {
    const config = toRequestConfig({ method: 'POST', url: 'u', headers: {}, body: form(['a', '1']) })
    expect(JSON.parse(JSON.stringify(config))).toEqual(config)
  })
})

describe('IpcTransport', () => {
  beforeEach(() => {
    invokeMock.mockReset()
  })

  it('invokes the head form of execute_request and answers the head with the body left with the back end', async () => {
    const cases = [
      {
        head: { status: 200, statusText: 'OK', headers: { a: '1' }, bodyHandle: 'h1', size: 9, duration: 1.5 },
        want: { status: 200, statusText: 'OK', headers: { a: '1' }, body: '', bodyHandle: 'h1', size: 9, duration: 1.5 },
      },
      {
        head: { status: 204, statusText: 'No Content', headers: {}, bodyHandle: null, size: 0, duration: 1 },
        want: { status: 204, statusText: 'No Content', headers: {}, body: '', size: 0, duration: 1 },
      },
      {
        head: { status: 0, statusText: '', headers: {}, bodyHandle: null, size: 0, duration: 3, error: 'Connection error: refused' },
        want: { status: 0, statusText: '', headers: {}, body: '', size: 0, duration: 3, error: 'Connection error: refused' },
      },
    ]
    for (const c of cases) {
      invokeMock.mockResolvedValueOnce(c.head)
      const got = await new IpcTransport().execute({ method: 'GET', url: 'u', headers: {} })
      expect(got).toStrictEqual(c.want)
    }
    expect(invokeMock).toHaveBeenCalledWith('execute_request_head', { config: { method: 'GET', url: 'u', headers: {} } })
  })

  it("rejects with the back end's text itself", async () => {
    invokeMock.mockRejectedValue('Unsupported HTTP method: TRACE')
    await expect(new IpcTransport().execute({ method: 'TRACE', url: 'u', headers: {} })).rejects.toBe('Unsupported HTTP method: TRACE')
  })
})
