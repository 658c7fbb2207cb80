// AssistantStore: the panel's state, the user's key and model, the
// conversation, and the tool loop that drives one turn.
//
// A turn is one user message and everything until its final answer: up to
// eleven provider requests (rounds 0 to 10), each answer's tool calls run
// locally and sent back in the next round. Stop and "Clear chat" end a turn
// at once: the turn's token stops being current, and every later callback,
// tool run, round or history write of that turn checks the token and
// changes nothing. The relay itself runs on to the end of its stream.
import { create } from 'zustand'
import { hasIpcBridge } from '../shell/ipc'
import { readStorage, writeStorage } from '../shell/lib/storage'
import { loadApiKey, saveApiKey } from './key-storage'
import { DEFAULT_MODEL } from './models'
import { buildSystemPrompt } from './prompt'
import type { ConversationMessage, TextBlock, ToolResultEntry, ToolUseBlock } from './provider'
import {
  requestAssistantReply,
  streamAssistantReply,
  type RelayInvoker,
  type RequestExecutor,
} from './stream-client'
import { assistantTools, resultForModel, runAssistantTool, toolProgressText, type ToolInput, type ToolResult } from './tools'
import { errorText, thrownMessageOr } from '../shell/lib/error-text'

export const MODEL_STORAGE = 'tavelin-ai-model'
export const PANEL_WIDTH = 380
/** Rounds 0 to 10: one message makes at most eleven provider requests. */
const LAST_ROUND = 10

export type DisplayBlock =
  | { type: 'text'; text: string }
  | { type: 'thinking'; text: string; done?: boolean }
  | { type: 'tool_result'; toolName: string; result: ToolResult }

export interface DisplayMessage {
  id: string
  role: 'user' | 'assistant'
  /** User messages: the text sent. */
  text?: string
  /** Assistant messages: what is shown, in order. */
  blocks?: DisplayBlock[]
  isStreaming: boolean
  timestamp: number
}

export interface AssistantFields {
  isOpen: boolean
  panelWidth: number
  /** Null (or empty) while there is no key. */
  apiKey: string | null
  /** Why the key could not be read or stored, until the next attempt. */
  keyError: string | null
  model: string
  messages: DisplayMessage[]
  conversationHistory: ConversationMessage[]
  isProcessing: boolean
  inputValue: string
}

export interface AssistantActions {
  toggle: () => void
  setOpen: (open: boolean) => void
  setInputValue: (text: string) => void
  /** Reads the key from the credential store (moving one of the earlier local form there). */
  loadKey: () => Promise<void>
  setApiKey: (key: string) => Promise<void>
  setModel: (id: string) => void
  clearMessages: () => void
  abortStream: () => void
  sendMessage: (text: string) => Promise<void>
}

export type AssistantState = AssistantFields & AssistantActions

/** How a round reaches the provider; tests put fakes in its place. */
export interface AssistantTransport {
  /** True: stream through the relay; false: one whole answer per request. */
  streaming: () => boolean
  relay?: RelayInvoker
  execute?: RequestExecutor
}

const defaultTransport: AssistantTransport = { streaming: hasIpcBridge }
// One for the page by design: the way the page reaches the provider, which tests swap.
let transport = defaultTransport

/** Replaces the transport (tests); no argument restores the real one. */
export function setAssistantTransport(next?: AssistantTransport): void {
  transport = next ?? defaultTransport
}

export function initialAssistantFields(): AssistantFields {
  return {
    isOpen: false,
    panelWidth: PANEL_WIDTH,
    apiKey: null,
    keyError: null,
    model: readStorage(MODEL_STORAGE) || DEFAULT_MODEL,
    messages: [],
    conversationHistory: [],
    isProcessing: false,
    inputValue: '',
  }
}

/** Thrown inside a turn that was stopped, so that its rounds unwind without effect. */
class TurnEnded extends Error {}

interface ToolCall {
  id: string
  name: string
  input: ToolInput
}

