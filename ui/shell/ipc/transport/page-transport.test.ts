import { vi } from 'vitest'
import { installPageTransport, type PageHost } from './page-transport'
import { RELAY_EVENT, RELAY_REFUSED, wire, type PageBridge } from './wire'

const ORIGIN = 'tavelin-app://localhost'
const BASE = ORIGIN + wire.transportPrefix

interface FakeResponse {
  ok: boolean
  status: number
  text(): Promise<string>
  arrayBuffer(): Promise<ArrayBuffer>
}

function response(status: number, body: string | Uint8Array = ''): FakeResponse {
  const bytes = typeof body === 'string' ? new TextEncoder().encode(body) : body
  return {
    ok: status >= 200 && status < 300,
    status,
    text: async () => new TextDecoder().decode(bytes),
    arrayBuffer: async () => bytes.slice().buffer,
  }
}

type FetchAnswer = (url: string, init?: RequestInit) => Promise<FakeResponse>

/** A window as the transport sees it: messages handed to the relay and fetches are recorded. */
function fakeHost(answer: FetchAnswer = async () => response(404), origin = ORIGIN) {
  const posted: string[] = []
  const document = new EventTarget()
  document.addEventListener(RELAY_EVENT, (e) => posted.push((e as CustomEvent<string>).detail))
  const fetched: Array<{ url: string; init?: RequestInit }> = []
  const clicks: Array<(e: MouseEvent) => void> = []
  const host = {
    top: null as unknown,
    location: { origin },
    fetch(url: string, init?: RequestInit) {
      fetched.push({ url, init })
      return answer(url, init) as unknown as Promise<Response>
    },
    document,
    CustomEvent,
    setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms),
    addEventListener(_type: 'click', fn: (e: MouseEvent) => void) {
      clicks.push(fn)
    },
  }
  host.top = host
  return { host: host as PageHost, posted, fetched, clicks }
}

function install(answer?: FetchAnswer) {
  const fake = fakeHost(answer)
  installPageTransport(fake.host, { origins: [ORIGIN], transportBase: BASE })
  const record = fake.host as unknown as Record<string, unknown>
  const bridge = record[wire.bridgeProperty] as PageBridge
  const deliver = (...items: unknown[]) => (record[wire.deliverFunction] as (items: unknown) => void)(items)
  return { ...fake, bridge, deliver }
}

/** The header and arguments of the n-th message to the native side. */
function message(posted: string[], n: number) {
  const text = posted[n]
  const newline = text.indexOf('\n')
  const [kind, id, cmd, channels] = JSON.parse(text.slice(0, newline)) as [string, number, string, number[]]
  return { kind, id, cmd, channels, args: text.slice(newline + 1) }
}

/** Every fake answers at once, so one macrotask turn leaves nothing in flight. */
const settled = () => new Promise((resolve) => setTimeout(resolve, 0))

function outcome(p: Promise<unknown>) {
  const seen: { state: 'pending' | 'resolved' | 'rejected'; value?: unknown } = { state: 'pending' }
  p.then(
    (value) => Object.assign(seen, { state: 'resolved', value }),
    (value) => Object.assign(seen, { state: 'rejected', value }),
  )
  return seen
}

afterEach(() => {
  vi.restoreAllMocks()
})

describe('installPageTransport', () => {
  it.each([
    ['a frame', { top: {} }, ORIGIN],
    ['a foreign origin', {}, 'https://example.com'],
  ])('leaves %s without a bridge', (_name, extra, origin) => {
    const { host } = fakeHost(undefined, origin)
    Object.assign(host, extra)
    installPageTransport(host, { origins: [ORIGIN], transportBase: BASE })
    expect(wire.bridgeProperty in host).toBe(false)
  })

  it('keeps the first bridge when the script runs twice, and the properties cannot be replaced', () => {
    const { host, bridge } = install()
    installPageTransport(host, { origins: [ORIGIN], transportBase: 'tavelin-app://elsewhere/' })
    const record = host as unknown as Record<string, unknown>
    expect(record[wire.bridgeProperty]).toBe(bridge)
    expect(() => {
      record[wire.bridgeProperty] = {}
    }).toThrow(TypeError)
    expect(Object.isFrozen(bridge)).toBe(true)
    expect(bridge.channelPrefix).toBe(wire.channelPrefix)
  })
})

