// Editor state of the request on screen. Loading another request (a new id)
// replaces the fields and drops any send still in flight; a fresh copy of
// the same record changes nothing, so edits in progress survive a save.
// The full send flow (pre-request script, inherited values, variable
// substitution) replaces `execute` here.
import { useCallback, useRef, useState } from 'react'
import type { AuthConfig, KeyValueRow } from '../shell/data/types'
import { useDataStore } from '../shell/stores/data-store'
import { loadTransport } from './transport/RequestTransport'
import type { RequestResponse } from './transport/types'

export interface EditorRequest {
  id: string
  name: string
  method: string
  url: string
  headers: KeyValueRow[]
  params: KeyValueRow[]
  body: string
  bodyType: string
  auth: AuthConfig
  preScript: string
}

export interface EditorFields {
  method: string
  url: string
  headers: KeyValueRow[]
  params: KeyValueRow[]
  body: string
  bodyType: string
  auth: AuthConfig
  preScript: string
}

export interface SendRequestInput {
  initialRequest: EditorRequest | null
  variables: KeyValueRow[]
  inheritedHeaders: KeyValueRow[]
  inheritedAuth: AuthConfig
}

const EMPTY_FIELDS: EditorFields = {
  method: 'GET',
  url: '',
  headers: [],
  params: [],
  body: '',
  bodyType: 'none',
  auth: { type: 'none' },
  preScript: '',
}

function fieldsOf(r: EditorRequest | null): EditorFields {
  if (!r) return EMPTY_FIELDS
  const { method, url, headers, params, body, bodyType, auth, preScript } = r
  return { method, url, headers, params, body, bodyType, auth, preScript }
}

export function failureResponse(err: unknown): RequestResponse {
  return {
    status: 0,
    statusText: '',
    headers: {},
    body: '',
    size: 0,
    duration: 0,
    error: err instanceof Error ? err.message : 'An unknown error occurred',
  }
}

export function useSendRequest({ initialRequest, inheritedHeaders }: SendRequestInput) {
  const [loadedId, setLoadedId] = useState<string | null>(initialRequest?.id ?? null)
  const [fields, setFields] = useState<EditorFields>(() => fieldsOf(initialRequest))
  const [response, setResponse] = useState<RequestResponse | null>(null)
  const [isLoading, setIsLoading] = useState(false)
  // Bumped on every load; a send whose token is stale is dropped.
  const sendToken = useRef(0)

  const id = initialRequest?.id ?? null
  if (id !== loadedId) {
    setLoadedId(id)
    setFields(fieldsOf(initialRequest))
    setResponse(null)
    setIsLoading(false)
    sendToken.current++
  }

  const fieldsRef = useRef(fields)
  fieldsRef.current = fields
  const loadingRef = useRef(isLoading)
  loadingRef.current = isLoading

  const setter = <K extends keyof EditorFields>(key: K) => (value: EditorFields[K]) => setFields((f) => ({ ...f, [key]: value }))

  const execute = useCallback(async () => {
    const f = fieldsRef.current
    if (f.url.trim() === '' || loadingRef.current) return
    const token = ++sendToken.current
    setIsLoading(true)
    const headers: Record<string, string> = {}
    for (const h of [...inheritedHeaders, ...f.headers]) if (h.enabled !== false && h.key) headers[h.key] = h.value
    let result: RequestResponse
    try {
      const transport = await loadTransport()
      result = await transport.execute({ method: f.method, url: f.url, headers, body: f.bodyType === 'none' ? undefined : f.body })
    } catch (err) {
      result = failureResponse(err)
    }
    if (token !== sendToken.current) return
    setResponse(result)
    setIsLoading(false)
    const data = useDataStore.getState()
    if (data.activeWorkspaceId) {
      void data
        .addHistoryEntry({
          requestId: loadedId,
          workspaceId: data.activeWorkspaceId,
          method: f.method,
          url: f.url,
          requestHeaders: JSON.stringify(headers),
          requestBody: f.bodyType === 'none' ? null : f.body,
          responseStatus: result.status,
          responseHeaders: JSON.stringify(result.headers),
          responseBody: result.body,
          responseSize: result.size,
          duration: Math.round(result.duration),
        })
        .catch(() => {})
    }
  }, [inheritedHeaders, loadedId])

  return {
    ...fields,
    setMethod: setter('method'),
    setUrl: setter('url'),
    setHeaders: setter('headers'),
    setParams: setter('params'),
    setBody: setter('body'),
    setBodyType: setter('bodyType'),
    setAuth: setter('auth'),
    setPreScript: setter('preScript'),
    response,
    isLoading,
    execute,
  }
}

export type SendRequestState = ReturnType<typeof useSendRequest>
