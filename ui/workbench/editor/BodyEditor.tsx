// The body text area over a highlighted copy of its text. Only the lines in
// view (and a margin around them) are highlighted; the text above and below
// them is drawn as plain text, which wraps exactly as the text area does, so
// a key press in a large body redraws a screenful, not the whole body.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react'
import { Check, Copy } from 'lucide-react'
import { Button } from '../../shell/components/ui'
import { cn } from '../../shell/lib/utils'
import { lineTokens, type BodyToken, type BodyTokenType, type LineTokens } from './tokenizeBody'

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

// A line keeps its tokens' list while its text is unchanged, so a key
// redraws the lines it changed.
const Line = memo(function Line({ tokens }: { tokens: BodyToken[] }) {
  return <div>{tokens.length === 0 ? '\u200b' : tokens.map((t, i) => <Token key={i} token={t} />)}</div>
})

// Line height of the layer (leading-5) and the lines kept highlighted
// beyond the view on either side.
const LINE_PX = 20
const MARGIN_LINES = 40
const FALLBACK_VIEW_LINES = 200

interface Window {
  from: number
  to: number
}

export function BodyEditor({ value, onChange, placeholder, onSend }: BodyEditorProps) {
  const area = useRef<HTMLTextAreaElement>(null)
  const layer = useRef<HTMLDivElement>(null)
  const highlighted = useRef<HTMLDivElement>(null)
  const before = useRef<HTMLDivElement>(null)
  const after = useRef<HTMLDivElement>(null)
  // The tools read the text when clicked, so a key leaves them as they are.
  const latest = useRef({ value, onChange })
  useLayoutEffect(() => {
    latest.current = { value, onChange }
  })
  const reformat = useCallback((indent: number | undefined) => {
    const { value, onChange } = latest.current
    try {
      onChange(JSON.stringify(JSON.parse(value), null, indent))
    } catch {
      // Not JSON: the body stays as it is.
    }
  }, [])
  const text = useCallback(() => latest.current.value, [])

  const starts = useMemo(() => lineStarts(value), [value])
  const [win, setWin] = useState<Window>({ from: 0, to: FALLBACK_VIEW_LINES })
  const lineCount = starts.length
  const from = Math.min(win.from, lineCount)
  const to = Math.min(Math.max(win.to, from), lineCount)
  const known = useRef<LineTokens>(new Map())
  const shown = useMemo(() => {
    const got = lineTokens(value, starts, from, to, known.current)
    known.current = got.known
    return got.lines
  }, [value, starts, from, to])
  const empty = value.trim() === ''

  // Keeps the highlighted lines over the view. A view wholly outside them
  // finds its first line in the plain text; one partly outside widens them
  // by the uncovered rows counted as lines (a line is at least one row
  // high), which covers it in one step; a covered view trims them to its
  // lines and a margin, which small scrolls do not leave.
  const fitWindow = () => {
    const el = area.current
    const block = highlighted.current
    if (!el || !block || el.clientHeight === 0 || !block.offsetParent) return
    const top = el.scrollTop
    const bottom = top + el.clientHeight
    const blockTop = block.offsetTop
    const blockBottom = blockTop + block.offsetHeight
    const span = Math.ceil(el.clientHeight / LINE_PX) + MARGIN_LINES
    let next: Window | null = null
    if (blockTop >= bottom && from > 0 && before.current?.firstChild) {
      const first = lineAt(before.current.firstChild as Text, starts, 0, 0, from, top)
      next = { from: Math.max(0, first - MARGIN_LINES), to: first + span }
    } else if (blockBottom <= top && to < lineCount && after.current?.firstChild) {
      const first = lineAt(after.current.firstChild as Text, starts, starts[to], to, lineCount, top)
      next = { from: Math.max(0, first - MARGIN_LINES), to: first + span }
    } else if (blockTop > top && from > 0) {
      next = { from: Math.max(0, from - Math.ceil((blockTop - top) / LINE_PX) - MARGIN_LINES), to }
    } else if (blockBottom < bottom && to < lineCount) {
      next = { from, to: to + Math.ceil((bottom - blockBottom) / LINE_PX) + MARGIN_LINES }
    } else {
      const rows = block.children as HTMLCollectionOf<HTMLElement>
      const first = from + firstBelow(rows, top)
      const last = from + firstBelow(rows, bottom)
      if (first - from > 2 * MARGIN_LINES || to - last > 2 * MARGIN_LINES) {
        next = { from: Math.max(0, first - MARGIN_LINES), to: last + 1 + MARGIN_LINES }
      }
    }
    if (next) setWin(next)
  }

  const syncScroll = () => {
    if (layer.current && area.current) {
      layer.current.scrollTop = area.current.scrollTop
      layer.current.scrollLeft = area.current.scrollLeft
    }
    fitWindow()
  }
  useLayoutEffect(syncScroll, [value, from, to])

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-1" data-testid="body-editor">
      <BodyTools reformat={reformat} text={text} />
      <div className="relative min-h-[200px] flex-1 overflow-hidden rounded-md border border-input">
        {/* Contained: a keystroke redraws this layer without laying out the editor around it. */}
        <div ref={layer} aria-hidden className={cn(SHARED, 'pointer-events-none absolute inset-0 overflow-hidden [contain:strict]')} data-testid="body-layer">
          {empty ? (
            <div className="text-muted-foreground">{placeholder}</div>
          ) : (
            <>
              {from > 0 && <div ref={before}>{value.slice(0, starts[from])}</div>}
              <div ref={highlighted}>
                {shown.map((tokens, i) => (
                  <Line key={from + i} tokens={tokens} />
                ))}
              </div>
              {to < lineCount && <div ref={after}>{plainTail(value.slice(starts[to]))}</div>}
            </>
          )}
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

const BodyTools = memo(function BodyTools({ reformat, text }: { reformat: (indent: number | undefined) => void; text: () => string }) {
  const [copied, setCopied] = useState(false)
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined)
  useEffect(() => () => clearTimeout(timer.current), [])
  return (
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
          void navigator.clipboard?.writeText(text()).catch(() => {})
          setCopied(true)
          clearTimeout(timer.current)
          timer.current = setTimeout(() => setCopied(false), COPY_FEEDBACK_MS)
        }}
      >
        {copied ? <Check className="size-3.5 text-emerald-400" /> : <Copy className="size-3.5" />}
        <span className={copied ? 'text-emerald-400' : undefined}>{copied ? 'Copied' : 'Copy'}</span>
      </Button>
    </div>
  )
})

