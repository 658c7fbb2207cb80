// One call to the provider: streamed through the back end's relay
// (`streamAssistantReply`), or as one request and one whole answer
// (`requestAssistantReply`). The callers are the tool loop's rounds.
//
// The single-answer path sends its request itself, straight to the
// `execute_request` command (or, outside the desktop shell, the page's own
// fetch): never through the workbench's send flow, so the key in its
// headers never lands in the request history.
import { Channel } from '../shell/ipc'
import { callCommand } from '../shell/data/commands'
import { timedFetch } from '../shell/lib/deadline'
import { errorText } from '../shell/lib/error-text'
import { hasIpcBridge } from '../shell/ipc'
import {
  ANTHROPIC_VERSION,
  MAX_TOKENS,
  MESSAGES_ENDPOINT,
  type ContentBlock,
  type ProviderCall,
  type TextBlock,
  type ToolUseBlock,
} from './provider'
import { SseLineParser } from './sse'

export interface StreamCallbacks {
  onTextDelta: (text: string) => void
  onToolUseStart: (id: string, name: string) => void
  onToolUseEnd: (id: string, name: string, input: Record<string, unknown>) => void
  onComplete: (stopReason: string, content: ContentBlock[]) => void
  onError: (message: string) => void
}

/**
 * Runs the relay command: `onMessage` gets every text piece of the
 * provider's stream, in order, before the returned promise settles. It
 * rejects with the relay's error text.
 */
export type RelayInvoker = (onMessage: (text: string) => void, apiKey: string, body: string) => Promise<unknown>

/** The request of the single-answer path, as `execute_request` takes it. */
export interface ProviderRequestConfig {
  method: 'POST'
  url: string
  headers: Record<string, string>
  body: string
  timeout: number
}

/** What the single-answer path reads of `execute_request`'s answer. */
export interface ProviderResponse {
  status: number
  body: string
  error?: string
}

export type RequestExecutor = (config: ProviderRequestConfig) => Promise<ProviderResponse>

export interface SingleAnswer {
  stopReason: string
  content: ContentBlock[]
}

/** The streaming request body: keys in the provider's documented order, `tools` only when there are any. */
export function streamingBody(call: Omit<ProviderCall, 'apiKey'>): string {
  return JSON.stringify({
    model: call.model,
    max_tokens: MAX_TOKENS,
    stream: true,
    system: call.system,
    messages: call.messages,
    ...(call.tools.length > 0 ? { tools: call.tools } : {}),
  })
}

/** The single-answer request body: as the streaming one without `stream`. */
export function singleAnswerBody(call: Omit<ProviderCall, 'apiKey'>): string {
  return JSON.stringify({
    model: call.model,
    max_tokens: MAX_TOKENS,
    system: call.system,
    messages: call.messages,
    ...(call.tools.length > 0 ? { tools: call.tools } : {}),
  })
}

