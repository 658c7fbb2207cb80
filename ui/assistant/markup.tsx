// The model's text as the panel shows it: paragraphs at blank lines, and
// inside a paragraph **strong** and `code` spans and line breaks. The text
// only ever becomes text nodes: nothing of it is read as HTML.
import { memo, type ReactNode } from 'react'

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
        return <span key={i}>{p.text}</span>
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

/**
 * One passage of the answer.
 * - `streaming`: the message is still streaming; its last paragraph ends with a caret.
 */
export function MessageText({ text, streaming }: { text: string; streaming: boolean }) {
  if (text === '') return null
  const paragraphs = text.split(/\n{2,}/)
  return (
    <div className="space-y-2 text-sm leading-relaxed">
      {paragraphs.map((p, i) => (
        <Paragraph key={i} text={p} caret={streaming && i === paragraphs.length - 1} />
      ))}
    </div>
  )
}
