// The model's text as the panel shows it: paragraphs at blank lines, and
// inside a paragraph **strong** and `code` spans and line breaks. The text
// only ever becomes text nodes: nothing of it is read as HTML.
import { memo, useEffect, useReducer, useRef, type ReactNode } from 'react'
import { flushSync } from 'react-dom'

export type MarkupPiece =
  | { kind: 'text'; text: string }
  | { kind: 'strong'; text: string }
  | { kind: 'code'; text: string }
  | { kind: 'break' }

const BOLD = /\*\*([^\n]+?)\*\*/
const CODE = /`([^`]+)`/

/**
 * Cuts one paragraph into pieces. A bold span is looked for first, and the
 * text before it is kept as it stands (no code spans or breaks inside it);
 * only when no bold span is left are code spans looked for, and only the
 * text after the last span is cut at line feeds.
 */
export function renderInlineMarkup(paragraph: string): MarkupPiece[] {
  const pieces: MarkupPiece[] = []
  let rest = paragraph
  for (;;) {
    const bold = BOLD.exec(rest)
    const match = bold ?? CODE.exec(rest)
    if (!match) break
    if (match.index > 0) pieces.push({ kind: 'text', text: rest.slice(0, match.index) })
    pieces.push({ kind: bold ? 'strong' : 'code', text: match[1] })
    rest = rest.slice(match.index + match[0].length)
  }
  rest.split('\n').forEach((line, i) => {
    if (i > 0) pieces.push({ kind: 'break' })
    if (line !== '') pieces.push({ kind: 'text', text: line })
  })
  return pieces
}

function renderPieces(pieces: MarkupPiece[]): ReactNode[] {
  return pieces.map((p, i) => {
    switch (p.kind) {
      case 'strong':
        return <strong key={i} className="font-semibold">{p.text}</strong>
      case 'code':
        return (
          <code key={i} className="rounded bg-muted px-1 py-0.5 font-mono text-[0.85em]">
            {p.text}
          </code>
        )
      case 'break':
        return <br key={i} />
      default:
        // A bare text node: a wrapping element would look the same, and
        // the elements of a paragraph, not its text, are most of what
        // laying out a long answer costs.
        return p.text
    }
  })
}

// A paragraph renders again only when its own text changes, so a growing
// answer costs one paragraph per delta, not the whole text.
const Paragraph = memo(function Paragraph({ text, caret }: { text: string; caret: boolean }) {
  return (
    <p className="break-words" data-testid="assistant-paragraph">
      {renderPieces(renderInlineMarkup(text))}
      {caret && <span className="ml-0.5 inline-block h-3.5 w-1 animate-pulse bg-foreground/60 align-middle" data-testid="assistant-caret" />}
    </p>
  )
})

/** Paragraphs of this many are drawn as one group once they are all finished. */
const GROUP = 64
const SEPARATOR = /\n{2,}/g

/**
 * The paragraphs of a text, cut at every run of two or more line feeds, and
 * where the last two begin. Made from the previous cut when the text only
 * grew at its end (as a streamed answer does): then only the last two
 * paragraphs are cut again (a run of line feeds that ended the text may go
 * on), so a delta costs its own size, not the whole answer's.
 */
export interface ParagraphCut {
  text: string
  paragraphs: string[]
  /** Where the last and the one before it begin (0 when there is none). */
  lastStart: number
  previousStart: number
  /** Finished groups of GROUP paragraphs, each kept as the same array while it stays so. */
  groups: string[][]
}

/** `grown`: the caller has already found that `text` begins with `prev`'s text (a long answer is not compared twice a frame). */
export function cutParagraphs(text: string, prev: ParagraphCut | null = null, grown = false): ParagraphCut {
  const grew = prev !== null && (grown || (text.length >= prev.text.length && text.startsWith(prev.text)))
  const keep = grew ? Math.max(0, prev.paragraphs.length - 2) : 0
  const from = grew && prev.paragraphs.length >= 2 ? prev.previousStart : 0
  const paragraphs = grew ? prev.paragraphs.slice(0, keep) : []
  let lastStart = from
  let previousStart = from
  let at = from
  SEPARATOR.lastIndex = from
  for (let m = SEPARATOR.exec(text); m !== null; m = SEPARATOR.exec(text)) {
    paragraphs.push(text.slice(at, m.index))
    previousStart = at
    at = m.index + m[0].length
  }
  paragraphs.push(text.slice(at))
  if (paragraphs.length >= 2) lastStart = at
  else previousStart = lastStart = 0
  // A group is finished when it holds GROUP paragraphs none of which is
  // the last (still growing) one; one kept whole from before is reused.
  const groups: string[][] = []
  const finished = paragraphs.length - 1
  for (let g = 0; (g + 1) * GROUP <= finished; g++) {
    const old = grew ? prev.groups[g] : undefined
    groups.push(old && (g + 1) * GROUP <= keep ? old : paragraphs.slice(g * GROUP, (g + 1) * GROUP))
  }
  return { text, paragraphs, lastStart, previousStart, groups }
}

// Every GROUP paragraphs are a box of their own, spaced as the paragraphs
// are: the passage lays out and paints a few boxes per frame instead of
// every paragraph of a long answer. The last box, still filling, is the
// same element once it is full, so its paragraphs are never drawn anew.
// `caret`: the index of the paragraph that ends with the caret, or -1.
const ParagraphGroup = memo(function ParagraphGroup({ paragraphs, caret }: { paragraphs: string[]; caret: number }) {
  return (
    <div className="space-y-2">
      {paragraphs.map((p, i) => (
        <Paragraph key={i} text={p} caret={i === caret} />
      ))}
    </div>
  )
})

/**
 * New text drawn per frame at most while an answer grows. Laying out new
 * text costs about its length, so a long answer that arrives faster than a
 * frame can draw it is drawn over several frames instead of holding one up
 * (a megabyte at once would freeze the window for seconds).
 */
export const FRAME_TEXT_BUDGET = 16 * 1024

/** Where a drawn prefix of `text` may end: at most `budget` past `from`, never inside a surrogate pair. */
export function drawnEnd(text: string, from: number, budget: number): number {
  if (text.length - from <= budget) return text.length
  let end = from + budget
  const unit = text.charCodeAt(end - 1)
  if (unit >= 0xd800 && unit <= 0xdbff) end -= 1
  return end
}

/**
 * The time stamp of the frame whose callback draws now (drawInFrame); null
 * outside one. One for the page by design: draws run one at a time on its
 * thread, and all of one frame share its budget.
 */
let drawingFrame: number | null = null

/**
 * Draws at once, inside the frame stamped `stamp` (the time stamp that frame
 * callbacks receive): the passages drawn by any number of such draws in one
 * frame take one FRAME_TEXT_BUDGET between them, not one each.
 */
export function drawInFrame(stamp: number, draw: () => void): void {
  const outer = drawingFrame
  drawingFrame = stamp
  try {
    flushSync(draw)
  } finally {
    drawingFrame = outer
  }
}

/**
 * One passage of the answer.
 * - `streaming`: the message is still streaming; its last paragraph ends with a caret.
 *
 * A passage that grows (streams) is drawn at most FRAME_TEXT_BUDGET further
 * per frame until it is drawn whole; one that arrives whole is drawn at once.
 * While it lags behind its text, its own frame callback draws the next step
 * inside that frame, and a draw of new parts in the same frame adds nothing
 * to what that frame may lay out.
 */
export function MessageText({ text, streaming }: { text: string; streaming: boolean }) {
  const cut = useRef<ParagraphCut | null>(null)
  const grows = useRef(streaming)
  /** How far the frame that drew last may draw. */
  const granted = useRef<{ frame: number; end: number } | null>(null)
  const [, redraw] = useReducer((n: number) => n + 1, 0)
  if (streaming) grows.current = true
  const drawn = cut.current
  const from = drawn !== null && text.startsWith(drawn.text) ? drawn.text.length : 0
  let end = text.length
  /** Whether the last draw left text to its own next frame. */
  const lagging = useRef(false)
  if (grows.current) {
    const now = drawingFrame
    const grant = granted.current
    if (now === null && lagging.current && from > 0) {
      // A draw between frames (the turn ending, say) while a frame of its
      // own is already due: that frame draws the next step; one drawn now
      // as well would be laid out in the same frame and double its work.
      end = from
    } else if (now !== null && grant !== null && grant.frame === now && from > 0) {
      end = Math.max(from, drawnEnd(text, from, Math.max(0, grant.end - from)))
    } else {
      end = drawnEnd(text, from, FRAME_TEXT_BUDGET)
      granted.current = now === null ? null : { frame: now, end }
    }
  }
  const behind = end < text.length
  lagging.current = behind
  const frame = useRef<number | null>(null)
  useEffect(() => {
    if (!behind || frame.current !== null) return
    frame.current = requestAnimationFrame((stamp) => {
      frame.current = null
      drawInFrame(stamp, redraw)
    })
  })
  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current)
    },
    [],
  )
  const shown = end === text.length ? text : text.slice(0, end)
  if (shown === '') return null
  // Whenever `from` is past its start, `shown` goes on from what was drawn:
  // then its length alone tells whether there is more.
  const grown = from > 0
  let current = cut.current
  if (current === null || (grown ? shown.length !== from : current.text !== shown)) current = cut.current = cutParagraphs(shown, current, grown)
  const { paragraphs, groups } = current
  // One list, so that the box still filling keeps its key once it is full.
  const boxes = [...groups, paragraphs.slice(groups.length * GROUP)]
  const last = boxes.length - 1
  return (
    <div className="space-y-2 text-sm leading-relaxed">
      {boxes.map((g, i) => (
        <ParagraphGroup key={i} paragraphs={g} caret={streaming && i === last ? g.length - 1 : -1} />
      ))}
    </div>
  )
}
