import { installRelay, type RelayHost } from './relay'
import { RELAY_EVENT, wire } from './wire'

const ORIGIN = 'tavelin-app://localhost'

function fakeHost(origin = ORIGIN, handlers: Record<string, unknown> = {}) {
  const forwarded: string[] = []
  const document = globalThis.document.implementation.createHTMLDocument('page')
  const windowListeners: string[] = []
  const host = {
    top: null as unknown,
    location: { origin },
    frames: { length: 0 },
    webkit: { messageHandlers: { [wire.messageHandler]: { postMessage: (m: string) => forwarded.push(m) }, ...handlers } },
    document,
    MutationObserver,
    addEventListener(type: string) {
      windowListeners.push(type)
    },
  }
  host.top = host
  // Answers whether the relay let the event be (false: it refused it).
  const send = (detail: unknown, type = RELAY_EVENT) =>
    document.dispatchEvent(new CustomEvent(type, { detail, cancelable: true }))
  return { host: host as unknown as RelayHost, document, forwarded, windowListeners, send }
}

describe('installRelay', () => {
  it('forwards what the page transport dispatched, within the dispatch', () => {
    const { host, forwarded, send } = fakeHost()
    installRelay(host, { origins: [ORIGIN] })
    expect(send('["c",1,"x",[]]\n{}')).toBe(true)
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
    expect(send('x')).toBe(false)
    Object.assign(host, { frames: { length: 0 } })
    send('y')
    expect(forwarded).toEqual(['y'])
  })

  // A frame that schedules a call on the window and leaves before it runs:
  // when the call arrives no frame is there, and nothing in the call shows
  // where it came from.
  it.each<[string, (document: Document) => Element]>([
    ['an iframe', (d) => d.createElement('iframe')],
    ['an iframe inside a larger insertion', (d) => {
      const panel = d.createElement('div')
      panel.append(d.createElement('span'), d.createElement('iframe'))
      return panel
    }],
    ['an object element', (d) => d.createElement('object')],
    ['a sandboxed iframe that keeps its origin', (d) => {
      const frame = d.createElement('iframe')
      frame.setAttribute('sandbox', 'allow-scripts ALLOW-SAME-ORIGIN')
      return frame
    }],
    ['an iframe in an open shadow root', (d) => {
      const holder = d.createElement('div')
      holder.attachShadow({ mode: 'open' }).append(d.createElement('iframe'))
      return holder
    }],
  ])('drops a call that arrives after %s came and went', async (_name, make) => {
    const { host, document, forwarded, send } = fakeHost()
    installRelay(host, { origins: [ORIGIN] })
    const frame = make(document)
    document.body.append(frame)
    frame.remove()
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(send('left behind')).toBe(false)
    expect(forwarded).toEqual([])
  })

  it.each<[string, string | null, (frame: Element) => void]>([
    ['is sandboxed once it is in', null, (frame) => frame.setAttribute('sandbox', 'allow-scripts')],
    ['loses its sandbox', 'allow-scripts', (frame) => frame.removeAttribute('sandbox')],
    ['is let keep its origin', 'allow-scripts', (frame) => frame.setAttribute('sandbox', 'allow-same-origin')],
  ])('drops a call that arrives after a frame that %s came and went', async (_name, sandbox, change) => {
    const { host, document, forwarded, send } = fakeHost()
    installRelay(host, { origins: [ORIGIN] })
    const frame = document.createElement('iframe')
    if (sandbox !== null) frame.setAttribute('sandbox', sandbox)
    document.body.append(frame)
    change(frame)
    frame.remove()
    await new Promise((resolve) => setTimeout(resolve, 0))
    send('left behind')
    expect(forwarded).toEqual([])
  })

  // A frame of an opaque origin cannot reach the window's document at all.
  it('forwards again once a sandboxed frame without its origin is gone', async () => {
    const { host, document, forwarded, send } = fakeHost()
    installRelay(host, { origins: [ORIGIN] })
    const frame = document.createElement('iframe')
    frame.setAttribute('sandbox', 'allow-scripts')
    document.body.append(frame)
    frame.setAttribute('sandbox', 'allow-scripts allow-forms')
    frame.remove()
    await new Promise((resolve) => setTimeout(resolve, 0))
    send('x')
    expect(forwarded).toEqual(['x'])
  })

  it('keeps forwarding while the page adds and removes elements that hold no frame', async () => {
    const { host, document, forwarded, send } = fakeHost()
    installRelay(host, { origins: [ORIGIN] })
    const row = document.createElement('div')
    row.append(document.createElement('input'), document.createElement('img'))
    document.body.append(row)
    row.remove()
    await new Promise((resolve) => setTimeout(resolve, 0))
    send('x')
    expect(forwarded).toEqual(['x'])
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
