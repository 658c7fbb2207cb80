import { describe, expect, it, vi } from 'vitest'
import type { ProviderCall } from './provider'
import { requestAssistantReply, singleAnswerBody, streamAssistantReply, streamingBody, type ProviderRequestConfig, type ProviderResponse } from './stream-client'
import { answer, cut, scriptedRelay, sse, textEvents, toolEvents, type Round } from './test-support'
import { assistantTools } from './tools'

const call: ProviderCall = {
  apiKey: 'sk-ant-test',
  messages: [{ role: 'user', content: 'hi' }],
  tools: assistantTools,
  system: 'prompt',
  model: 'claude-sonnet-4-6',
}

/** Streams one scripted round and records every callback in order. */
async function stream(round: Round) {
  const log: unknown[][] = []
  const { relay, calls } = scriptedRelay([round])
  await streamAssistantReply(
    call,
    {
      onTextDelta: (t) => log.push(['text', t]),
      onToolUseStart: (id, name) => log.push(['start', id, name]),
      onToolUseEnd: (id, name, input) => log.push(['end', id, name, input]),
      onComplete: (reason, blocks) => log.push(['complete', reason, structuredClone(blocks)]),
      onError: (m) => log.push(['error', m]),
    },
    relay,
  )
  return { log, calls }
}

const outcomes = (log: unknown[][]) => log.filter((e) => e[0] === 'complete' || e[0] === 'error')

describe('request bodies', () => {
  it('keep the provider order and leave out an empty tool list', () => {
    expect(Object.keys(JSON.parse(streamingBody(call)))).toEqual(['model', 'max_tokens', 'stream', 'system', 'messages', 'tools'])
    expect(Object.keys(JSON.parse(singleAnswerBody(call)))).toEqual(['model', 'max_tokens', 'system', 'messages', 'tools'])
    expect(Object.keys(JSON.parse(streamingBody({ ...call, tools: [] })))).toEqual(['model', 'max_tokens', 'stream', 'system', 'messages'])
    expect(JSON.parse(streamingBody(call))).toMatchObject({ max_tokens: 4096, stream: true })
  })
})

