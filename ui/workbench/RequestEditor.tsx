// The upper half of the workbench: method, URL and Send above the Params,
// Headers, Body, Auth and Scripts pages. A controlled component: it holds
// no request data and reports each edit as the field's complete new value.
import { memo, useState, type Ref } from 'react'
import { Loader2 } from 'lucide-react'
import {
  CountBadge,
  Button,
  MethodBadge,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  Tabs,
  TabsContent,
  TabsList,
  TabsTrigger,
  Tooltip,
  TooltipContent,
  TooltipTrigger,
} from '../shell/components/ui'
import type { KeyValueRow } from '../shell/data/types'
import type { EditableFields, EditableKey, RequestFields } from '../shell/lib/request-fields'
import { AuthEditor } from '../shell/fields/AuthEditor'
import { BodyEditor } from './editor/BodyEditor'
import { KeyValueTable } from '../shell/fields/KeyValueTable'
import { bodyTypeOptions, JSON_BODY_PLACEHOLDER, methodChoices } from './editor/options'
import { ScriptEditor } from './editor/ScriptEditor'
import { VariableInput } from '../shell/fields/VariableInput'
import { shortcutKeyName } from '../shell/lib/platform'

export interface RequestEditorProps extends RequestFields {
  /** Empty when none is given. */
  preScript?: string
  /** Told of each edit with the field's complete new value. */
  onFieldChange: <K extends EditableKey>(key: K, value: EditableFields[K]) => void
  isLoading: boolean
  onSend: () => void
  /** Variables in scope for completion and highlighting; default none. */
  variables?: KeyValueRow[]
  /** Receives the URL field, which the focus shortcut focuses; default none. */
  urlInputRef?: Ref<HTMLInputElement>
}

/** Rows that take part: enabled is not false and the key is not empty. */
export function countedRows(rows: KeyValueRow[]): number {
  return rows.filter((r) => r.enabled !== false && r.key !== '').length
}

function Dot({ className }: { className: string }) {
  return <span className={`ml-1 inline-block size-1.5 rounded-full ${className}`} data-testid="tab-dot" />
}

export function RequestEditor(props: RequestEditorProps) {
  const { method, url, isLoading, onSend, variables = NO_VARIABLES, preScript = '', onFieldChange } = props
  const [tab, setTab] = useState('params')
  const blank = url.trim() === ''

  return (
    <div className="flex h-full min-h-0 flex-col gap-2 p-3" data-testid="request-editor">
      {/* The row has its own height and contains its layout: the Send
          button's label, spinner and disabled look change its width and
          layer, and unconfined, that laid out the window from the top and
          repainted everything below the tab bar on each change. */}
      <div className="flex h-9 items-center gap-2 [contain:size_layout]" data-testid="url-row">
        <MethodSelect method={method} onFieldChange={onFieldChange} />
        <UrlField url={url} variables={variables} onFieldChange={onFieldChange} onSend={onSend} inputRef={props.urlInputRef} />
        <SendButton isLoading={isLoading} blank={blank} onSend={onSend} />
      </div>

      <FieldPages
        tab={tab}
        onTabChange={setTab}
        params={props.params}
        headers={props.headers}
        body={props.body}
        bodyType={props.bodyType}
        auth={props.auth}
        preScript={preScript}
        variables={variables}
        onFieldChange={onFieldChange}
        onSend={onSend}
      />
    </div>
  )
}

const NO_VARIABLES: KeyValueRow[] = []

// The parts below are memoised: a key in the URL field re-renders the URL
// row alone, a key in the body the pages alone.
type FieldChange = RequestEditorProps['onFieldChange']

