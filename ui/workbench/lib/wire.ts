// Turns the request as edited into the request that goes on the wire:
// substitution, sent rows, query parameters, authentication, a default
// content type and the body rules.
import type { AuthConfig, KeyValueRow } from '../../shell/data/types'
import type { RequestFields } from '../../shell/lib/collection-types'
import type { WireRequest } from '../transport/types'
import { basicAuthorization, toAuth } from '../../shell/lib/auth'
import { formDataOf, formFields, urlencodedBody } from './body'
import { isActiveRow, toRows } from '../../shell/lib/rows'
import { makeSubstituter, type Substituter } from './substitute'
import { isPlainObject, setOwn, textOf } from '../../shell/lib/text'
import { appendQueryParam, withQueryParams } from './url'

export interface EditedRequest extends RequestFields {
  /** Milliseconds; the workbench itself never sets one. */
  timeout?: number
}

const DEFAULT_CONTENT_TYPES: Record<string, string> = {
  json: 'application/json',
  graphql: 'application/json',
  'x-www-form-urlencoded': 'application/x-www-form-urlencoded',
  raw: 'text/plain',
  binary: 'application/octet-stream',
}

function substituteRows(rows: KeyValueRow[], sub: Substituter): KeyValueRow[] {
  return rows.map((row) => ({ ...row, key: sub(row.key), value: sub(row.value) }))
}

function substituteAuth(auth: AuthConfig, sub: Substituter): AuthConfig {
  const out: AuthConfig = { ...auth }
  if (auth.bearer) out.bearer = { token: sub(auth.bearer.token) }
  if (auth.basic) out.basic = { username: sub(auth.basic.username), password: sub(auth.basic.password) }
  if (auth.apiKey) out.apiKey = { ...auth.apiKey, key: sub(auth.apiKey.key), value: sub(auth.apiKey.value) }
  return out
}

function applyAuthHeader(headers: Record<string, string>, auth: AuthConfig): void {
  if (auth.type === 'bearer') {
    if (auth.bearer && auth.bearer.token !== '') setOwn(headers, 'Authorization', `Bearer ${auth.bearer.token}`)
  } else if (auth.type === 'basic') {
    if (auth.basic) setOwn(headers, 'Authorization', basicAuthorization(auth.basic.username, auth.basic.password))
  } else if (auth.type === 'api-key') {
    if (auth.apiKey?.addTo === 'header' && auth.apiKey.key !== '') setOwn(headers, auth.apiKey.key, auth.apiKey.value)
  }
}

/** The field rows of a form body that are not sent, each with the reason; the editor's blank rows say nothing. */
function unsentFields(elements: readonly unknown[]): string[] {
  const notes: string[] = []
  const others = elements.filter((e) => !isPlainObject(e)).length
  if (others > 0) notes.push(`${others} ${others === 1 ? 'entry' : 'entries'} of the form list ${others === 1 ? 'is' : 'are'} not a field and ${others === 1 ? 'was' : 'were'} not sent.`)
  for (const row of toRows(elements)) {
    if (row.enabled === false) continue
    if (row.type === 'file') notes.push(row.key === '' ? 'A file field without a name was not sent: file fields cannot be sent.' : `The field "${row.key}" was not sent: file fields cannot be sent.`)
    else if (row.key === '' && row.value !== '') notes.push('A form field without a name was not sent.')
  }
  return notes
}

/**
 * What in the body of `request` does not go on the wire as written, and
 * why, one sentence each; empty when the body goes out whole. It follows
 * the body rules of `buildWireRequest`, which drop these parts silently.
 */
export function unsentBody(request: EditedRequest, variables?: readonly KeyValueRow[] | null): string[] {
  const method = textOf(request.method)
  const bodyType = textOf(request.bodyType)
  const typed = textOf(request.body)
  if (bodyType === 'none' || typed.trim() === '') return []
  if (method === 'GET' || method === 'HEAD') return [`The body was not sent: ${method} requests are sent without one.`]
  if (bodyType !== 'form-data' && bodyType !== 'x-www-form-urlencoded') return []
  const body = Array.isArray(variables) && variables.length > 0 ? makeSubstituter(variables)(typed) : typed
  let parsed: unknown
  let parses = true
  try {
    parsed = JSON.parse(body)
  } catch {
    parses = false
  }
  if (bodyType === 'x-www-form-urlencoded') {
    // Typed text goes out as typed; only a stored row list is read as fields.
    return parses && Array.isArray(parsed) && parsed.every(isPlainObject) ? unsentFields(parsed) : []
  }
  if (!parses || !Array.isArray(parsed)) {
    let typedParses = true
    try {
      typedParses = Array.isArray(JSON.parse(typed))
    } catch {
      typedParses = false
    }
    if (typedParses) return ['The form was sent empty: a variable\'s value broke the list of fields it is kept as.']
    return ['The form was sent empty: form data is sent from its list of fields, and this body is text, not such a list.']
  }
  return unsentFields(parsed)
}

/** Builds the wire request; pure. Without variables every placeholder goes out as typed. */
export function buildWireRequest(request: EditedRequest, variables?: readonly KeyValueRow[] | null): WireRequest {
  const method = textOf(request.method)
  let url = textOf(request.url)
  let headerRows = toRows(request.headers)
  let paramRows = toRows(request.params)
  let body = textOf(request.body)
  let auth = toAuth(request.auth)
  const bodyType = textOf(request.bodyType)

  if (Array.isArray(variables) && variables.length > 0) {
    const sub = makeSubstituter(variables)
    url = sub(url)
    headerRows = substituteRows(headerRows, sub)
    paramRows = substituteRows(paramRows, sub)
    body = sub(body)
    auth = substituteAuth(auth, sub)
  }

  const headers: Record<string, string> = {}
  for (const row of headerRows) if (isActiveRow(row)) setOwn(headers, row.key, row.value)

  url = withQueryParams(
    url,
    paramRows.filter(isActiveRow).map((row) => [row.key, row.value] as const),
  )
  applyAuthHeader(headers, auth)
  if (auth.type === 'api-key' && auth.apiKey?.addTo === 'query') {
    url = appendQueryParam(url, auth.apiKey.key, auth.apiKey.value)
  }

  const hasContentType = Object.keys(headers).some((k) => k.toLowerCase() === 'content-type')
  const defaultType = Object.hasOwn(DEFAULT_CONTENT_TYPES, bodyType) ? DEFAULT_CONTENT_TYPES[bodyType] : undefined
  if (!hasContentType && defaultType) setOwn(headers, 'Content-Type', defaultType)

  const wire: WireRequest = { method, url, headers }
  const bodyless = method === 'GET' || method === 'HEAD' || bodyType === 'none' || body === ''
  if (!bodyless) {
    if (bodyType === 'form-data') wire.body = formDataOf(formFields(body))
    else if (bodyType === 'x-www-form-urlencoded') wire.body = urlencodedBody(body)
    else wire.body = body
  }
  if (typeof request.timeout === 'number' && request.timeout > 0) wire.timeout = request.timeout
  return wire
}
