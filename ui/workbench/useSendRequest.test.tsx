import { act, renderHook } from '@testing-library/react'
import { StrictMode, type ReactNode } from 'react'
import { FakeHistory, FakeTransport, fakeServices, okResponse, savedRequest, settle } from './send/testing'
import { useSendRequest, type UseSendRequestInput } from './useSendRequest'

function mount(initial: UseSendRequestInput) {
  const transport = new FakeTransport()
  const { services, runScript } = fakeServices(transport)
  const history = new FakeHistory()
  const seen: Array<{ id: string | undefined; url: string }> = []
  const hook = renderHook(
    (props: UseSendRequestInput) => {
      const result = useSendRequest({ history, services, ...props })
      seen.push({ id: props.initialRequest?.id, url: result.url })
      return result
    },
    { initialProps: initial, wrapper: ({ children }: { children: ReactNode }) => <StrictMode>{children}</StrictMode> },
  )
  return { ...hook, transport, history, runScript, seen }
}

describe('useSendRequest', () => {
  it('starts with the empty request when none is shown', () => {
    const { result } = mount({})
    expect(result.current).toMatchObject({
      method: 'GET',
      url: '',
      headers: [],
      params: [],
      body: '',
      bodyType: 'none',
      auth: { type: 'none' },
      preScript: '',
      response: null,
      isLoading: false,
    })
  })

  it('never renders a newly shown request with the previous one\'s fields', () => {
    const a = savedRequest({ id: 'a', url: 'https://a.test' })
    const b = savedRequest({ id: 'b', url: 'https://b.test', method: 'POST' })
    const { result, rerender, seen } = mount({ initialRequest: a })
    act(() => result.current.setUrl('https://a.test/edited'))
    rerender({ initialRequest: b })
    expect(result.current).toMatchObject({ url: 'https://b.test', method: 'POST' })
    const wrong = seen.filter((r) => r.id === 'b' && r.url !== 'https://b.test')
    expect(wrong).toEqual([])
  })

  it('keeps the edits when the same request comes again as a new object', () => {
    const { result, rerender } = mount({ initialRequest: savedRequest() })
    act(() => result.current.setBody('edited'))
    rerender({ initialRequest: savedRequest({ body: 'stored' }) })
    expect(result.current.body).toBe('edited')
  })

  it('sends the edited request, shows the answer and records it', async () => {
    const { result, transport, history } = mount({
      initialRequest: savedRequest(),
      inheritedHeaders: [{ key: 'X-Team', value: 'core', enabled: true }],
    })
    act(() => {
      result.current.setMethod('DELETE')
      result.current.setUrl('https://h.test/users/7')
    })
    let sent!: Promise<void>
    act(() => {
      sent = result.current.execute()
    })
    expect(result.current.isLoading).toBe(true)
    await act(settle)
    expect(transport.sent[0]).toMatchObject({ method: 'DELETE', url: 'https://h.test/users/7', headers: { 'X-Team': 'core' } })
    await act(async () => {
      transport.answer(okResponse({ status: 204, statusText: 'No Content', body: '', size: 0 }))
      await sent
    })
    expect(result.current).toMatchObject({ isLoading: false, response: { status: 204 } })
    expect(history.entries).toHaveLength(1)
    expect(history.entries[0]).toMatchObject({ method: 'DELETE', responseStatus: 204, responseBody: null })
  })

  it('sends once when the shortcut and the button fire in the same moment', async () => {
    const { result, transport } = mount({ initialRequest: savedRequest() })
    const { execute } = result.current
    await act(async () => {
      const a = execute()
      const b = result.current.execute()
      await settle()
      transport.answer()
      await Promise.all([a, b])
    })
    expect(transport.sent).toHaveLength(1)
  })

  it('keeps execute and the setters the same across renders', () => {
    const { result, rerender } = mount({ initialRequest: savedRequest() })
    const first = result.current
    act(() => result.current.setUrl('https://x.test'))
    rerender({ initialRequest: savedRequest() })
    expect(result.current.execute).toBe(first.execute)
    expect(result.current.setUrl).toBe(first.setUrl)
  })
})
