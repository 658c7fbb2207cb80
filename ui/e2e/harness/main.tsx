// Mounts the response panel or the request editor alone, with props the
// browser tests and benchmarks set from outside through `window.harness`.
// Built by those scripts only; it is not part of the program.
import { useState, useSyncExternalStore } from 'react'
import { createRoot } from 'react-dom/client'
import '../../shell/index.css'
import { TooltipProvider } from '../../shell/components/ui'
import { ResponsePanel, type ResponsePanelProps } from '../../workbench/ResponsePanel'
import { RequestEditor } from '../../workbench/RequestEditor'
import type { AuthConfig, KeyValueRow } from '../../shell/data/types'

type Calls = Array<{ name: string; args: unknown[] }>

let state: Partial<ResponsePanelProps> = { response: null, isLoading: false, history: [], schemas: [], errorTemplates: [] }
const listeners = new Set<() => void>()
const calls: Calls = []
let failNextCreate: string | null = null

const harness = {
  calls,
  set(patch: Partial<ResponsePanelProps>) {
    state = { ...state, ...patch }
    for (const l of listeners) l()
  },
  failNextCreate(message: string) {
    failNextCreate = message
  },
  editor: { body: '' as string, setBody: (_: string) => {} },
}
;(window as unknown as { harness: typeof harness }).harness = harness

const record =
  (name: string) =>
  (...args: unknown[]) => {
    calls.push({ name, args })
  }

function Panel() {
  const props = useSyncExternalStore(
    (l) => {
      listeners.add(l)
      return () => listeners.delete(l)
    },
    () => state,
  )
  return (
    <ResponsePanel
      response={props.response ?? null}
      isLoading={props.isLoading ?? false}
      history={props.history}
      schemas={props.schemas}
      errorTemplates={props.errorTemplates}
      onClearHistory={record('clearHistory')}
      onDeleteSchema={record('deleteSchema')}
      onCreateSchema={async (data) => {
        calls.push({ name: 'createSchema', args: [data] })
        if (failNextCreate) {
          const m = failNextCreate
          failNextCreate = null
          throw m
        }
        harness.set({ schemas: [...(state.schemas ?? []), { ...data, id: `s${calls.length}`, requestId: 'r', workspaceId: 'w', schema: data.schema ?? '{}', exampleBody: data.exampleBody ?? '', description: data.description ?? '', isError: data.isError ?? false, sortOrder: 0, createdAt: 0, updatedAt: 0 }] })
      }}
      onCreateErrorTemplate={record('createErrorTemplate')}
    />
  )
}

function Editor() {
  const [method, setMethod] = useState('POST')
  const [url, setUrl] = useState('http://127.0.0.1/')
  const [headers, setHeaders] = useState<KeyValueRow[]>([])
  const [params, setParams] = useState<KeyValueRow[]>([])
  const [body, setBody] = useState(harness.editor.body)
  const [bodyType, setBodyType] = useState('json')
  const [auth, setAuth] = useState<AuthConfig>({ type: 'none' })
  const [preScript, setPreScript] = useState('')
  harness.editor.setBody = setBody
  const fieldSetters = { method: setMethod, url: setUrl, headers: setHeaders, params: setParams, body: setBody, bodyType: setBodyType, auth: setAuth, preScript: setPreScript }
  return (
    <RequestEditor
      {...{ method, url, headers, params, body, bodyType, auth, preScript }}
      onFieldChange={(key, value) => fieldSetters[key](value as never)}
      isLoading={false}
      onSend={record('send')}
      variables={[]}
    />
  )
}

const mode = location.hash === '#editor' ? 'editor' : 'panel'
createRoot(document.getElementById('root')!).render(<TooltipProvider>{mode === 'editor' ? <Editor /> : <Panel />}</TooltipProvider>)