/** Index of the first of `rows` whose bottom is below `y`; their count when none is. */
function firstBelow(rows: HTMLCollectionOf<HTMLElement>, y: number): number {
  let lo = 0
  let hi = rows.length
  while (lo < hi) {
    const mid = (lo + hi) >>> 1
    if (rows[mid].offsetTop + rows[mid].offsetHeight <= y) lo = mid + 1
    else hi = mid
  }
  return lo
}

/**
 * The last of lines [lo, hi) whose first row starts at or above `y` (in the
 * layer's content), measured in `node`, which holds the text from `base` on.
 * The character at a line's start is its first one, or the break of an empty
 * line; either sits on the line's first row.
 */
function lineAt(node: Text, starts: number[], base: number, lo: number, hi: number, y: number): number {
  const layer = node.parentElement?.parentElement
  if (!layer) return lo
  const origin = layer.getBoundingClientRect().top - layer.scrollTop
  const range = document.createRange()
  const topOf = (line: number) => {
    const at = Math.min(starts[line] - base, node.length - 1)
    range.setStart(node, Math.max(0, at))
    range.setEnd(node, Math.max(0, at) + 1)
    return range.getBoundingClientRect().top - origin
  }
  while (lo + 1 < hi) {
    const mid = (lo + hi) >>> 1
    if (topOf(mid) <= y) lo = mid
    else hi = mid
  }
  return lo
}

/** Offset at which each line of `text` starts. */
function lineStarts(text: string): number[] {
  const starts = [0]
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) starts.push(i + 1)
  return starts
}

// A last empty line has no height of its own in a block; the text area shows it.
function plainTail(text: string): string {
  return text.endsWith('\n') ? text + '\u200b' : text
}

/** Replaces the selection with two spaces and puts the caret after them at once. */
export function insertSpaces(el: HTMLTextAreaElement, onChange: (v: string) => void) {
  // Text and caret change together, before the next key is handled: a caret
  // moved a frame later let keys typed in between land before the spaces.
  // The field then already holds the value the render gives it, so the
  // render leaves the caret where it is.
  el.setRangeText('  ', el.selectionStart, el.selectionEnd, 'end')
  onChange(el.value)
}
