// A body text drawn row by row: the raw view, a body that is not JSON, and
// the search view with its marks.
import { useCallback } from 'react'
import type { BodyDoc } from './body-doc'
import type { TextKind, TextRow } from './body-core'
import type { RowMetrics } from './text-width'
import { VirtualRows, type FocusRequest } from './VirtualRows'

export interface TextRowsProps {
  doc: BodyDoc
  kind: TextKind
  /** Marks come with the doc's query; the view sets it before it asks for rows. */
  searchQuery?: string
  currentMatchIndex?: number
  focus?: FocusRequest | null
  'data-testid'?: string
}

export function TextRows({ doc, kind, searchQuery = '', currentMatchIndex = 0, focus, ...rest }: TextRowsProps) {
  const marked = kind === 'display' && searchQuery !== ''
  const layout = useCallback(
    async (metrics: RowMetrics | null) => {
      if (kind === 'display') await doc.search(searchQuery)
      return doc.textLayout(kind, metrics ?? Infinity)
    },
    [doc, kind, searchQuery],
  )
  const fetch = useCallback((from: number, to: number) => doc.textSlice(kind, from, to), [doc, kind])
  const render = (row: TextRow, style: React.CSSProperties) => (
    <div key={row.row} style={style} className="whitespace-pre" data-row={row.row}>
      {row.segments.map((s, i) =>
        s.match === undefined || !marked ? (
          <span key={i}>{s.text}</span>
        ) : (
          <mark
            key={i}
            data-search-match=""
            data-current-match={s.match === currentMatchIndex ? '' : undefined}
            className={
              s.match === currentMatchIndex
                ? 'rounded-[2px] bg-amber-500/50 text-foreground ring-1 ring-amber-400'
                : 'rounded-[2px] bg-yellow-400/30 text-foreground'
            }
          >
            {s.text}
          </mark>
        ),
      )}
    </div>
  )
  return (
    <VirtualRows
      source={`${kind}:${searchQuery}`}
      key={doc.id}
      layout={layout}
      fetch={fetch}
      renderRow={render}
      focus={focus}
      data-testid={rest['data-testid']}
    />
  )
}