describe('calls', () => {
  it.each<[string, unknown, string[], 'resolved' | 'rejected', unknown]>([
    ['a result', { a: 1 }, ['r1:{"x":[2]}'], 'resolved', { x: [2] }],
    ['null for none', {}, ['r1:null'], 'resolved', null],
    ['the error text itself', {}, ['j1:Command nope not found'], 'rejected', 'Command nope not found'],
    ['an answer that is not JSON', {}, ['r1:{'], 'rejected', expect.stringMatching(/^The answer is not valid JSON: /)],
    ['only the first answer', {}, ['r1:1', 'j1:late', 'r1:2'], 'resolved', 1],
  ])('settle with %s', async (_name, args, deliveries, state, value) => {
    const { bridge, posted, deliver } = install()
    const seen = outcome(bridge.invoke('list_workspaces', args))
    expect(message(posted, 0)).toEqual({ kind: 'c', id: 1, cmd: 'list_workspaces', channels: [], args: JSON.stringify(args) })
    deliver(...deliveries)
    await settled()
    expect(seen).toEqual({ state, value })
  })

  it.each<[string, unknown, unknown, string]>([
    ['a command name that is not text', 7, {}, 'The command name must be a string'],
    ['arguments that cannot be written', 'cmd', { n: 1n }, 'The arguments of command cmd cannot be sent: '],
  ])('refuse %s without sending anything', async (_name, cmd, args, reason) => {
    const { bridge, posted } = install()
    await expect(bridge.invoke(cmd as string, args)).rejects.toEqual(expect.stringContaining(reason))
    expect(posted).toEqual([])
  })

  it('hands the call to the relay before invoke returns, and through the document it found at install', () => {
    const { host, bridge, posted } = install()
    // A page script that replaces the window's document methods or events
    // later does not change how calls travel.
    Object.assign(host, { document: { dispatchEvent: () => true }, CustomEvent: class {} })
    void bridge.invoke('a', { n: 1 })
    expect(posted.map((_, i) => message(posted, i))).toEqual([{ kind: 'c', id: 1, cmd: 'a', channels: [], args: '{"n":1}' }])
  })

  // The relay cancels the event of a message it will not forward: the call
  // fails at once, for inline arguments and for those sent under a ticket,
  // and a later answer under its number changes nothing.
  it.each<[string, unknown]>([
    ['inline arguments', { n: 1 }],
    ['arguments for a ticket', new Uint8Array(wire.partBytes)],
  ])('fails a call with %s at once when the relay refuses it', async (_name, args) => {
    const { host, bridge, posted, fetched, deliver } = install(async () => response(204))
    ;(host.document as unknown as EventTarget).addEventListener(RELAY_EVENT, (e: Event) => e.preventDefault())
    await expect(bridge.invoke('create_workspace', args)).rejects.toBe(RELAY_REFUSED)
    expect(posted).toHaveLength(1)
    deliver('t1:TICKET', 'r1:"late"')
    await settled()
    expect(fetched).toEqual([])
  })

  it('numbers calls in order and sends absent arguments as an empty object', () => {
    const { bridge, posted } = install()
    void bridge.invoke('a', undefined)
    void bridge.invoke('b', [1, 2])
    expect([message(posted, 0), message(posted, 1)]).toEqual([
      { kind: 'c', id: 1, cmd: 'a', channels: [], args: '{}' },
      { kind: 'c', id: 2, cmd: 'b', channels: [], args: '[1,2]' },
    ])
  })
})

