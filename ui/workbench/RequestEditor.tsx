// Stand-in for the request editor: method, URL and send. The full editor
// (params, headers, body, auth, script) replaces it with the same props.
import { Button, Input } from '../shell/components/ui'
import type { AuthConfig, KeyValueRow } from '../shell/data/types'

export interface RequestEditorProps {
  method: string
  url: string
  headers: KeyValueRow[]
  params: KeyValueRow[]
  body: string
  bodyType: string
  auth: AuthConfig
  preScript: string
  onMethodChange: (v: string) => void
  onUrlChange: (v: string) => void
  onHeadersChange: (v: KeyValueRow[]) => void
  onParamsChange: (v: KeyValueRow[]) => void
  onBodyChange: (v: string) => void
  onBodyTypeChange: (v: string) => void
  onAuthChange: (v: AuthConfig) => void
  onPreScriptChange: (v: string) => void
  isLoading: boolean
  onSend: () => void
  variables: KeyValueRow[]
}

const METHODS = ['GET', 'POST', 'PUT', 'PATCH', 'DELETE', 'HEAD', 'OPTIONS']

export function RequestEditor(props: RequestEditorProps) {
  return (
    <div className="flex items-center gap-2 p-3" data-testid="request-editor">
      <select
        aria-label="Method"
        className="h-9 rounded-md border border-input bg-popover px-2 text-sm"
        value={props.method}
        onChange={(e) => props.onMethodChange(e.target.value)}
      >
        {METHODS.map((m) => (
          <option key={m}>{m}</option>
        ))}
      </select>
      <Input name="url" placeholder="Enter request URL" value={props.url} onChange={(e) => props.onUrlChange(e.target.value)} />
      <Button onClick={props.onSend} disabled={props.isLoading}>
        Send
      </Button>
    </div>
  )
}
