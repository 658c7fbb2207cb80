// A response body as a JSON tree, or as text when it is not JSON; with a
// search query, the display text with its matches marked.
import { BodyFailure, BodyWorking } from './BodyStates'
import { CopyButton } from './CopyButton'
import type { BodyDoc } from './body-doc'
import { SearchHighlightText } from './SearchHighlightText'
import { TextRows } from './TextRows'
import { TreeRows } from './TreeRows'
import { useBodyDoc, useDocFailure, useDocInfo } from './useBodyDoc'
import type { FocusRequest } from './VirtualRows'
import { cn } from '../../shell/lib/utils'

export interface JsonTreeViewProps {
  /** The body text; ignored when `doc` is given. */
  data: string
  /** The body already parsed by the caller, shared instead of parsing `data` again. */
  doc?: BodyDoc
  className?: string
  searchQuery?: string
  currentMatchIndex?: number
  /** Brings the current match to the middle of the view when its `seq` changes. */
  focus?: FocusRequest | null
}

export function JsonTreeView({ data, doc, ...rest }: JsonTreeViewProps) {
  if (doc) return <TreeBody doc={doc} {...rest} />
  return <OwnDoc data={data} {...rest} />
}

function OwnDoc({ data, ...rest }: Omit<JsonTreeViewProps, 'doc'>) {
  const doc = useBodyDoc(data)
  return <TreeBody doc={doc} {...rest} />
}

function TreeBody({ doc, className, searchQuery = '', currentMatchIndex = 0, focus }: Omit<JsonTreeViewProps, 'data'> & { doc: BodyDoc }) {
  const info = useDocInfo(doc)
  const failure = useDocFailure(doc)
  if (failure !== null) {
    return <BodyFailure message={failure} className={className} testId="body-failure" />
  }
  if (!info) return <BodyWorking className={className} />
  if (info.rawLength === 0) {
    return <div className={cn('flex flex-1 items-center justify-center text-sm text-muted-foreground', className)}>(empty response body)</div>
  }
  return (
    <div className={cn('flex min-h-0 flex-1 flex-col', className)} data-testid="json-tree-view">
      <div className="flex justify-end px-2">
        <CopyButton text={() => doc.fullBlob('display')} />
      </div>
      {searchQuery !== '' ? (
        <SearchHighlightText text="" doc={doc} searchQuery={searchQuery} currentMatchIndex={currentMatchIndex} focus={focus} />
      ) : info.isJson ? (
        <TreeRows doc={doc} />
      ) : (
        <TextRows doc={doc} kind="display" data-testid="body-text" />
      )}
    </div>
  )
}