describe('channels', () => {
  it('delivers messages in order before the answer and releases the channel when the call settles', async () => {
    const { bridge, posted, deliver } = install()
    const got: unknown[] = []
    const id = bridge.registerChannel((m) => got.push(m))
    const other = bridge.registerChannel(() => {})
    const call = bridge.invoke('stream_ai_chat', { onEvent: wire.channelPrefix + id, again: wire.channelPrefix + id, stray: wire.channelPrefix + 99 })
    expect(message(posted, 0).channels).toEqual([id])
    deliver(`m${id}:"one"`, `m${id}:{"two":2}`, 'r1:null', `m${id}:"after"`)
    await expect(call).resolves.toBeNull()
    expect(got).toEqual(['one', { two: 2 }])
    expect(bridge.hasChannel(id)).toBe(false)
    expect(bridge.hasChannel(other)).toBe(true)
  })

  it('keeps the channels of a call that asks to, until they are unregistered', async () => {
    const { bridge, deliver } = install()
    const got: unknown[] = []
    const id = bridge.registerChannel((m) => got.push(m))
    const call = bridge.invoke('plugin:event|listen', { handler: wire.channelPrefix + id }, { keepChannels: true })
    deliver('r1:5', `m${id}:"event"`)
    await expect(call).resolves.toBe(5)
    expect(got).toEqual(['event'])
    bridge.unregisterChannel(id)
    deliver(`m${id}:"gone"`)
    expect(got).toEqual(['event'])
  })

  it('survives a handler that throws and drops a message that is not JSON', () => {
    const { bridge, deliver } = install()
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const got: unknown[] = []
    const id = bridge.registerChannel((m) => {
      got.push(m)
      if (m === 'boom') throw new Error('handler failed')
    })
    deliver(`m${id}:"boom"`, `m${id}:{`, `m${id}:"next"`)
    expect(got).toEqual(['boom', 'next'])
    expect(console.error).toHaveBeenCalledWith(new Error('handler failed'))
  })
})

