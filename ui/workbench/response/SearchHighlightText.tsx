// A text with the matches of a query marked; the current match stands out.
import type { BodyDoc } from './body-doc'
import { TextRows } from './TextRows'
import { useBodyDoc } from './useBodyDoc'
import type { FocusRequest } from './VirtualRows'

export interface SearchHighlightTextProps {
  text: string
  /** The text already parsed by the caller; `text` is then ignored. */
  doc?: BodyDoc
  searchQuery: string
  currentMatchIndex: number
  focus?: FocusRequest | null
}

export function SearchHighlightText({ text, doc, ...rest }: SearchHighlightTextProps) {
  if (doc) return <TextRows doc={doc} kind="display" {...rest} data-testid="search-text" />
  return <OwnDoc text={text} {...rest} />
}

function OwnDoc({ text, ...rest }: Omit<SearchHighlightTextProps, 'doc'>) {
  const doc = useBodyDoc(text)
  return <TextRows doc={doc} kind="display" {...rest} data-testid="search-text" />
}