describe('streamAssistantReply', () => {
  it('passes text on as it arrives and completes with the blocks, whatever the cuts', async () => {
    for (const size of [0, 1, 7]) {
      const { log, calls } = await stream(answer(textEvents('Hello, world', 3), size))
      expect(log.filter((e) => e[0] === 'text').map((e) => e[1]).join('')).toBe('Hello, world')
      expect(outcomes(log)).toEqual([['complete', 'end_turn', [{ type: 'text', text: 'Hello, world' }]]])
      expect(calls[0]).toMatchObject({ apiKey: 'sk-ant-test', body: { model: 'claude-sonnet-4-6', system: 'prompt' } })
    }
  })

  it('assembles tool calls from their input deltas', async () => {
    const events = toolEvents([{ id: 't1', name: 'search_requests', input: { query: 'users', method: 'GET' } }], 'Looking.')
    const { log } = await stream(answer(events, 5))
    expect(log.filter((e) => e[0] === 'start' || e[0] === 'end')).toEqual([
      ['start', 't1', 'search_requests'],
      ['end', 't1', 'search_requests', { query: 'users', method: 'GET' }],
    ])
    expect(outcomes(log)).toEqual([
      ['complete', 'tool_use', [
        { type: 'text', text: 'Looking.' },
        { type: 'tool_use', id: 't1', name: 'search_requests', input: { query: 'users', method: 'GET' } },
      ]],
    ])
  })

  it.each([
    ['input deltas that are not JSON', [{ type: 'content_block_delta', index: 0, delta: { type: 'input_json_delta', partial_json: '{"q":' } }]],
    ['no input deltas at all', []],
    ['input that is JSON but no object', [{ type: 'content_block_delta', index: 0, delta: { type: 'input_json_delta', partial_json: '[1]' } }]],
  ])('a tool call with %s gets an empty input', async (_name, deltas) => {
    const events = [
      { type: 'content_block_start', index: 0, content_block: { type: 'tool_use', id: 't', name: 'x' } },
      ...deltas,
      { type: 'content_block_stop', index: 0 },
      { type: 'message_stop' },
    ]
    const { log } = await stream(answer(events))
    expect(log.find((e) => e[0] === 'end')).toEqual(['end', 't', 'x', {}])
  })

  it.each([
    ['an empty stream', [], ['complete', 'end_of_turn', []]],
    ['a stream ending after a tool_use stop reason without message_stop',
      [{ type: 'message_delta', delta: { stop_reason: 'tool_use' } }], ['complete', 'tool_use', []]],
    ['an error event, then more events and the end', [
      { type: 'error', error: { type: 'overloaded_error', message: 'Overloaded' } },
      { type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: 'late' } },
      { type: 'message_stop' },
    ], ['error', 'Overloaded']],
    ['an error event without a message', [{ type: 'error', error: {} }], ['error', 'Unknown streaming error']],
  ])('%s reports one outcome', async (_name, events, outcome) => {
    const { log } = await stream(answer(events))
    expect(outcomes(log)).toEqual([outcome])
    expect(log.some((e) => e[1] === 'late')).toBe(false)
  })

  it('a text delta for a block never started is passed on but held by no block', async () => {
    const { log } = await stream(answer([{ type: 'content_block_delta', index: 3, delta: { type: 'text_delta', text: 'stray' } }, { type: 'message_stop' }]))
    expect(log).toEqual([['text', 'stray'], ['complete', '', []]])
  })

  it('a final event without its empty line is read after the command returns', async () => {
    const text = sse(textEvents('tail')).replace(/\n\n$/, '')
    const { log } = await stream({ pieces: cut(text, 9) })
    expect(outcomes(log)).toEqual([['complete', 'end_turn', [{ type: 'text', text: 'tail' }]]])
  })

  it('a failing relay reports its text once, after what it forwarded', async () => {
    const events = textEvents('partial').slice(0, 3)
    const { log } = await stream({ pieces: [sse(events)], fails: 'Anthropic API error (401): {"type":"error"}' })
    expect(log).toEqual([['text', 'partial'], ['error', 'Anthropic API error (401): {"type":"error"}']])
  })
})

describe('requestAssistantReply', () => {
  const ok = (body: unknown): ProviderResponse => ({ status: 200, body: JSON.stringify(body) })

  it('sends one request straight to the executor and reads the whole answer', async () => {
    const execute = vi.fn(async (_config: ProviderRequestConfig) => ok({ stop_reason: 'tool_use', content: [{ type: 'text', text: 'x' }] }))
    await expect(requestAssistantReply(call, execute)).resolves.toEqual({ stopReason: 'tool_use', content: [{ type: 'text', text: 'x' }] })
    expect(execute).toHaveBeenCalledOnce()
    const config = execute.mock.calls[0][0]
    expect(config).toMatchObject({
      method: 'POST',
      url: 'https://api.anthropic.com/v1/messages',
      headers: { 'x-api-key': 'sk-ant-test', 'anthropic-version': '2023-06-01', 'content-type': 'application/json' },
      timeout: 120000,
    })
    expect(config.body).toBe(singleAnswerBody(call))
  })

  it.each([
    ['a missing stop reason and content', ok({}), { stopReason: 'end_of_turn', content: [] }],
    ['an empty stop reason', ok({ stop_reason: '', content: [] }), { stopReason: 'end_of_turn', content: [] }],
  ])('answers %s with the defaults', async (_name, response, want) => {
    await expect(requestAssistantReply(call, async () => response)).resolves.toEqual(want)
  })

  it.each([
    ['a transfer error', { status: 0, body: '', error: 'Connection error: refused' }, 'Connection error: refused'],
    ['any status but 200, 2xx included', { status: 201, body: 'created' }, 'Anthropic API error (201): created'],
    ['a 401', { status: 401, body: '{"error":1}' }, 'Anthropic API error (401): {"error":1}'],
  ])('throws for %s', async (_name, response, message) => {
    await expect(requestAssistantReply(call, async () => response)).rejects.toThrow(message)
  })

  it('throws the parser message for a body that is not JSON', async () => {
    await expect(requestAssistantReply(call, async () => ({ status: 200, body: 'not json' }))).rejects.toThrow(SyntaxError)
  })
})