export const useAssistantStore = create<AssistantState>()((set, get) => {
  // The running turn's token; 0 when none runs.
  let currentTurn = 0
  let turnCounter = 0
  let messageCounter = 0
  const messageId = () => `msg-${Date.now()}-${messageCounter++}`

  const endTurn = () => {
    currentTurn = 0
    set({
      isProcessing: false,
      messages: get().messages.map((m) => (m.isStreaming ? { ...m, isStreaming: false } : m)),
    })
  }

  /** The store access of one turn: nothing passes once the turn is no longer current. */
  const turnOf = (token: number) => {
    const live = () => currentTurn === token
    const check = () => {
      if (!live()) throw new TurnEnded()
    }
    const show = (id: string, blocks: DisplayBlock[], isStreaming: boolean) => {
      check()
      set({ messages: get().messages.map((m) => (m.id === id ? { ...m, blocks: [...blocks], isStreaming } : m)) })
    }
    const setHistory = (conversationHistory: ConversationMessage[]) => {
      check()
      set({ conversationHistory })
    }
    const finish = (id: string, blocks: DisplayBlock[], answer: string, conversation: ConversationMessage[]) => {
      show(id, blocks, false)
      // An empty answer would be refused by the provider in every later request.
      if (answer !== '') setHistory([...conversation, { role: 'assistant', content: answer }])
      currentTurn = 0
      set({ isProcessing: false })
    }
    return { live, check, show, setHistory, finish }
  }
  type Turn = ReturnType<typeof turnOf>

  const runToolRound = async (
    turn: Turn,
    key: string,
    conversation: ConversationMessage[],
    model: string,
    id: string,
    calls: ToolCall[],
    shown: DisplayBlock[],
    roundText: string,
    round: number,
  ): Promise<void> => {
    let blocks = shown
    const results: ToolResultEntry[] = []
    for (const call of calls) {
      turn.check()
      const result = runAssistantTool(call.name, call.input)
      blocks = [...blocks, { type: 'tool_result', toolName: call.name, result }]
      results.push({ type: 'tool_result', tool_use_id: call.id, content: resultForModel(result) })
    }
    turn.show(id, blocks, true)
    const request: Array<TextBlock | ToolUseBlock> = roundText === '' ? [] : [{ type: 'text', text: roundText }]
    for (const c of calls) request.push({ type: 'tool_use', id: c.id, name: c.name, input: c.input })
    const next: ConversationMessage[] = [
      ...conversation,
      { role: 'assistant', content: request },
      { role: 'user', content: results },
    ]
    turn.setHistory(next)
    await runAgentLoop(turn, key, next, model, id, round + 1, [...blocks])
  }

  const runAgentLoop = async (
    turn: Turn,
    key: string,
    conversation: ConversationMessage[],
    model: string,
    id: string,
    round: number,
    carried: DisplayBlock[],
  ): Promise<void> => {
    if (round > LAST_ROUND) throw new Error('Too many tool use rounds')
    const call = { apiKey: key, messages: conversation, tools: assistantTools, system: buildSystemPrompt(), model }
    let roundText = ''
    let blocks = carried
    const calls: ToolCall[] = []

    if (!transport.streaming()) {
      const answer = await requestAssistantReply(call, transport.execute)
      turn.check()
      const text = answer.content
        .filter((b): b is TextBlock => b?.type === 'text')
        .map((b) => b.text)
        .join('')
      const uses = answer.content.filter((b): b is ToolUseBlock => b?.type === 'tool_use')
      if (text !== '') blocks = [...blocks, { type: 'text', text }]
      if (answer.stopReason === 'tool_use' && uses.length > 0) {
        const toolCalls = uses.map((u) => ({ id: u.id, name: u.name, input: u.input ?? {} }))
        return runToolRound(turn, key, conversation, model, id, toolCalls, blocks, text, round)
      }
      turn.finish(id, blocks, text, conversation)
      return
    }

    const withoutSpinners = (list: DisplayBlock[]) => list.filter((b) => !(b.type === 'thinking' && !b.done))
    await new Promise<void>((resolve, reject) => {
      // A callback of a stopped turn changes nothing; the first one to
      // notice ends the round's promise.
      const guarded =
        <A extends unknown[]>(fn: (...args: A) => void) =>
        (...args: A) => {
          try {
            fn(...args)
          } catch (reason) {
            reject(reason)
          }
        }
      void streamAssistantReply(
        call,
        {
          onTextDelta: guarded((text: string) => {
            turn.check()
            roundText += text
            blocks = withoutSpinners(blocks)
            const at = blocks.findIndex((b) => b.type === 'text')
            const block: DisplayBlock = { type: 'text', text: roundText }
            blocks = at < 0 ? [...blocks, block] : blocks.map((b, i) => (i === at ? block : b))
            turn.show(id, blocks, true)
          }),
          onToolUseStart: guarded((_id: string, name: string) => {
            turn.check()
            blocks = [...withoutSpinners(blocks), { type: 'thinking', text: toolProgressText(name) }]
            turn.show(id, blocks, true)
          }),
          onToolUseEnd: guarded((callId: string, name: string, input: Record<string, unknown>) => {
            turn.check()
            const at = blocks.findIndex((b) => b.type === 'thinking' && !b.done)
            if (at >= 0) {
              const done: DisplayBlock = { type: 'thinking', text: toolProgressText(name, input), done: true }
              blocks = blocks.map((b, i) => (i === at ? done : b))
            }
            calls.push({ id: callId, name, input })
            turn.show(id, blocks, true)
          }),
          onComplete: guarded((stopReason, content) => {
            turn.check()
            if (stopReason === 'tool_use' && calls.length > 0) {
              runToolRound(turn, key, conversation, model, id, calls, blocks, roundText, round).then(resolve, reject)
              return
            }
            const answer =
              roundText !== ''
                ? roundText
                : content
                    .filter((b): b is TextBlock => b?.type === 'text')
                    .map((b) => b.text)
                    .join('')
            turn.finish(id, blocks, answer, conversation)
            resolve()
          }),
          onError: (message) => reject(new Error(message)),
        },
        transport.relay,
      )
    })
  }

  return {
    ...initialAssistantFields(),

    toggle: () => set({ isOpen: !get().isOpen }),
    setOpen: (open) => set({ isOpen: open }),
    setInputValue: (inputValue) => set({ inputValue }),

    loadKey: async () => {
      try {
        const apiKey = await loadApiKey()
        set({ apiKey, keyError: null })
      } catch (reason) {
        set({ keyError: `The API key could not be read: ${errorText(reason)}` })
      }
    },
    setApiKey: async (key) => {
      try {
        await saveApiKey(key)
        set({ apiKey: key, keyError: null })
      } catch (reason) {
        set({ keyError: `The API key could not be stored: ${errorText(reason)}` })
      }
    },
    setModel: (model) => {
      writeStorage(MODEL_STORAGE, model)
      set({ model })
    },

    clearMessages: () => {
      endTurn()
      set({ messages: [], conversationHistory: [], isProcessing: false })
    },
    abortStream: () => {
      if (currentTurn !== 0) endTurn()
    },

    sendMessage: async (raw) => {
      const text = raw.trim()
      const { isProcessing, apiKey, model } = get()
      if (text === '' || isProcessing || !apiKey) return
      const now = Date.now()
      const user: DisplayMessage = { id: messageId(), role: 'user', text, isStreaming: false, timestamp: now }
      const assistant: DisplayMessage = {
        id: messageId(),
        role: 'assistant',
        blocks: [{ type: 'thinking', text: 'Thinking...' }],
        isStreaming: true,
        timestamp: now,
      }
      const conversation: ConversationMessage[] = [...get().conversationHistory, { role: 'user', content: text }]
      const token = ++turnCounter
      currentTurn = token
      set({
        messages: [...get().messages, user, assistant],
        conversationHistory: conversation,
        inputValue: '',
        isProcessing: true,
      })
      const turn = turnOf(token)
      try {
        await runAgentLoop(turn, apiKey, conversation, model, assistant.id, 0, [])
      } catch (reason) {
        if (!turn.live()) return
        const message = thrownMessageOr(reason, 'Unknown error occurred')
        currentTurn = 0
        set({
          isProcessing: false,
          messages: get().messages.map((m) =>
            m.id === assistant.id ? { ...m, blocks: [{ type: 'text', text: `Error: ${message}` }], isStreaming: false } : m,
          ),
        })
      }
    },
  }
})
