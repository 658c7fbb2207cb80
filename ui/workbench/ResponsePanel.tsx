// The lower half of the workbench: the shown response (or a past one from
// the history) as a JSON tree or text with search, its headers, raw form
// and timing, plus the Schema and History tabs. It only reads; its outward
// effects are the callbacks it hands to those lists.
import { memo, useEffect, useMemo, useRef, useState } from 'react'
import { AlertCircle, Loader2, Search } from 'lucide-react'
import { Button, CountBadge, Kbd, StatusBadge, Tabs, TabsContent, TabsList, TabsTrigger } from '../shell/components/ui'
import type { CreateErrorTemplateData, CreateResponseSchemaData, ErrorTemplate, HistoryBody, HistoryEntry, ResponseSchema } from '../shell/data/types'
import type { RequestResponse } from './transport/types'
import { CopyButton } from './response/CopyButton'
import { displayedResponse, type DisplayedResponse } from './response/displayed'
import { formatDuration } from './response/format'
import { formatSize } from '../shell/lib/format'
import { HeadersView } from './response/HeadersView'
import { JsonTreeView } from './response/JsonTreeView'
import { BodyFailure, BodyWorking } from './response/BodyStates'
import { isMacPlatform, shortcutKeyName } from '../shell/lib/platform'
import { SearchBar } from './response/SearchBar'
import { TextRows } from './response/TextRows'
import { TimingView } from './response/TimingView'
import { useBodyDoc, useDocFailure, useDocInfo, useMatchCount } from './response/useBodyDoc'
import { heldBodyUrl } from './transport/held-body'
import type { BodyDoc } from './response/body-doc'
import type { FocusRequest } from './response/VirtualRows'
import { HistoryList } from './history/HistoryList'
import { SchemaList } from './history/SchemaList'
import { errorText } from '../shell/lib/error-text'
import { SendNotes } from './SendNotes'

type SchemaData = Omit<CreateResponseSchemaData, 'requestId' | 'workspaceId'>
type TemplateData = Omit<CreateErrorTemplateData, 'workspaceId'>

export interface ResponsePanelProps {
  response: RequestResponse | null
  isLoading: boolean
  /** History tab; absent without it. */
  history?: HistoryEntry[]
  onClearHistory?: () => void
  /** Schema tab; absent without it. */
  schemas?: ResponseSchema[]
  errorTemplates?: ErrorTemplate[]
  /** Without it nothing can be created; when it answers a promise the schema form waits for it. */
  onCreateSchema?: (data: SchemaData) => void | Promise<unknown>
  onDeleteSchema?: (id: string) => void
  onCreateErrorTemplate?: (data: TemplateData) => void | Promise<unknown>
  /**
   * Fetches one history entry's response body, for history lists whose
   * entries come without bodies; the panel asks when an entry is opened.
   */
  onLoadHistoryBody?: (id: string) => Promise<HistoryBody>
  /** What the shown send did not do as asked (its script failed, part of its body stayed out); shown above the answer. */
  notes?: readonly string[]
  /** Cancels the send in flight; offered in the loading view when given. */
  onCancel?: () => void
  /** Accepted and never called. */
  onUpdateSchema?: unknown
  onSetVariable?: unknown
}

type Tab = 'body' | 'headers' | 'raw' | 'timing' | 'schema' | 'history'