describe('large arguments', () => {
  const part = wire.partBytes

  function uploads(fetched: Array<{ url: string; init?: RequestInit }>) {
    return fetched
      .filter((f) => f.url.startsWith(BASE + 'call/'))
      .map((f) => ({ path: f.url.slice(BASE.length), body: f.init?.body as Uint8Array, method: f.init?.method }))
  }

  it.each<[string, () => unknown, string, number]>([
    ['JSON arguments', () => ({ data: 'é'.repeat(part) }), 'k', 3],
    ['raw bytes', () => new Uint8Array(part * 2).fill(7), 'b', 2],
    ['arguments just over the inline limit', () => ({ data: 'x'.repeat(wire.inlineLimit) }), 'k', 1],
  ])('sends %s under the ticket in parts of the shared size', async (_name, make, kind, count) => {
    const { bridge, posted, fetched, deliver } = install(async () => response(204))
    const args = make()
    const call = outcome(bridge.invoke('import', args))
    expect(message(posted, 0)).toEqual({ kind, id: 1, cmd: 'import', channels: [], args: '' })
    expect(fetched).toEqual([])
    deliver('t1:TICKET')
    await settled()
    const sent = uploads(fetched).sort((a, b) => a.path.localeCompare(b.path))
    expect(sent.map((s) => s.path)).toEqual(Array.from({ length: count }, (_, i) => `call/TICKET/${i}/${count}`))
    expect(sent.every((s) => s.method === 'POST' && s.body.length <= part)).toBe(true)
    const whole = new Uint8Array(sent.reduce((n, s) => n + s.body.length, 0))
    let at = 0
    for (const s of sent) {
      whole.set(s.body, at)
      at += s.body.length
    }
    const expected = args instanceof Uint8Array ? args : new TextEncoder().encode(JSON.stringify(args))
    // Compared as buffers: an element-wise comparison of megabytes takes minutes.
    expect(Buffer.from(whole).equals(Buffer.from(expected))).toBe(true)
    expect(call.state).toBe('pending') // the answer comes as for any call
    deliver('r1:"done"')
    await settled()
    expect(call).toEqual({ state: 'resolved', value: 'done' })
  })

  it.each<[string, FetchAnswer, string]>([
    ['the native side refuses a part', async () => response(400, 'the arguments of command import are larger than 256 MiB'), 'the arguments of command import are larger than 256 MiB'],
    ['a refusal without text', async () => response(500), 'The arguments could not be sent (status 500)'],
    ['the request fails', async () => Promise.reject(new TypeError('Load failed')), 'The arguments could not be sent: Load failed'],
  ])('rejects the call when %s, and sends no further part', async (_name, answer, reason) => {
    const { bridge, fetched, deliver } = install(answer)
    const call = bridge.invoke('import', new Uint8Array(part * 4 + 1))
    deliver('t1:TICKET')
    await expect(call).rejects.toBe(reason)
    await settled()
    // Five parts; the four workers each stop after their first refused one.
    expect(uploads(fetched).length).toBeLessThanOrEqual(4)
  })

  it('sends JSON text given ready as bytes as JSON arguments: inline when small, else under a JSON ticket', async () => {
    const { bridge, posted, fetched, deliver } = install(async () => response(204))
    const small = new TextEncoder().encode('{"name":"é"}')
    void bridge.invoke('import', small, { jsonText: true })
    expect(message(posted, 0)).toEqual({ kind: 'c', id: 1, cmd: 'import', channels: [], args: '{"name":"é"}' })
    const large = new TextEncoder().encode(JSON.stringify({ data: 'é'.repeat(part) }))
    // An ArrayBuffer of the page's own (the encoder's belongs to another realm here).
    const buffer = new ArrayBuffer(large.length)
    new Uint8Array(buffer).set(large)
    void bridge.invoke('import', buffer, { jsonText: true })
    expect(message(posted, 1)).toEqual({ kind: 'k', id: 2, cmd: 'import', channels: [], args: '' })
    deliver('t2:TICKET')
    await settled()
    const sent = uploads(fetched).sort((a, b) => a.path.localeCompare(b.path))
    expect(sent.map((s) => s.path)).toEqual(['call/TICKET/0/3', 'call/TICKET/1/3', 'call/TICKET/2/3'])
    expect(Buffer.concat(sent.map((s) => Buffer.from(s.body))).equals(Buffer.from(large))).toBe(true)
    await expect(bridge.invoke('import', '{}', { jsonText: true })).rejects.toBe('The arguments of command import cannot be sent: their JSON text must be given as bytes')
  })

  it('sends JSON text given as pieces in order, each piece cut to the part size, as JSON arguments', async () => {
    const { bridge, posted, fetched, deliver } = install(async () => response(204))
    const bytes = (text: string) => {
      const encoded = new TextEncoder().encode(text)
      const own = new Uint8Array(encoded.length)
      own.set(encoded)
      return own
    }
    const whole = JSON.stringify({ data: 'é'.repeat(part), more: 'x'.repeat(10) })
    // Pieces of a part and a half, a few bytes, and the rest.
    const all = bytes(whole)
    const pieces = [all.subarray(0, part + part / 2), all.subarray(part + part / 2, part + part / 2 + 3), all.subarray(part + part / 2 + 3)]
    void bridge.invoke('import', pieces, { jsonText: true })
    expect(message(posted, 0)).toEqual({ kind: 'k', id: 1, cmd: 'import', channels: [], args: '' })
    deliver('t1:TICKET')
    await settled()
    const sent = uploads(fetched).sort((a, b) => Number(a.path.split('/')[2]) - Number(b.path.split('/')[2]))
    expect(sent.map((s) => s.path)).toEqual(['call/TICKET/0/4', 'call/TICKET/1/4', 'call/TICKET/2/4', 'call/TICKET/3/4'])
    expect(sent.map((s) => s.body.length)).toEqual([part, part / 2, 3, all.length - part - part / 2 - 3])
    expect(Buffer.concat(sent.map((s) => Buffer.from(s.body))).equals(Buffer.from(all))).toBe(true)
    // Small pieces go inline, joined, here with a cut inside the "é".
    const small = bytes('{"a":"é"}')
    void bridge.invoke('small', [small.subarray(0, 7), small.subarray(7)], { jsonText: true })
    expect(message(posted, 1)).toEqual({ kind: 'c', id: 2, cmd: 'small', channels: [], args: '{"a":"é"}' })
  })

  it('ignores a ticket for a call that has none waiting', async () => {
    const { bridge, fetched, deliver } = install(async () => response(204))
    void bridge.invoke('small', {})
    deliver('t1:TICKET', 't7:OTHER')
    await settled()
    expect(fetched).toEqual([])
  })
})

