// The assistant's column on the right of the main window: the key set-up
// while there is no key, suggestion chips for an empty conversation, and
// otherwise the conversation; its footer holds the input, send and stop,
// and the model picker. All state is AssistantStore's.
import { memo, useEffect, useRef, useState, useSyncExternalStore, type RefObject } from 'react'
import { Check, ChevronDown, KeyRound, Layers, Loader2, Search, Send, Square, Trash2, X } from 'lucide-react'
import { Button, DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from '../shell/components/ui'
import { cn } from '../shell/lib/utils'
import { useDataStore } from '../shell/stores/data-store'
import { useAssistantStore, type DisplayBlock, type DisplayMessage } from './assistant-store'
import { drawInFrame, MessageText } from './markup'
import { assistantModels, modelEntry } from './models'
import { ToolResultView } from './tool-results'

export const assistantSuggestions = [
  { label: 'All endpoints', query: 'Show me all endpoints in this workspace' },
  { label: 'POST requests', query: 'Find all POST requests' },
  { label: 'Auth endpoints', query: 'Find endpoints related to authentication' },
  { label: 'Collections', query: 'List all my collections with request counts' },
] as const

/** The beginning every key of the provider carries. */
export const API_KEY_PREFIX = 'sk-ant-'
const FOCUS_DELAY_MS = 50

/** The model in use, and the kit's menu of the models above it. */
export function ModelPicker() {
  const model = useAssistantStore((s) => s.model)
  const setModel = useAssistantStore((s) => s.setModel)
  const [open, setOpen] = useState(false)
  return (
    <DropdownMenu open={open} onOpenChange={setOpen}>
      <DropdownMenuTrigger asChild>
        <button
          type="button"
          className="flex items-center gap-1 rounded px-1.5 py-0.5 text-[11px] text-muted-foreground hover:bg-accent hover:text-foreground"
          // A click opens and closes it, as a press did before; the keys
          // are the menu's own.
          onPointerDown={(e) => e.preventDefault()}
          onClick={() => setOpen(!open)}
          data-testid="model-picker"
        >
          {modelEntry(model).label}
          <ChevronDown className="size-3" />
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent side="top" align="start" className="w-48">
        {assistantModels.map((m) => (
          <DropdownMenuItem
            key={m.id}
            className={cn('items-start text-xs', m.id === model && 'text-primary')}
            onSelect={() => setModel(m.id)}
          >
            <span className="min-w-0 flex-1">
              <span className="block font-medium">{m.label}</span>
              <span className="block text-[10px] text-muted-foreground">{m.description}</span>
            </span>
            {m.id === model && <Check className="mt-0.5 size-3.5 shrink-0" />}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  )
}

export function AssistantEmptyState({ onChip }: { onChip: (query: string) => void }) {
  const requests = useDataStore((s) => s.requests.length)
  const collections = useDataStore((s) => s.collections.length)
  return (
    <div className="flex flex-col items-center gap-3 px-4 py-10 text-center" data-testid="assistant-empty">
      <Search className="size-8 text-muted-foreground" />
      <div className="text-sm font-medium">Search your workspace</div>
      <div className="text-xs text-muted-foreground" data-testid="assistant-counts">
        {requests} requests across {collections} collections
      </div>
      <div className="flex flex-wrap justify-center gap-1.5">
        {assistantSuggestions.map((s) => (
          <button
            key={s.label}
            type="button"
            className="rounded-full border px-2.5 py-1 text-xs hover:bg-accent"
            onClick={() => onChip(s.query)}
          >
            {s.label}
          </button>
        ))}
      </div>
    </div>
  )
}

export function ApiKeySetup() {
  const setApiKey = useAssistantStore((s) => s.setApiKey)
  const keyError = useAssistantStore((s) => s.keyError)
  const [value, setValue] = useState('')
  const trimmed = value.trim()
  return (
    <div className="flex flex-col items-center gap-3 px-4 py-10 text-center" data-testid="api-key-setup">
      <KeyRound className="size-8 text-muted-foreground" />
      <div className="text-sm font-medium">Set up AI Assistant</div>
      <div className="text-xs text-muted-foreground">
        Enter your Anthropic API key to enable AI-powered search and navigation.
      </div>
      <input
        type="password"
        className="h-8 w-full rounded-md border bg-background px-2 font-mono text-xs outline-none focus-visible:ring-1 focus-visible:ring-ring"
        placeholder={`${API_KEY_PREFIX}...`}
        value={value}
        onChange={(e) => setValue(e.target.value)}
        aria-label="Anthropic API key"
      />
      <Button
        className="w-full"
        size="sm"
        disabled={!trimmed.startsWith(API_KEY_PREFIX)}
        onClick={() => {
          void setApiKey(trimmed)
          setValue('')
        }}
      >
        Save API Key
      </Button>
      {keyError && (
        <div className="text-xs text-destructive" role="alert">
          {keyError}
        </div>
      )}
      <div className="text-[11px] text-muted-foreground">Your key is stored locally and only sent to Anthropic's API.</div>
    </div>
  )
}

export function ThinkingLine({ text, done }: { text: string; done: boolean }) {
  return (
    <div className={cn('flex items-center gap-2 text-xs', done ? 'text-muted-foreground/70' : 'text-muted-foreground')} data-testid="thinking-line" data-done={done ? 'true' : undefined}>
      {done ? <Check className="size-3.5 shrink-0" /> : <Loader2 className="size-3.5 shrink-0 animate-spin" />}
      <span>{text}</span>
    </div>
  )
}

export function MessageBlock({ block, streaming }: { block: DisplayBlock; streaming: boolean }) {
  switch (block.type) {
    case 'text':
      return <MessageText text={block.text} streaming={streaming} />
    case 'thinking':
      return <ThinkingLine text={block.text} done={block.done === true} />
    case 'tool_result':
      return <ToolResultView toolName={block.toolName} result={block.result} />
    default:
      return null
  }
}

// Only the message whose object changed renders again while a turn streams.
export const ChatMessage = memo(function ChatMessage({ message }: { message: DisplayMessage }) {
  if (message.role === 'user') {
    return (
      <div className="flex justify-end" data-testid="chat-message" data-role="user">
        <div className="max-w-[85%] whitespace-pre-wrap break-words rounded-lg bg-primary/10 px-3 py-2 text-sm">{message.text}</div>
      </div>
    )
  }
  const blocks = message.blocks ?? []
  return (
    <div className="space-y-2" data-testid="chat-message" data-role="assistant" data-streaming={message.isStreaming ? 'true' : undefined}>
      {message.isStreaming && blocks.length === 0 && <ThinkingLine text="Thinking..." done={false} />}
      {blocks.map((b, i) => (
        <MessageBlock key={i} block={b} streaming={message.isStreaming} />
      ))}
    </div>
  )
})

/**
 * The messages as drawn, for one panel. While an answer streams, a message
 * that only grows is drawn at most once per frame, inside the frame: the
 * parts that arrive within one frame are painted together, and the latest
 * of them in the frame after its arrival. A message added, a block begun
 * (the first text of an answer, a tool's line), a conversation begun or
 * cleared and a turn ended are drawn at once: the first text then costs the
 * frame that shows it only its paint, as the work to draw it is done when it
 * arrives, between frames. It follows the store
 * itself rather than through a selector, so a part that arrives costs no
 * render of the panel before the frame that draws it.
 */
function messagesPerFrame() {
  let shown = useAssistantStore.getState().messages
  let frame: number | null = null
  const current = () => shown
  const subscribe = (notify: () => void) => {
    const stop = useAssistantStore.subscribe(({ messages }) => {
      if (messages === shown) return
      const streaming = messages.some((m) => m.isStreaming)
      const same = shown.length === messages.length && shown.at(-1)?.id === messages.at(-1)?.id && sameBlocks(shown.at(-1), messages.at(-1))
      if (!streaming || !same) {
        if (frame !== null) cancelAnimationFrame(frame)
        frame = null
        shown = messages
        notify()
        return
      }
      if (frame !== null) return
      frame = requestAnimationFrame((stamp) => {
        frame = null
        shown = useAssistantStore.getState().messages
        drawInFrame(stamp, notify)
      })
    })
    // What changed between the first draw and this subscription.
    shown = useAssistantStore.getState().messages
    return () => {
      stop()
      if (frame !== null) cancelAnimationFrame(frame)
      frame = null
    }
  }
  return { current, subscribe }
}

/** Whether a message still has blocks of the same kinds in the same order: only their content changed. */
function sameBlocks(a: DisplayMessage | undefined, b: DisplayMessage | undefined): boolean {
  const before = a?.blocks ?? []
  const after = b?.blocks ?? []
  return before.length === after.length && before.every((block, i) => block.type === after[i].type)
}

function useMessagesPerFrame(): DisplayMessage[] {
  const [source] = useState(messagesPerFrame)
  return useSyncExternalStore(source.subscribe, source.current)
}

/**
 * The conversation box's content: the suggestions while there are no
 * messages, else the messages, drawn per frame while an answer streams; the
 * box follows them down. A component of its own, so that a frame's draw
 * renders the messages only, not the panel's header and footer (the input,
 * its buttons, the model menu).
 */
const Conversation = memo(function Conversation({ scrollRef }: { scrollRef: RefObject<HTMLDivElement | null> }) {
  const messages = useMessagesPerFrame()
  const isProcessing = useAssistantStore((s) => s.isProcessing)

  useEffect(() => {
    const el = scrollRef.current
    if (el) el.scrollTop = el.scrollHeight
  }, [messages, isProcessing, scrollRef])

  // A long answer goes on being drawn for a few frames after its stream
  // has ended (MessageText): the view follows it down to its end.
  const contentRef = useRef<HTMLDivElement>(null)
  const hasContent = messages.length > 0
  useEffect(() => {
    const el = scrollRef.current
    const content = contentRef.current
    if (!el || !content || typeof ResizeObserver === 'undefined') return
    const follow = new ResizeObserver(() => {
      el.scrollTop = el.scrollHeight
    })
    follow.observe(content)
    return () => follow.disconnect()
  }, [hasContent, scrollRef])

  if (!hasContent) {
    const chip = (query: string) => {
      const store = useAssistantStore.getState()
      if (store.isProcessing) return
      store.setInputValue(query)
      void store.sendMessage(query)
    }
    return <AssistantEmptyState onChip={chip} />
  }
  return (
    <div className="space-y-4" ref={contentRef}>
      {messages.map((m) => (
        <ChatMessage key={m.id} message={m} />
      ))}
    </div>
  )
})

export function AssistantPanel() {
  const isOpen = useAssistantStore((s) => s.isOpen)
  const panelWidth = useAssistantStore((s) => s.panelWidth)
  const apiKey = useAssistantStore((s) => s.apiKey)
  const hasMessages = useAssistantStore((s) => s.messages.length > 0)
  const isProcessing = useAssistantStore((s) => s.isProcessing)
  const inputValue = useAssistantStore((s) => s.inputValue)
  const scrollRef = useRef<HTMLDivElement>(null)
  const inputRef = useRef<HTMLTextAreaElement>(null)

  useEffect(() => {
    void useAssistantStore.getState().loadKey()
  }, [])

  useEffect(() => {
    if (!isOpen) return
    const timer = setTimeout(() => inputRef.current?.focus(), FOCUS_DELAY_MS)
    return () => clearTimeout(timer)
  }, [isOpen])

  if (!isOpen) return null
  const store = useAssistantStore.getState()
  const hasKey = !!apiKey
  const send = () => {
    const text = inputValue.trim()
    if (text !== '' && !isProcessing) void store.sendMessage(text)
  }

  return (
    // Its size is the window's, never its content's: contained, what a turn
    // changes in the column (the question, the Stop button, the cleared
    // input, a streamed part) is laid out and painted within it, not
    // through the whole window.
    <aside className="flex h-full shrink-0 flex-col border-l bg-background" style={{ width: panelWidth, contain: 'strict' }} data-testid="assistant-panel">
      <div className="flex h-10 shrink-0 items-center gap-2 border-b px-3">
        <Layers className="size-4 text-primary" />
        <span className="text-sm font-semibold">Assistant</span>
        <span className="rounded bg-primary/10 px-1.5 py-0.5 text-[10px] font-medium text-primary">AI</span>
        <span className="flex-1" />
        {hasMessages && (
          <button type="button" title="Clear chat" aria-label="Clear chat" className="rounded p-1 text-muted-foreground hover:bg-accent hover:text-foreground" onClick={store.clearMessages}>
            <Trash2 className="size-3.5" />
          </button>
        )}
        <button type="button" title="Close" aria-label="Close assistant" className="rounded p-1 text-muted-foreground hover:bg-accent hover:text-foreground" onClick={() => store.setOpen(false)}>
          <X className="size-3.5" />
        </button>
      </div>
      {/* Its size is the column's, never its content's: contained, a
          change inside (a streamed part, a spinner) is laid out and
          painted within the box, not through the whole window. */}
      <div ref={scrollRef} className="min-h-0 flex-1 overflow-y-auto px-3 py-3" style={{ contain: 'strict' }} data-testid="assistant-body">
        {hasKey ? <Conversation scrollRef={scrollRef} /> : <ApiKeySetup />}
      </div>
      {hasKey && (
        <div className="shrink-0 border-t px-3 py-2">
          <div className="flex items-end gap-2">
            <textarea
              ref={inputRef}
              rows={1}
              className="max-h-20 min-h-8 flex-1 resize-none rounded-md border bg-background px-2 py-1.5 text-sm outline-none focus-visible:ring-1 focus-visible:ring-ring"
              placeholder="Ask about your APIs..."
              value={inputValue}
              onChange={(e) => store.setInputValue(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter' && !e.shiftKey) {
                  e.preventDefault()
                  send()
                }
              }}
              data-testid="assistant-input"
            />
            {isProcessing ? (
              <Button size="icon" variant="outline" className="size-8" title="Stop" aria-label="Stop" onClick={store.abortStream}>
                <Square className="size-3.5" />
              </Button>
            ) : (
              <Button size="icon" className="size-8" title="Send" aria-label="Send" disabled={inputValue.trim() === ''} onClick={send}>
                <Send className="size-3.5" />
              </Button>
            )}
          </div>
          <div className="mt-1 flex items-center justify-between">
            <ModelPicker />
            <span className="text-[10px] text-muted-foreground">Enter to send</span>
          </div>
        </div>
      )}
    </aside>
  )
}