export function ResponsePanel(props: ResponsePanelProps) {
  const { response, isLoading, history, schemas } = props
  const [tab, setTab] = useState<Tab>('body')
  const [selectedId, setSelectedId] = useState<string | null>(null)
  const [searchOpen, setSearchOpen] = useState(false)
  const [query, setQuery] = useState('')
  const [matchIndex, setMatchIndex] = useState(0)

  // Only the open entry's body is held: bodies can be many megabytes each.
  const loadBody = props.onLoadHistoryBody
  const [loaded, setLoaded] = useState<{ id: string; body: string | null; handle?: string } | null>(null)
  useEffect(() => {
    if (!loadBody || selectedId === null) return
    let current = true
    const id = selectedId
    loadBody(id).then(
      (body) => current && setLoaded(body !== null && typeof body === 'object' ? { id, body: null, handle: body.bodyHandle } : { id, body }),
      () => current && setLoaded({ id, body: null }),
    )
    return () => {
      current = false
    }
  }, [loadBody, selectedId])
  const shownHistory = useMemo(() => {
    if (!loadBody || selectedId === null || !history) return history
    const body = loaded?.id === selectedId ? loaded.body : null
    return history.map((h) => (h.id === selectedId ? { ...h, responseBody: body } : h))
  }, [loadBody, history, selectedId, loaded])

  const entryHandle = selectedId !== null && loaded?.id === selectedId ? loaded.handle : undefined
  const displayed = useMemo(() => {
    const shown = displayedResponse(response, shownHistory, selectedId)
    // Only an entry carries its time; a held body belongs to that entry alone.
    return shown && entryHandle !== undefined && shown.ranAt !== undefined ? { ...shown, bodyHandle: entryHandle } : shown
  }, [response, shownHistory, selectedId, entryHandle])
  const body = displayed?.body ?? ''
  // A body the shell holds, whatever its size, is indexed by the shell; the
  // page gets only the rows it draws.
  const handle = displayed?.bodyHandle
  const doc = useBodyDoc(body, handle !== undefined ? { url: heldBodyUrl(handle), bytes: displayed?.size ?? 0 } : undefined)
  const schemaResponse = useSchemaResponse(displayed, doc, tab === 'schema')
  const count = useMatchCount(doc, query)
  const matches = count ?? 0

  // Every change of the current match, the query or the count brings the
  // current match to the middle of the body view.
  const seq = useRef(0)
  const focus = useMemo<FocusRequest | null>(
    () => (matches > 0 ? { seq: ++seq.current, locate: () => doc.matchRow(Math.min(matchIndex, matches - 1)) } : null),
    [doc, matches, matchIndex, query],
  )

  const choose = (t: string) => {
    if (t !== 'history') setSelectedId(null)
    setTab(t as Tab)
  }
  const changeQuery = (q: string) => {
    setQuery(q)
    setMatchIndex(0)
  }
  const openSearch = () => setSearchOpen(true)
  const closeSearch = () => {
    setSearchOpen(false)
    setQuery('')
    setMatchIndex(0)
  }
  const next = () => matches > 0 && setMatchIndex((i) => (i + 1) % matches)
  const previous = () => matches > 0 && setMatchIndex((i) => (i - 1 + matches) % matches)

  if (isLoading) {
    return (
      <div className="flex h-full min-h-0 flex-1 flex-col items-center justify-center gap-3 text-sm text-muted-foreground" data-testid="response-panel">
        <Loader2 className="size-6 animate-spin" />
        <span>Sending request...</span>
        <SendNotes notes={props.notes} />
        {props.onCancel && (
          <Button variant="outline" size="sm" onClick={props.onCancel}>
            Cancel
          </Button>
        )}
      </div>
    )
  }

  if (displayed?.error !== undefined) {
    return (
      <div className="flex h-full min-h-0 flex-1 flex-col items-center justify-center gap-2 p-6 text-center" data-testid="response-panel">
        <AlertCircle className="size-8 text-red-400" />
        <p className="font-medium text-red-400">Request Failed</p>
        <p className="text-sm break-all text-muted-foreground" data-testid="response-error">
          {displayed.error}
        </p>
        {displayed.duration > 0 && <p className="text-xs text-muted-foreground">After {formatDuration(displayed.duration)}</p>}
        <SendNotes notes={props.notes} />
      </div>
    )
  }

  const headerRows = displayed ? Object.keys(displayed.headers ?? {}).length : 0
  const mod = isMacPlatform() ? '⌘' : 'Ctrl'

  return (
    <div
      className="flex h-full min-h-0 flex-1 flex-col"
      data-testid="response-panel"
      onKeyDown={(e) => {
        if ((e.metaKey || e.ctrlKey) && (e.key === 'f' || e.key === 'F' || e.code === 'KeyF')) {
          e.preventDefault()
          setTab('body')
          openSearch()
        }
      }}
    >
      {displayed && (
        <div className="flex shrink-0 items-center gap-2 px-3 pt-2 text-xs" data-testid="status-row">
          <StatusBadge status={displayed.status} />
          <span>{displayed.statusText}</span>
          <span className="text-muted-foreground">|</span>
          <span>{formatDuration(displayed.duration)}</span>
          <span className="text-muted-foreground">|</span>
          <span>{formatSize(displayed.size)}</span>
          {selectedId !== null && (
            <>
              <span className="text-muted-foreground">|</span>
              <button type="button" className="text-primary hover:underline" onClick={() => choose('body')}>
                Back to current
              </button>
            </>
          )}
        </div>
      )}
      <SendNotes notes={props.notes} />
      <Tabs value={tab} onValueChange={choose} className="flex min-h-0 flex-1 flex-col">
        <PanelTabList
          hasAnswer={!!displayed}
          headerRows={headerRows}
          schemaCount={schemas?.length}
          historyCount={history?.length}
        />

        <TabsContent value="body" className="flex min-h-0 flex-1 flex-col">
          {displayed ? (
            <BodyTab
              displayed={displayed}
              doc={doc}
              searchOpen={searchOpen}
              search={
                <SearchBar
                  query={query}
                  onQueryChange={changeQuery}
                  count={count}
                  current={matchIndex}
                  onNext={next}
                  onPrevious={previous}
                  onClose={closeSearch}
                />
              }
              onOpenSearch={openSearch}
              query={query}
              matchIndex={matchIndex}
              focus={focus}
            />
          ) : (
            <div className="flex flex-1 flex-col items-center justify-center gap-2 text-sm text-muted-foreground" data-testid="response-empty">
              <p>Send a request to see the response</p>
              <p className="flex items-center gap-1 text-xs">
                Press <Kbd>{mod}</Kbd>+Enter or <Kbd>Shift+Enter</Kbd> to send
              </p>
            </div>
          )}
        </TabsContent>
        <TabsContent value="headers" className="min-h-0 flex-1 overflow-auto">
          {displayed ? <HeadersView headers={displayed.headers ?? {}} /> : <p className="p-4 text-sm text-muted-foreground">No response headers</p>}
        </TabsContent>
        <TabsContent value="raw" className="flex min-h-0 flex-1 flex-col">
          {displayed ? <RawTab doc={doc} /> : <p className="p-4 text-sm text-muted-foreground">No response body</p>}
        </TabsContent>
        <TabsContent value="timing" className="min-h-0 flex-1 overflow-auto">
          {displayed ? <TimingView response={displayed} /> : <p className="p-4 text-sm text-muted-foreground">No timing data</p>}
        </TabsContent>
        {schemas && (
          <TabsContent value="schema" className="min-h-0 flex-1 overflow-auto">
            <SchemaList
              schemas={schemas}
              errorTemplates={props.errorTemplates}
              onCreateSchema={props.onCreateSchema}
              onDeleteSchema={props.onDeleteSchema}
              onCreateErrorTemplate={props.onCreateErrorTemplate}
              response={schemaResponse}
            />
          </TabsContent>
        )}
        {history && (
          <TabsContent value="history" className="min-h-0 flex-1 overflow-auto">
            <HistoryList
              history={history}
              selectedId={selectedId}
              onClear={props.onClearHistory}
              onSelect={(id) => {
                setSelectedId(id)
                setTab('body')
              }}
            />
          </TabsContent>
        )}
      </Tabs>
    </div>
  )
}