describe('deliveries by token', () => {
  const payloads: Record<string, string> = {
    a: '{"items":[1,',
    b: '2,3]}',
    err: 'failed in the command',
    msg: '"streamed"',
    // Parts are cut between any two characters, U+FEFF too.
    text: '["a',
    mark: '\ufeffb"]',
    markedErr: '\ufefffailed',
    p1: '["x',
    p2: 'y',
    p3: 'z"]',
  }
  const serve: FetchAnswer = async (url) => {
    const token = url.slice((BASE + 'data/').length)
    return token in payloads ? response(200, payloads[token]) : response(404, 'unknown or already used transfer token')
  }

  it.each<[string, string, 'resolved' | 'rejected', unknown]>([
    ['a result in parts', 'R1:a,b', 'resolved', { items: [1, 2, 3] }],
    ['a rejection text', 'J1:err', 'rejected', 'failed in the command'],
    ['a result whose second part begins with U+FEFF', 'R1:text,mark', 'resolved', ['a\ufeffb']],
    ['a rejection text whose second part begins with U+FEFF', 'J1:err,markedErr', 'rejected', 'failed in the command\ufefffailed'],
    ['a token the scheme does not know', 'R1:gone', 'rejected', 'The answer could not be fetched: unknown or already used transfer token'],
  ])('fetches %s from the scheme', async (_name, delivery, state, value) => {
    const { bridge, fetched, deliver } = install(serve)
    const seen = outcome(bridge.invoke('get', {}))
    deliver(delivery)
    // A command's answer is read a part at a time, a task apart.
    await vi.waitFor(() => expect(seen.state).not.toBe('pending'))
    expect(seen).toEqual({ state, value })
    expect(fetched.every((f) => f.url.startsWith(BASE + 'data/') && f.init === undefined)).toBe(true)
  })

  it.each<[string, string, number]>([
    ["a command's answer: a part at a time", 'R1:p1,p2,p3', 1],
    ["a command's rejection: a part at a time", 'J1:p1,p2,p3', 1],
    ["a channel's message: side by side", 'M1:p1,p2,p3', 3],
  ])('reads the parts of %s', async (_name, delivery, most) => {
    let reading = 0
    let widest = 0
    const { bridge, deliver, fetched } = install(async (url) => {
      widest = Math.max(widest, ++reading)
      await settled()
      reading--
      return serve(url)
    })
    const messages: unknown[] = []
    const channel = bridge.registerChannel((m) => messages.push(m))
    const seen = outcome(bridge.invoke('get', { on: wire.channelPrefix + channel }))
    deliver(delivery.replace('M1', 'M' + channel))
    await vi.waitFor(() => expect(fetched).toHaveLength(3))
    await vi.waitFor(() => expect(delivery[0] === 'M' ? messages.length : seen.state === 'pending' ? 0 : 1).toBe(1))
    expect(widest).toBe(most)
  })

  it('holds later deliveries behind one being fetched, in the order they were sent', async () => {
    let release: () => void = () => {}
    const gate = new Promise<void>((resolve) => (release = resolve))
    const { bridge, deliver } = install(async (url) => {
      await gate
      return serve(url)
    })
    const order: string[] = []
    const channel = bridge.registerChannel((m) => order.push(`message ${m}`))
    const first = bridge.invoke('first', { on: wire.channelPrefix + channel })
    const second = bridge.invoke('second', {})
    void first.then(() => order.push('first'))
    void second.then(() => order.push('second'))
    deliver(`M${channel}:msg`, 'R1:a,b', 'r2:0')
    await settled()
    expect(order).toEqual([])
    release()
    await Promise.all([first, second])
    expect(order).toEqual(['message streamed', 'first', 'second'])
  })

  it('goes on after a channel message that could not be fetched', async () => {
    const { bridge, deliver } = install(serve)
    const got: unknown[] = []
    const channel = bridge.registerChannel((m) => got.push(m))
    const call = bridge.invoke('stream', { on: wire.channelPrefix + channel })
    deliver(`M${channel}:gone`, `M${channel}:msg`, 'r1:null')
    await expect(call).resolves.toBeNull()
    expect(got).toEqual(['streamed'])
  })
})

