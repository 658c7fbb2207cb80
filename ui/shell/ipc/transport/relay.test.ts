import { installRelay, type RelayHost } from './relay'
import { RELAY_KEY, wire } from './wire'

const ORIGIN = 'tavelin-app://localhost'

function fakeHost(origin = ORIGIN, handlers: Record<string, unknown> = {}) {
  const forwarded: string[] = []
  const listeners: Array<(e: MessageEvent) => void> = []
  const host = {
    top: null as unknown,
    location: { origin },
    frames: { length: 0 },
    webkit: { messageHandlers: { [wire.messageHandler]: { postMessage: (m: string) => forwarded.push(m) }, ...handlers } },
    addEventListener(_type: 'message', fn: (e: MessageEvent) => void) {
      listeners.push(fn)
    },
  }
  host.top = host
  const send = (event: Partial<MessageEvent>) => {
    for (const fn of listeners) fn(event as MessageEvent)
  }
  return { host: host as unknown as RelayHost, forwarded, listeners, send }
}

describe('installRelay', () => {
  it('forwards what the page transport posted', () => {
    const { host, forwarded, send } = fakeHost()
    installRelay(host, { origins: [ORIGIN] })
    send({ isTrusted: true, source: host as unknown as Window, origin: ORIGIN, data: { [RELAY_KEY]: '["c",1,"x",[]]\n{}' } })
    expect(forwarded).toEqual(['["c",1,"x",[]]\n{}'])
  })

  it.each<[string, (host: unknown) => Partial<MessageEvent>]>([
    ['a message a page script made itself', (host) => ({ isTrusted: false, source: host as Window, origin: ORIGIN, data: { [RELAY_KEY]: 'x' } })],
    ['a message from a frame', () => ({ isTrusted: true, source: {} as Window, origin: ORIGIN, data: { [RELAY_KEY]: 'x' } })],
    ['a message from another origin', (host) => ({ isTrusted: true, source: host as Window, origin: 'https://example.com', data: { [RELAY_KEY]: 'x' } })],
    ['a message without the key', (host) => ({ isTrusted: true, source: host as Window, origin: ORIGIN, data: { other: 'x' } })],
    ['a payload that is not text', (host) => ({ isTrusted: true, source: host as Window, origin: ORIGIN, data: { [RELAY_KEY]: 7 } })],
    ['a message without data', (host) => ({ isTrusted: true, source: host as Window, origin: ORIGIN, data: null })],
  ])('drops %s', (_name, make) => {
    const { host, forwarded, send } = fakeHost()
    installRelay(host, { origins: [ORIGIN] })
    send(make(host))
    expect(forwarded).toEqual([])
  })

  it('drops what arrives while the window holds a frame, whatever it names as its source', () => {
    const { host, forwarded, send } = fakeHost()
    installRelay(host, { origins: [ORIGIN] })
    const message = { isTrusted: true, source: host as unknown as Window, origin: ORIGIN, data: { [RELAY_KEY]: 'x' } }
    Object.assign(host, { frames: { length: 1 } })
    send(message)
    Object.assign(host, { frames: { length: 0 } })
    send(message)
    expect(forwarded).toEqual(['x'])
  })

  it.each([
    ['in a frame', () => fakeHost(), (h: RelayHost) => Object.assign(h, { top: {} })],
    ['on a foreign origin', () => fakeHost('https://example.com'), () => {}],
    ['without the message handler', () => fakeHost(ORIGIN, { [wire.messageHandler]: undefined }), () => {}],
  ])('listens to nothing %s', (_name, make, adjust) => {
    const { host, listeners } = make()
    adjust(host)
    installRelay(host, { origins: [ORIGIN] })
    expect(listeners).toEqual([])
  })
})