// The tab strip draws only counts, so the panel's other redraws (a body
// read in the background, a search) leave its triggers as they are.
const PanelTabList = memo(function PanelTabList(p: {
  hasAnswer: boolean
  headerRows: number
  /** Absent without the Schema tab. */
  schemaCount: number | undefined
  /** Absent without the History tab. */
  historyCount: number | undefined
}) {
  return (
    <TabsList className="mx-3 mt-2 shrink-0 self-start">
      <TabsTrigger value="body">Body</TabsTrigger>
      <TabsTrigger value="headers">
        Headers
        {p.hasAnswer && <CountBadge tone="muted" showZero count={p.headerRows} />}
      </TabsTrigger>
      <TabsTrigger value="raw">Raw</TabsTrigger>
      <TabsTrigger value="timing">Timing</TabsTrigger>
      {p.schemaCount !== undefined && (
        <TabsTrigger value="schema">
          Schema
          <CountBadge tone="muted" count={p.schemaCount} />
        </TabsTrigger>
      )}
      {p.historyCount !== undefined && (
        <TabsTrigger value="history">
          History
          <CountBadge tone="muted" count={p.historyCount} />
        </TabsTrigger>
      )}
    </TabsList>
  )
})

interface BodyTabProps {
  displayed: DisplayedResponse
  doc: ReturnType<typeof useBodyDoc>
  searchOpen: boolean
  search: React.ReactNode
  onOpenSearch: () => void
  query: string
  matchIndex: number
  focus: FocusRequest | null
}