describe('refused deliveries', () => {
  it.each<[string, unknown]>([
    ['no colon', 'r1'],
    ['no id', 'r:1'],
    ['an id that is not a number', 'rx:1'],
    ['a signed id', 'r-1:1'],
    ['an unknown kind', 'x1:1'],
    ['a ticket by token', 'T1:a'],
    ['not a text', 42],
  ])('drops a delivery with %s and keeps the call pending', async (_name, item) => {
    const { bridge, deliver, fetched } = install()
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const seen = outcome(bridge.invoke('cmd', {}))
    deliver(item)
    await settled()
    expect(seen.state).toBe('pending')
    expect(fetched).toEqual([])
    expect(console.error).toHaveBeenCalled()
    deliver('r1:true')
    await settled()
    expect(seen).toEqual({ state: 'resolved', value: true })
  })

  it('ignores answers for calls this page did not make or already settled', async () => {
    const { bridge, deliver } = install()
    const call = bridge.invoke('cmd', {})
    deliver('r5:1', 'j0:x', 'm3:1', 'r1:"mine"', 'r1:"again"')
    await expect(call).resolves.toBe('mine')
  })

  it('ignores a delivery list that is not an array', async () => {
    const { host, bridge, deliver } = install()
    const seen = outcome(bridge.invoke('cmd', {}))
    const raw = (host as unknown as Record<string, (items: unknown) => void>)[wire.deliverFunction]
    expect(() => raw('r1:1')).not.toThrow()
    await settled()
    expect(seen.state).toBe('pending')
    deliver('r1:1')
    await settled()
    expect(seen).toEqual({ state: 'resolved', value: 1 })
  })
})

describe('links that ask for a new window', () => {
  function click(target: string, href: string, button = 0) {
    const link = document.createElement('a')
    link.target = target
    link.href = href
    const event = new MouseEvent('click', { button, cancelable: true })
    Object.defineProperty(event, 'target', { value: link })
    return event
  }

  it.each([
    ['opens a web address with the system', '_blank', 'https://example.com/docs', 0, true],
    ['leaves a link without _blank', '', 'https://example.com/', 0, false],
    ['leaves another scheme', '_blank', 'ftp://example.com/', 0, false],
    ['leaves a middle click', '_blank', 'https://example.com/', 1, false],
  ])('%s', (_name, target, href, button, opened) => {
    const { posted, clicks } = install()
    const event = click(target, href, button)
    for (const fn of clicks) fn(event)
    expect(event.defaultPrevented).toBe(opened)
    expect(posted.map((_, i) => message(posted, i))).toEqual(
      opened ? [{ kind: 'c', id: 1, cmd: 'plugin:shell|open', channels: [], args: JSON.stringify({ path: href }) }] : [],
    )
  })
})
