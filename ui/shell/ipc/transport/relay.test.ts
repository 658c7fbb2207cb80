import { installRelay, type RelayHost } from './relay'
import { RELAY_EVENT, wire } from './wire'

const ORIGIN = 'tavelin-app://localhost'

function fakeHost(origin = ORIGIN, handlers: Record<string, unknown> = {}) {
  const forwarded: string[] = []
  const document = new EventTarget()
  const windowListeners: string[] = []
  const host = {
    top: null as unknown,
    location: { origin },
    frames: { length: 0 },
    webkit: { messageHandlers: { [wire.messageHandler]: { postMessage: (m: string) => forwarded.push(m) }, ...handlers } },
    document,
    addEventListener(type: string) {
      windowListeners.push(type)
    },
  }
  host.top = host
  const send = (detail: unknown, type = RELAY_EVENT) => document.dispatchEvent(new CustomEvent(type, { detail }))
  return { host: host as unknown as RelayHost, forwarded, windowListeners, send }
}

describe('installRelay', () => {
  it('forwards what the page transport dispatched, within the dispatch', () => {
    const { host, forwarded, send } = fakeHost()
    installRelay(host, { origins: [ORIGIN] })
    send('["c",1,"x",[]]\n{}')
    expect(forwarded).toEqual(['["c",1,"x",[]]\n{}'])
  })

  it.each<[string, unknown, string?]>([
    ['a detail that is not text', 7],
    ['an object as detail', { toString: () => 'x' }],
    ['an event without detail', null],
    ['an event of another type', 'x', 'message'],
  ])('drops %s', (_name, detail, type) => {
    const { host, forwarded, send } = fakeHost()
    installRelay(host, { origins: [ORIGIN] })
    send(detail, type)
    expect(forwarded).toEqual([])
  })

  it('takes no window message at all, however it names its source and origin', () => {
    const { host, windowListeners } = fakeHost()
    installRelay(host, { origins: [ORIGIN] })
    expect(windowListeners).toEqual([])
  })

  it('drops what arrives while the window holds a frame', () => {
    const { host, forwarded, send } = fakeHost()
    installRelay(host, { origins: [ORIGIN] })
    Object.assign(host, { frames: { length: 1 } })
    send('x')
    Object.assign(host, { frames: { length: 0 } })
    send('y')
    expect(forwarded).toEqual(['y'])
  })

  it.each([
    ['in a frame', () => fakeHost(), (h: RelayHost) => Object.assign(h, { top: {} })],
    ['on a foreign origin', () => fakeHost('https://example.com'), () => {}],
    ['without the message handler', () => fakeHost(ORIGIN, { [wire.messageHandler]: undefined }), () => {}],
  ])('listens to nothing %s', (_name, make, adjust) => {
    const { host, forwarded, send } = make()
    adjust(host)
    installRelay(host, { origins: [ORIGIN] })
    send('x')
    expect(forwarded).toEqual([])
  })
})