function BodyTab({ displayed, doc, searchOpen, search, onOpenSearch, query, matchIndex, focus }: BodyTabProps) {
  const contentType = displayed.binaryContentType ?? ''
  let view: React.ReactNode
  if (displayed.isBinary && contentType.toLowerCase().startsWith('image/')) {
    view = (
      <div className="flex flex-1 items-center justify-center overflow-auto p-4">
        {displayed.bodyHandle !== undefined ? (
          <HeldImage url={heldBodyUrl(displayed.bodyHandle)} type={contentType} />
        ) : (
          <img src={`data:${contentType};base64,${displayed.body}`} alt="Binary response" className="max-h-full max-w-full object-contain" />
        )}
      </div>
    )
  } else if (displayed.isBinary) {
    view = (
      <div className="flex flex-1 flex-col items-center justify-center gap-1 text-sm text-muted-foreground" data-testid="binary-response">
        <p>Binary response ({formatSize(displayed.size)})</p>
        <p className="font-mono text-xs">Content-Type: {contentType || 'unknown'}</p>
        <p className="text-xs">Binary content cannot be displayed as text</p>
      </div>
    )
  } else {
    view = <JsonTreeView data={displayed.body} doc={doc} searchQuery={query} currentMatchIndex={matchIndex} focus={focus} />
  }
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      {searchOpen ? (
        search
      ) : (
        <div className="flex justify-end px-2">
          <Button variant="ghost" size="icon" className="size-7" title={`Search (${shortcutKeyName()}+F)`} onClick={onOpenSearch}>
            <Search />
          </Button>
        </div>
      )}
      {view}
    </div>
  )
}

/** An image the shell holds as bytes, shown from those bytes. */
function HeldImage({ url, type }: { url: string; type: string }) {
  const [state, setState] = useState<{ url: string; src?: string; failure?: string } | null>(null)
  useEffect(() => {
    let live = true
    let src: string | undefined
    fetch(url)
      .then(async (response) => {
        if (!response.ok) throw new Error((await response.text()) || `The response body could not be read (status ${response.status})`)
        return response.arrayBuffer()
      })
      .then(
        (bytes) => {
          src = URL.createObjectURL(new Blob([bytes], { type }))
          if (live) setState({ url, src })
          else URL.revokeObjectURL(src)
        },
        (err: unknown) => live && setState({ url, failure: errorText(err) }),
      )
    return () => {
      live = false
      if (src) URL.revokeObjectURL(src)
    }
  }, [url, type])
  if (!state || state.url !== url) return <BodyWorking />
  if (state.failure !== undefined) return <BodyFailure message={state.failure} />
  return <img src={state.src} alt="Binary response" className="max-h-full max-w-full object-contain" data-testid="held-image" />
}

/**
 * The displayed response for the schema list, which takes the body as the
 * example: a held body is read from the body doc when the list is shown;
 * until then there is no response to take fields from.
 */
function useSchemaResponse(displayed: DisplayedResponse | null, doc: BodyDoc, shown: boolean): DisplayedResponse | null {
  const held = displayed?.bodyHandle !== undefined
  const [read, setRead] = useState<{ doc: BodyDoc; text: string } | null>(null)
  useEffect(() => {
    if (!held || !shown) return
    let live = true
    doc.fullText('raw').then(
      (text) => live && setRead({ doc, text }),
      // The body view shows why the body cannot be read.
      () => {},
    )
    return () => {
      live = false
    }
  }, [held, shown, doc])
  if (!displayed || !held) return displayed
  return read && read.doc === doc ? { ...displayed, body: read.text } : null
}

function RawTab({ doc }: { doc: ReturnType<typeof useBodyDoc> }) {
  const info = useDocInfo(doc)
  const failure = useDocFailure(doc)
  if (failure !== null) return <BodyFailure message={failure} testId="raw-failure" />
  if (!info) return <BodyWorking />
  if (info.rawLength === 0) return <div className="flex flex-1 items-center justify-center text-sm text-muted-foreground">(empty response body)</div>
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="flex justify-end px-2">
        <CopyButton text={() => doc.fullBlob('raw')} />
      </div>
      <TextRows doc={doc} kind="raw" data-testid="raw-text" />
    </div>
  )
}
