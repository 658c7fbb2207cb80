// The page side of the desktop shell's command bridge.
//
// The shell injects this script at document start into the main world of
// the top frame, before any page script runs. It defines the bridge object
// (`wire.bridgeProperty`: calls and channels) and the delivery function
// (`wire.deliverFunction`) that the native side calls with encoded texts as
// arguments. Messages to the native side go to the relay, which runs in the
// shell's own script world and alone can reach the message handler, as an
// event dispatched on the window's document: the relay's listener runs
// inside the dispatch, so a call is on its way to the native side before
// the caller's task ends (a window message would wait for a later task,
// often behind the frame that the caller's own change has to paint).
//
// Wire forms, page to native: a JSON header [kind, call id, command,
// [channel ids]], a line feed, then the arguments' JSON text. Kind "c"
// carries the arguments inline; "k" (JSON) and "b" (raw bytes) ask for a
// ticket under which the arguments are POSTed in parts of `wire.partBytes`.
// A caller may hand over the arguments' JSON text ready, as UTF-8 bytes
// or a list of byte pieces in order (option `jsonText`): it travels as JSON
// arguments do, with no channels, and is not written out again on the
// page's thread.
// Native to page, each delivery is a kind letter, the id, ":" and the
// payload: "r" resolve (JSON), "j" reject (the text), "m" channel message
// (JSON), "t" ticket; "R", "J" and "M" carry instead the comma-separated
// tokens of the payload's parts, fetched from the private scheme.
//
// Everything is written against the page's globals as they were when the
// script ran, so that a page replacing fetch or JSON does not change how
// calls travel.
import { RELAY_EVENT, RELAY_REFUSED, wire, type BridgeOptions, type PageBridge } from './wire'

/** What the transport uses of the window it is installed on. */
export interface PageHost {
  readonly top: unknown
  readonly location: { readonly origin: string }
  readonly document: { dispatchEvent(event: Event): boolean }
  readonly CustomEvent: typeof CustomEvent
  fetch(input: string, init?: RequestInit): Promise<Response>
  setTimeout(handler: () => void, timeout: number): unknown
  addEventListener(type: 'click', listener: (event: MouseEvent) => void): void
}

interface PendingCall {
  resolve(value: unknown): void
  reject(reason: string): void
  channels: number[]
  keep: boolean
}

/** Upload workers per call: a few parts in flight, never one huge body. */
const UPLOAD_WORKERS = 4

const reasonText = (e: unknown): string => {
  if (typeof e === 'string') return e
  const message = e !== null && typeof e === 'object' ? (e as { message?: unknown }).message : undefined
  return String(message !== undefined ? message : e)
}

/**
 * Installs the bridge on `host` when it is the top frame of one of the
 * application's own origins and no bridge is there yet; otherwise does
 * nothing.
 */
