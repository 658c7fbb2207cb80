// The body text area over a highlighted copy of its text. The copy is drawn
// line by line and each line is kept while its tokens stay the same, so a
// key press in a large body redraws one line, not the whole body.
import { memo, useEffect, useMemo, useRef, useState } from 'react'
import { Check, Copy } from 'lucide-react'
import { Button } from '../../shell/components/ui'
import { cn } from '../../shell/lib/utils'
import { tokenizeBody, type BodyToken, type BodyTokenType } from './tokenizeBody'

export interface BodyEditorProps {
  value: string
  onChange: (value: string) => void
  placeholder?: string
  onSend?: () => void
}

const COPY_FEEDBACK_MS = 2000

const TOKEN_CLASS: Record<BodyTokenType, string> = {
  key: 'text-purple-400',
  string: 'text-emerald-400',
  number: 'text-blue-400',
  boolean: 'text-amber-400',
  null: 'text-zinc-500',
  variable: '',
  plain: 'text-foreground',
}

// Same box, font and wrapping for the text area and the layer under it.
const SHARED = 'm-0 w-full border-0 p-3 font-mono text-xs leading-5 whitespace-pre-wrap [overflow-wrap:anywhere] [tab-size:2]'

function Token({ token }: { token: BodyToken }) {
  if (token.type !== 'variable') return <span className={TOKEN_CLASS[token.type]}>{token.text}</span>
  return (
    <span className="-mx-[2px] rounded-[3px] px-[2px] font-medium" style={{ color: '#14b8a6', background: 'rgba(20, 184, 166, 0.15)' }}>
      <span className="opacity-50">{'{{'}</span>
      {token.text.slice(2, -2)}
      <span className="opacity-50">{'}}'}</span>
    </span>
  )
}

function Line({ tokens }: { tokens: BodyToken[] }) {
  return <div>{tokens.length === 0 ? '\u200b' : tokens.map((t, i) => <Token key={i} token={t} />)}</div>
}

// Lines are drawn in chunks; a chunk is redrawn only when one of its lines changed.
const CHUNK_LINES = 64

const Chunk = memo(
  function Chunk({ lines }: { lines: BodyToken[][]; sig: string }) {
    return (
      <div>
        {lines.map((tokens, i) => (
          <Line key={i} tokens={tokens} />
        ))}
      </div>
    )
  },
  (a, b) => a.sig === b.sig,
)

/** The tokens cut at line breaks, one list per line of the text. */
export function tokenLines(tokens: BodyToken[]): BodyToken[][] {
  const lines: BodyToken[][] = [[]]
  for (const t of tokens) {
    const parts = t.text.split('\n')
    parts.forEach((text, i) => {
      if (i > 0) lines.push([])
      if (text !== '') lines[lines.length - 1].push({ type: t.type, text })
    })
  }
  return lines
}

export function BodyEditor({ value, onChange, placeholder, onSend }: BodyEditorProps) {
  const area = useRef<HTMLTextAreaElement>(null)
  const layer = useRef<HTMLDivElement>(null)
  const [copied, setCopied] = useState(false)
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined)
  useEffect(() => () => clearTimeout(timer.current), [])

  const chunks = useMemo(() => {
    const lines = tokenLines(tokenizeBody(value))
    const out: Array<{ lines: BodyToken[][]; sig: string }> = []
    for (let i = 0; i < lines.length; i += CHUNK_LINES) {
      const part = lines.slice(i, i + CHUNK_LINES)
      out.push({ lines: part, sig: part.map(sigOf).join('\n') })
    }
    return out
  }, [value])
  const empty = value.trim() === ''

  const syncScroll = () => {
    if (layer.current && area.current) {
      layer.current.scrollTop = area.current.scrollTop
      layer.current.scrollLeft = area.current.scrollLeft
    }
  }
  useEffect(syncScroll, [value])

  const reformat = (indent: number | undefined) => {
    try {
      onChange(JSON.stringify(JSON.parse(value), null, indent))
    } catch {
      // Not JSON: the body stays as it is.
    }
  }

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-1" data-testid="body-editor">
      <div className="flex items-center gap-1">
        <Button variant="ghost" size="sm" className="h-7 text-xs" onClick={() => reformat(2)}>
          Format
        </Button>
        <Button variant="ghost" size="sm" className="h-7 text-xs" onClick={() => reformat(undefined)}>
          Minify
        </Button>
        <Button
          variant="ghost"
          size="sm"
          className="ml-auto h-7 gap-1 text-xs"
          onClick={() => {
            void navigator.clipboard?.writeText(value).catch(() => {})
            setCopied(true)
            clearTimeout(timer.current)
            timer.current = setTimeout(() => setCopied(false), COPY_FEEDBACK_MS)
          }}
        >
          {copied ? <Check className="size-3.5 text-emerald-400" /> : <Copy className="size-3.5" />}
          <span className={copied ? 'text-emerald-400' : undefined}>{copied ? 'Copied' : 'Copy'}</span>
        </Button>
      </div>
      <div className="relative min-h-[200px] flex-1 overflow-hidden rounded-md border border-input">
        <div ref={layer} aria-hidden className={cn(SHARED, 'pointer-events-none absolute inset-0 overflow-hidden')} data-testid="body-layer">
          {empty ? <div className="text-muted-foreground">{placeholder}</div> : chunks.map((c, i) => <Chunk key={i} lines={c.lines} sig={c.sig} />)}
        </div>
        <textarea
          ref={area}
          spellCheck={false}
          value={value}
          placeholder={placeholder}
          aria-label="Request body"
          className={cn(SHARED, 'absolute inset-0 h-full resize-none bg-transparent text-transparent outline-none placeholder:text-transparent')}
          style={{ caretColor: 'var(--color-foreground, currentColor)' }}
          onScroll={syncScroll}
          onChange={(e) => onChange(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && (e.shiftKey || e.metaKey || e.ctrlKey)) {
              e.preventDefault()
              onSend?.()
              return
            }
            if (e.key === 'Tab') {
              e.preventDefault()
              insertSpaces(e.currentTarget, onChange)
            }
          }}
        />
      </div>
    </div>
  )
}

function sigOf(tokens: BodyToken[]): string {
  let s = ''
  for (const t of tokens) s += t.type[0] + t.text.length + ':' + t.text
  return s
}

/** Replaces the selection with two spaces and puts the caret after them on the next frame. */
export function insertSpaces(el: HTMLTextAreaElement, onChange: (v: string) => void) {
  const start = el.selectionStart
  const end = el.selectionEnd
  onChange(el.value.slice(0, start) + '  ' + el.value.slice(end))
  requestAnimationFrame(() => el.setSelectionRange(start + 2, start + 2))
}
