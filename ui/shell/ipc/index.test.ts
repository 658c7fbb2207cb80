import { afterEach, beforeEach, describe, expect, it } from 'vitest'

import { BRIDGE_PROPERTY, Channel, emit, hasIpcBridge, invoke, listen, openUrl } from './index'

interface Sent {
  cmd: string
  args: unknown
  options?: { keepChannels?: boolean }
}

/** A stand-in for the shell's page script: records calls, answers from `answer`. */
function installBridge(answer: (cmd: string, args: unknown) => Promise<unknown>) {
  const sent: Sent[] = []
  const channels = new Map<number, (m: unknown) => void>()
  let next = 1
  const bridge = {
    channelPrefix: '__CHANNEL__:',
    invoke(cmd: string, args: unknown, options?: { keepChannels?: boolean }) {
      // The page script serialises the arguments; channels register then.
      sent.push({ cmd, args: JSON.parse(JSON.stringify(args)), options })
      return answer(cmd, args)
    },
    registerChannel(fn: (m: unknown) => void) {
      const id = next++
      channels.set(id, fn)
      return id
    },
    unregisterChannel(id: number) {
      channels.delete(id)
    },
    hasChannel(id: number) {
      return channels.has(id)
    },
  }
  Object.defineProperty(window, BRIDGE_PROPERTY, { value: bridge, configurable: true })
  return { sent, channels }
}

afterEach(() => {
  delete (window as unknown as Record<string, unknown>)[BRIDGE_PROPERTY]
})

describe('without the shell', () => {
  it('reports no bridge and rejects with plain strings', async () => {
    expect(hasIpcBridge()).toBe(false)
    await expect(invoke('list_workspaces')).rejects.toBe('The desktop shell bridge is not available')
    await expect(listen('x', () => {})).rejects.toBe('The desktop shell bridge is not available')
    expect(() => JSON.stringify({ c: new Channel() })).toThrow()
  })
})

describe('with the shell', () => {
  let bridge: ReturnType<typeof installBridge>
  beforeEach(() => {
    bridge = installBridge(async (cmd) => {
      if (cmd === 'fails') throw new Error('as an Error object')
      if (cmd === 'refused') throw 'Command refused not found'
      if (cmd === 'plugin:event|listen') return 7
      return null
    })
  })

  it('turns every rejection into a plain string', async () => {
    for (const [cmd, text] of [
      ['fails', 'as an Error object'],
      ['refused', 'Command refused not found'],
    ]) {
      await expect(invoke(cmd)).rejects.toBe(text)
    }
  })

  it('sends a channel as its handle and delivers its messages', async () => {
    const channel = new Channel<number>()
    const got: number[] = []
    channel.onmessage = (m) => got.push(m)
    await invoke('stream_ai_chat', { onEvent: channel, apiKey: 'k', body: '{}' })
    const sentArgs = bridge.sent[0].args as { onEvent: string }
    expect(sentArgs.onEvent).toMatch(/^__CHANNEL__:\d+$/)
    const id = Number(sentArgs.onEvent.slice('__CHANNEL__:'.length))
    bridge.channels.get(id)?.(1)
    bridge.channels.get(id)?.(2)
    expect(got).toEqual([1, 2])
  })

  it('listens through a kept channel and unlistens by event id', async () => {
    const seen: unknown[] = []
    const stop = await listen<string[]>('deep-link://new-url', (e) => seen.push(e.payload))
    const call = bridge.sent[0]
    expect(call.cmd).toBe('plugin:event|listen')
    expect(call.options).toEqual({ keepChannels: true })
    expect(call.args).toMatchObject({ event: 'deep-link://new-url', target: { kind: 'Any' } })
    const handle = (call.args as { handler: string }).handler
    const id = Number(handle.slice('__CHANNEL__:'.length))
    bridge.channels.get(id)?.({ event: 'deep-link://new-url', id: 7, payload: ['tavelin://x'] })
    expect(seen).toEqual([['tavelin://x']])
    stop()
    expect(bridge.channels.has(id)).toBe(false)
    expect(bridge.sent[1]).toMatchObject({ cmd: 'plugin:event|unlisten', args: { event: 'deep-link://new-url', eventId: 7 } })
  })

  it('names the built-ins behind emit and openUrl', async () => {
    await emit('e', { a: 1 })
    await openUrl('https://example.com')
    expect(bridge.sent.map((s) => [s.cmd, s.args])).toEqual([
      ['plugin:event|emit', { event: 'e', payload: { a: 1 } }],
      ['plugin:shell|open', { path: 'https://example.com' }],
    ])
  })
})