export function installPageTransport(host: PageHost, options: BridgeOptions): void {
  if (host.top !== host || !options.origins.includes(host.location.origin) || wire.bridgeProperty in host) return
  const stringify = JSON.stringify
  const parse = JSON.parse
  const defineProperty = Object.defineProperty
  const fetchFn = host.fetch.bind(host)
  const timer = host.setTimeout.bind(host)
  const dispatchFn = host.document.dispatchEvent.bind(host.document)
  const RelayEvent = host.CustomEvent
  const decoder = new TextDecoder()
  // A payload's parts are cut anywhere between two characters, so a part
  // may begin with U+FEFF: it is text of the payload, not a byte order mark.
  const partDecoder = new TextDecoder('utf-8', { ignoreBOM: true })
  const encoder = new TextEncoder()
  const base = options.transportBase
  const prefix = wire.channelPrefix

  const calls = new Map<number, PendingCall>()
  const channels = new Map<number, (message: unknown) => void>()
  const bodies = new Map<number, string | ArrayBuffer | Uint8Array[]>() // arguments waiting for their ticket
  let nextCall = 1
  let nextChannel = 1
  let chain: Promise<unknown> = Promise.resolve()
  let queued = 0

  /** Hands `text` to the relay; false when the relay refused it. */
  const post = (text: string): boolean => dispatchFn(new RelayEvent(RELAY_EVENT, { detail: text, cancelable: true }))

  function settle(id: number, ok: boolean, value: unknown): void {
    const call = calls.get(id)
    if (!call) return
    calls.delete(id)
    if (!call.keep) for (const c of call.channels) channels.delete(c)
    if (ok) call.resolve(value)
    else call.reject(value as string)
  }

  function apply(kind: string, id: number, payload: string): void {
    if (kind === 'j') {
      settle(id, false, payload)
      return
    }
    let value: unknown
    try {
      value = parse(payload)
    } catch (e) {
      if (kind === 'r') settle(id, false, 'The answer is not valid JSON: ' + reasonText(e))
      return
    }
    if (kind === 'r') {
      settle(id, true, value)
      return
    }
    const fn = channels.get(id)
    if (!fn) return
    try {
      fn(value)
    } catch (e) {
      console.error(e)
    }
  }

  // A large payload comes in parts, joined once all are read. A channel
  // message's parts are fetched side by side. A command's answer is read a
  // part at a time, with a task between parts: parts of several megabytes
  // arriving together held the window's frames for hundreds of
  // milliseconds.
  function fetchPayload(tokens: string, oneAtATime: boolean): Promise<string> {
    const part = (token: string) =>
      fetchFn(base + wire.dataPath + token).then((r) =>
        r.ok ? r.arrayBuffer().then((b) => partDecoder.decode(b)) : r.text().then((t) => Promise.reject(t)),
      )
    const list = tokens.split(',')
    if (!oneAtATime || list.length < 2) return Promise.all(list.map(part)).then((parts) => parts.join(''))
    const texts: string[] = []
    const next = (): Promise<string> =>
      part(list[texts.length]).then((text) => {
        texts.push(text)
        return texts.length === list.length ? texts.join('') : new Promise<void>((resolve) => timer(resolve, 0)).then(next)
      })
    return next()
  }

  // Large arguments go up as bytes in parts, a few at a time: one huge body
  // would make WebKit copy it on the window's thread in one piece.
  function sendBody(id: number, ticket: string): void {
    const body = bodies.get(id)
    bodies.delete(id)
    if (body === undefined) return
    const size = wire.partBytes
    // Pieces given ready are sent as they are, each cut to the part size.
    const pieces = Array.isArray(body) ? body : [typeof body === 'string' ? encoder.encode(body) : new Uint8Array(body)]
    const parts: Uint8Array[] = []
    for (const piece of pieces) for (let at = 0; at < piece.length || (at === 0 && pieces.length === 1); at += size) parts.push(piece.subarray(at, at + size))
    const count = parts.length
    let next = 0
    const upload = async () => {
      while (next < count) {
        const i = next++
        const r = await fetchFn(base + wire.uploadPath + ticket + '/' + i + '/' + count, {
          method: 'POST',
          body: parts[i] as Uint8Array<ArrayBuffer>,
          headers: { 'Content-Type': 'text/plain;charset=UTF-8' },
        })
        if (!r.ok) throw (await r.text()) || 'The arguments could not be sent (status ' + r.status + ')'
      }
    }
    const workers: Promise<void>[] = []
    for (let w = 0; w < UPLOAD_WORKERS; w++) workers.push(upload())
    Promise.all(workers).catch((e) => {
      next = count
      settle(id, false, typeof e === 'string' ? e : 'The arguments could not be sent: ' + reasonText(e))
    })
  }

  // Deliveries are applied in the order they were sent; one that must be
  // fetched first holds back the ones behind it, never the other way round.
  function enqueue(work: () => unknown): void {
    queued++
    chain = chain.then(work).finally(() => {
      queued--
    })
  }

  function deliver(items: unknown): void {
    if (!Array.isArray(items)) return
    for (const item of items) {
      const colon = typeof item === 'string' ? item.indexOf(':') : -1
      const digits = colon > 1 ? (item as string).slice(1, colon) : ''
      // Only the shell calls this function; a text it would never send is
      // dropped whole rather than guessed at.
      if (!/^[0-9]{1,15}$/.test(digits)) {
        console.error('The bridge dropped a malformed delivery')
        continue
      }
      const text = item as string
      const kind = text[0]
      const id = Number(digits)
      const payload = text.slice(colon + 1)
      if (kind === 't') {
        sendBody(id, payload)
      } else if (kind === 'r' || kind === 'j' || kind === 'm') {
        if (queued === 0) apply(kind, id, payload)
        else enqueue(() => apply(kind, id, payload))
      } else if (kind === 'R' || kind === 'J' || kind === 'M') {
        const small = kind.toLowerCase()
        const fetched = fetchPayload(payload, small !== 'm')
        fetched.catch(() => {})
        enqueue(() =>
          fetched.then(
            (p) => apply(small, id, p),
            (e) => {
              if (small !== 'm') settle(id, false, 'The answer could not be fetched: ' + reasonText(e))
            },
          ),
        )
      } else {
        console.error('The bridge dropped a delivery of unknown kind')
      }
    }
  }

  function invoke(cmd: unknown, args: unknown, options?: { keepChannels?: boolean; jsonText?: boolean }): Promise<unknown> {
    return new Promise((resolve, reject) => {
      if (typeof cmd !== 'string') {
        reject('The command name must be a string')
        return
      }
      const id = nextCall++
      const used: number[] = []
      let body: string | ArrayBuffer | Uint8Array[]
      let raw = false
      const jsonText = !!(options && options.jsonText)
      const pieces = jsonText && Array.isArray(args) && args.every((p) => p instanceof Uint8Array || ArrayBuffer.isView(p)) ? (args as Uint8Array[]) : null
      if (jsonText && pieces === null && !(args instanceof ArrayBuffer || ArrayBuffer.isView(args))) {
        reject('The arguments of command ' + cmd + ' cannot be sent: their JSON text must be given as bytes')
        return
      }
      if (pieces !== null) {
        body = pieces
      } else if (args instanceof ArrayBuffer) {
        raw = true
        body = args
      } else if (ArrayBuffer.isView(args)) {
        raw = true
        body = args.buffer.slice(args.byteOffset, args.byteOffset + args.byteLength) as ArrayBuffer
      } else {
        let text: string | undefined
        try {
          text = stringify(args === undefined ? {} : args, (_key, value: unknown) => {
            if (typeof value === 'string' && value.startsWith(prefix)) {
              const c = Number(value.slice(prefix.length))
              if (channels.has(c) && !used.includes(c)) used.push(c)
            }
            return value
          })
        } catch (e) {
          reject('The arguments of command ' + cmd + ' cannot be sent: ' + reasonText(e))
          return
        }
        body = text === undefined ? 'null' : text
      }
      // JSON text given ready as bytes travels as JSON arguments would.
      if (jsonText) raw = false
      calls.set(id, { resolve, reject, channels: used, keep: !!(options && options.keepChannels) })
      if (jsonText) {
        const list = Array.isArray(body) ? body : [new Uint8Array(body as ArrayBuffer)]
        if (list.reduce((n, p) => n + p.length, 0) <= wire.inlineLimit) body = list.map((p) => decoder.decode(p, { stream: true })).join('') + decoder.decode()
      }
      if (!raw && typeof body === 'string' && body.length <= wire.inlineLimit) {
        if (!post(stringify(['c', id, cmd, used]) + '\n' + body)) settle(id, false, RELAY_REFUSED)
        return
      }
      bodies.set(id, body)
      if (!post(stringify([raw ? 'b' : 'k', id, cmd, used]) + '\n')) {
        bodies.delete(id)
        settle(id, false, RELAY_REFUSED)
      }
    })
  }

  const bridge: PageBridge = Object.freeze({
    invoke,
    channelPrefix: prefix,
    registerChannel(fn: (message: unknown) => void) {
      const id = nextChannel++
      channels.set(id, fn)
      return id
    },
    unregisterChannel(id: number) {
      channels.delete(id)
    },
    hasChannel(id: number) {
      return channels.has(id)
    },
  })
  const fixed = { enumerable: false, configurable: false, writable: false }
  defineProperty(host, wire.bridgeProperty, { value: bridge, ...fixed })
  defineProperty(host, wire.deliverFunction, { value: deliver, ...fixed })

  // Links that ask for a new window open with the system's handler instead.
  host.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0) return
    const link = e.target instanceof Element ? e.target.closest('a') : null
    if (!link || link.target !== '_blank') return
    const href = link.href
    if (!href || !/^(https?:\/\/|mailto:|tel:)/.test(href)) return
    e.preventDefault()
    invoke('plugin:shell|open', { path: href }).catch((err) => console.error(err))
  })
}