const relayThroughShell: RelayInvoker = async (onMessage, apiKey, body) => {
  const onEvent = new Channel<string>()
  onEvent.onmessage = onMessage
  try {
    return await callCommand('stream_ai_chat', { onEvent, apiKey, body })
  } finally {
    onEvent.close()
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function parseToolInput(text: string | undefined): Record<string, unknown> {
  if (!text) return {}
  try {
    const value: unknown = JSON.parse(text)
    return isRecord(value) ? value : {}
  } catch {
    return {}
  }
}

/**
 * Streams one answer. Reports exactly one outcome (`onComplete` or
 * `onError`) and nothing after it; never throws.
 */
export async function streamAssistantReply(
  call: ProviderCall,
  callbacks: StreamCallbacks,
  relay: RelayInvoker = relayThroughShell,
): Promise<void> {
  const blocks: ContentBlock[] = []
  const partialInput = new Map<number, string>()
  let stopReason = ''
  let reported = false
  const complete = (reason: string) => {
    if (reported) return
    reported = true
    callbacks.onComplete(reason, blocks)
  }
  const fail = (message: string) => {
    if (reported) return
    reported = true
    callbacks.onError(message)
  }

  const parser = new SseLineParser((value) => {
    if (reported || !isRecord(value)) return
    const index = typeof value.index === 'number' ? value.index : -1
    switch (value.type) {
      case 'content_block_start': {
        const block = isRecord(value.content_block) ? value.content_block : {}
        if (block.type === 'text') {
          blocks[index] = { type: 'text', text: '' }
        } else if (block.type === 'tool_use') {
          const id = String(block.id)
          const name = String(block.name)
          blocks[index] = { type: 'tool_use', id, name, input: {} }
          partialInput.set(index, '')
          callbacks.onToolUseStart(id, name)
        }
        break
      }
      case 'content_block_delta': {
        const delta = isRecord(value.delta) ? value.delta : {}
        if (delta.type === 'text_delta') {
          const text = typeof delta.text === 'string' ? delta.text : ''
          const block = blocks[index]
          if (block?.type === 'text') block.text += text
          callbacks.onTextDelta(text)
        } else if (delta.type === 'input_json_delta') {
          partialInput.set(index, (partialInput.get(index) ?? '') + String(delta.partial_json ?? ''))
        }
        break
      }
      case 'content_block_stop': {
        const block = blocks[index]
        if (block?.type === 'tool_use') {
          block.input = parseToolInput(partialInput.get(index))
          callbacks.onToolUseEnd(block.id, block.name, block.input)
        }
        break
      }
      case 'message_delta': {
        const delta = isRecord(value.delta) ? value.delta : {}
        stopReason = typeof delta.stop_reason === 'string' ? delta.stop_reason : ''
        break
      }
      case 'message_stop':
        complete(stopReason)
        break
      case 'error': {
        const error = isRecord(value.error) ? value.error : {}
        fail(typeof error.message === 'string' && error.message ? error.message : 'Unknown streaming error')
        break
      }
    }
  })

  const body = streamingBody(call)
  try {
    await relay((text) => parser.feed(text), call.apiKey, body)
  } catch (reason) {
    fail(errorText(reason))
    return
  }
  parser.flush()
  complete(stopReason || 'end_of_turn')
}

/** `execute_request` inside the desktop shell; the page's fetch outside it. */
export const executeProviderRequest: RequestExecutor = (config) =>
  hasIpcBridge() ? callCommand<ProviderResponse>('execute_request', { config }) : fetchProviderRequest(config)

async function fetchProviderRequest(config: ProviderRequestConfig): Promise<ProviderResponse> {
  const { limit, response: answer } = timedFetch(config)
  try {
    const response = await answer
    return { status: response.status, body: await response.text() }
  } catch (reason) {
    return { status: 0, body: '', error: limit.expired() ? `Request timed out after ${config.timeout}ms` : errorText(reason) }
  } finally {
    limit.clear()
  }
}

/** Asks for one whole answer; throws an Error with the texts of the failure table. */
export async function requestAssistantReply(
  call: ProviderCall,
  execute: RequestExecutor = executeProviderRequest,
): Promise<SingleAnswer> {
  const response = await execute({
    method: 'POST',
    url: MESSAGES_ENDPOINT,
    headers: { 'x-api-key': call.apiKey, 'anthropic-version': ANTHROPIC_VERSION, 'content-type': 'application/json' },
    body: singleAnswerBody(call),
    timeout: 120000,
  })
  if (response.error) throw new Error(response.error)
  if (response.status !== 200) throw new Error(`Anthropic API error (${response.status}): ${response.body}`)
  const answer: unknown = JSON.parse(response.body)
  const record = isRecord(answer) ? answer : {}
  const stopReason = typeof record.stop_reason === 'string' && record.stop_reason ? record.stop_reason : 'end_of_turn'
  const content = Array.isArray(record.content) ? (record.content as ContentBlock[]) : []
  return { stopReason, content }
}

export type { ContentBlock, TextBlock, ToolUseBlock }