const MethodSelect = memo(function MethodSelect({ method, onFieldChange }: { method: string; onFieldChange: FieldChange }) {
  return (
    <Select value={method} onValueChange={(v) => onFieldChange('method', v)}>
      <SelectTrigger className="w-[120px] shrink-0" aria-label="Method">
        <MethodBadge method={method} />
      </SelectTrigger>
      <SelectContent>
        {methodChoices.map((m) => (
          <SelectItem key={m} value={m}>
            <MethodBadge method={m} />
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  )
})

const UrlField = memo(function UrlField(props: { url: string; variables: KeyValueRow[]; onFieldChange: FieldChange; onSend: () => void; inputRef?: Ref<HTMLInputElement> }) {
  const { onFieldChange, onSend } = props
  return (
    <VariableInput
      ref={props.inputRef}
      className="flex-1"
      name="url"
      placeholder="Enter request URL..."
      value={props.url}
      variables={props.variables}
      onChange={(v) => onFieldChange('url', v)}
      onKeyDown={(e) => {
        if (e.key === 'Enter' && (e.metaKey || e.ctrlKey || e.shiftKey)) {
          e.preventDefault()
          onSend()
        }
      }}
    />
  )
})

const SendButton = memo(function SendButton({ isLoading, blank, onSend }: { isLoading: boolean; blank: boolean; onSend: () => void }) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <span className="shrink-0">
          <Button className="min-w-20" onClick={onSend} disabled={isLoading || blank}>
            {isLoading ? (
              <>
                <Loader2 className="animate-spin" />
                Sending
              </>
            ) : (
              'Send'
            )}
          </Button>
        </span>
      </TooltipTrigger>
      <TooltipContent side="bottom">Send request ({shortcutKeyName()}+Enter)</TooltipContent>
    </Tooltip>
  )
})

interface FieldPagesProps extends Omit<RequestFields, 'method' | 'url'> {
  tab: string
  onTabChange: (tab: string) => void
  preScript: string
  variables: KeyValueRow[]
  onFieldChange: FieldChange
  onSend: () => void
}

// Each page is a part of its own: a key in the body redraws the body page,
// and the other pages and the page list stay as they are.
const FieldPages = memo(function FieldPages(props: FieldPagesProps) {
  const { tab, onTabChange: setTab, preScript, variables, onFieldChange, onSend } = props
  return (
    <Tabs value={tab} onValueChange={setTab} className="flex min-h-0 flex-1 flex-col">
      <PageList
        paramCount={countedRows(props.params)}
        headerCount={countedRows(props.headers)}
        hasAuth={props.auth.type !== 'none'}
        hasScript={preScript.trim() !== ''}
      />
      <RowsPage page="params" pairs={props.params} onFieldChange={onFieldChange} keyPlaceholder="Parameter" variables={variables} />
      <RowsPage page="headers" pairs={props.headers} onFieldChange={onFieldChange} keyPlaceholder="Header" variables={variables} />
      <BodyPage body={props.body} bodyType={props.bodyType} onFieldChange={onFieldChange} onSend={onSend} />
      <AuthPage auth={props.auth} onFieldChange={onFieldChange} variables={variables} />
      <ScriptsPage preScript={preScript} onFieldChange={onFieldChange} />
    </Tabs>
  )
})

const PageList = memo(function PageList(p: { paramCount: number; headerCount: number; hasAuth: boolean; hasScript: boolean }) {
  return (
    <TabsList className="shrink-0 self-start">
      <TabsTrigger value="params">
        Params
        <CountBadge count={p.paramCount} data-testid="tab-row-count" />
      </TabsTrigger>
      <TabsTrigger value="headers">
        Headers
        <CountBadge count={p.headerCount} data-testid="tab-row-count" />
      </TabsTrigger>
      <TabsTrigger value="body">Body</TabsTrigger>
      <TabsTrigger value="auth">
        Auth
        {p.hasAuth && <Dot className="bg-primary" />}
      </TabsTrigger>
      <TabsTrigger value="scripts">
        Scripts
        {p.hasScript && <Dot className="bg-amber-400" />}
      </TabsTrigger>
    </TabsList>
  )
})

const RowsPage = memo(function RowsPage(p: {
  page: 'params' | 'headers'
  pairs: KeyValueRow[]
  onFieldChange: FieldChange
  keyPlaceholder: string
  variables: KeyValueRow[]
}) {
  const { page, onFieldChange } = p
  return (
    <TabsContent value={page} className="min-h-0 flex-1 overflow-auto">
      <KeyValueTable pairs={p.pairs} onChange={(v) => onFieldChange(page, v)} keyPlaceholder={p.keyPlaceholder} valuePlaceholder="Value" variables={p.variables} />
    </TabsContent>
  )
})

const BodyPage = memo(function BodyPage(p: { body: string; bodyType: string; onFieldChange: FieldChange; onSend: () => void }) {
  const { onFieldChange } = p
  return (
    <TabsContent value="body" className="flex min-h-0 flex-1 flex-col gap-2">
      <BodyTypeSelect bodyType={p.bodyType} onFieldChange={onFieldChange} />
      {p.bodyType === 'none' ? (
        <p className="py-6 text-center text-sm text-muted-foreground">This request does not have a body</p>
      ) : (
        <BodyEditor
          value={p.body}
          onChange={(v) => onFieldChange('body', v)}
          onSend={p.onSend}
          placeholder={p.bodyType === 'json' ? JSON_BODY_PLACEHOLDER : 'Enter request body...'}
        />
      )}
    </TabsContent>
  )
})

const BodyTypeSelect = memo(function BodyTypeSelect({ bodyType, onFieldChange }: { bodyType: string; onFieldChange: FieldChange }) {
  return (
    <Select value={bodyType} onValueChange={(v) => onFieldChange('bodyType', v)}>
      <SelectTrigger className="h-8 w-56 text-xs" aria-label="Body type">
        <span>{bodyTypeOptions.find((o) => o.value === bodyType)?.label ?? bodyType}</span>
      </SelectTrigger>
      <SelectContent>
        {bodyTypeOptions.map((o) => (
          <SelectItem key={o.value} value={o.value}>
            {o.label}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  )
})

const AuthPage = memo(function AuthPage({ auth, onFieldChange, variables }: { auth: RequestFields['auth']; onFieldChange: FieldChange; variables: KeyValueRow[] }) {
  return (
    <TabsContent value="auth" className="min-h-0 flex-1 overflow-auto">
      <AuthEditor auth={auth} onChange={(v) => onFieldChange('auth', v)} variables={variables} />
    </TabsContent>
  )
})

const ScriptsPage = memo(function ScriptsPage({ preScript, onFieldChange }: { preScript: string; onFieldChange: FieldChange }) {
  return (
    <TabsContent value="scripts" className="flex min-h-0 flex-1 flex-col">
      <ScriptEditor value={preScript} onChange={(v) => onFieldChange('preScript', v)} />
    </TabsContent>
  )
})
