// Provider answers for tests, as the relay would forward them (the event
// stream of a text answer or of tool calls, cut into pieces anywhere), and
// the records the tools read.
import { collectionRow, savedRequestRow } from '../shell/data/testing'
import type { Collection, Environment, SavedRequest } from '../shell/data/types'
import { initialDataFields, useDataStore } from '../shell/stores/data-store'
import type { RelayInvoker } from './stream-client'

type Event = Record<string, unknown>

export function sse(events: Event[]): string {
  return events.map((e) => `event: ${String(e.type)}\ndata: ${JSON.stringify(e)}\n\n`).join('')
}

export function textEvents(text: string, pieces = 1): Event[] {
  const step = Math.max(1, Math.ceil(text.length / pieces))
  const deltas: Event[] = []
  for (let i = 0; i < text.length; i += step) {
    deltas.push({ type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: text.slice(i, i + step) } })
  }
  return [
    { type: 'message_start', message: { id: 'm', role: 'assistant', content: [] } },
    { type: 'content_block_start', index: 0, content_block: { type: 'text', text: '' } },
    ...deltas,
    { type: 'content_block_stop', index: 0 },
    { type: 'message_delta', delta: { stop_reason: 'end_turn' } },
    { type: 'message_stop' },
  ]
}

export interface Call {
  id: string
  name: string
  input: Record<string, unknown>
}

export function toolEvents(calls: Call[], text = ''): Event[] {
  const out: Event[] = [{ type: 'message_start', message: { id: 'm', role: 'assistant', content: [] } }]
  let index = 0
  if (text !== '') {
    out.push({ type: 'content_block_start', index, content_block: { type: 'text', text: '' } })
    out.push({ type: 'content_block_delta', index, delta: { type: 'text_delta', text } })
    out.push({ type: 'content_block_stop', index })
    index++
  }
  for (const c of calls) {
    const json = JSON.stringify(c.input)
    const half = Math.floor(json.length / 2)
    out.push({ type: 'content_block_start', index, content_block: { type: 'tool_use', id: c.id, name: c.name, input: {} } })
    for (const part of [json.slice(0, half), json.slice(half)]) {
      out.push({ type: 'content_block_delta', index, delta: { type: 'input_json_delta', partial_json: part } })
    }
    out.push({ type: 'content_block_stop', index })
    index++
  }
  out.push({ type: 'message_delta', delta: { stop_reason: 'tool_use' } })
  out.push({ type: 'message_stop' })
  return out
}

/** Cuts `text` into pieces of `size` characters (the relay's pieces fall anywhere). */
export function cut(text: string, size: number): string[] {
  const out: string[] = []
  for (let i = 0; i < text.length; i += size) out.push(text.slice(i, i + size))
  return out
}

/**
 * One round of a scripted relay: the pieces it forwards, then how the
 * command ends (null for success, or its error text). `gate`, when given,
 * is awaited before the pieces from `holdAt` on.
 */
export interface Round {
  pieces: string[]
  fails?: string
  holdAt?: number
  gate?: Promise<void>
}

/** A relay that plays `rounds` one per call and records what each call sent. */
export function scriptedRelay(rounds: Round[]) {
  const calls: Array<{ apiKey: string; body: Record<string, unknown> }> = []
  const relay: RelayInvoker = async (onMessage, apiKey, body) => {
    const round = rounds[calls.length]
    calls.push({ apiKey, body: JSON.parse(body) })
    if (!round) throw 'Anthropic API error (500): no scripted answer left'
    for (let i = 0; i < round.pieces.length; i++) {
      if (round.gate && i === round.holdAt) await round.gate
      // Each piece is its own channel message, delivered on its own turn.
      await Promise.resolve()
      onMessage(round.pieces[i])
    }
    if (round.fails !== undefined) throw round.fails
    return null
  }
  return { relay, calls }
}

export function answer(events: Event[], pieceSize = 0): Round {
  const text = sse(events)
  return { pieces: pieceSize > 0 ? cut(text, pieceSize) : [text] }
}

// ---- Records in the data store ----


export function request(id: string, over: Partial<SavedRequest> = {}): SavedRequest {
  return savedRequestRow(id, over)
}

export function collection(id: string, over: Partial<Collection> = {}): Collection {
  return collectionRow(id, over)
}

export function environment(id: string, variables: unknown[], over: Partial<Environment> = {}): Environment {
  return { id, workspaceId: 'ws', name: id, variables: JSON.stringify(variables), isActive: false, createdAt: 0, updatedAt: 0, ...over }
}

/** Puts one workspace and its records into the data store. */
export function seedStore(records: { requests?: SavedRequest[]; collections?: Collection[]; environments?: Environment[]; workspaceName?: string }) {
  useDataStore.setState({
    ...initialDataFields(),
    workspaces: [{ id: 'ws', name: records.workspaceName ?? 'Team APIs', description: null, createdAt: 0, updatedAt: 0 }],
    activeWorkspaceId: 'ws',
    requests: records.requests ?? [],
    collections: records.collections ?? [],
    environments: records.environments ?? [],
    initialized: true,
  })
}
