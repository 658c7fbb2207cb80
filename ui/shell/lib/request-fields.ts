// A saved request's sending fields with its stored JSON texts parsed: the
// form the sidebar's tree and the assistant's request details share.
import type { SavedRequest } from '../data/types'
import { parseAuth } from './auth'
import type { RequestFields } from './collection-types'
import { parseRows } from './rows'

/** The fields of `r` in their edited form, read as parseRows and parseAuth read them. */
export function requestFields(r: SavedRequest): RequestFields {
  return {
    method: r.method,
    url: r.url,
    headers: parseRows(r.headers),
    params: parseRows(r.params),
    body: r.body,
    bodyType: r.bodyType,
    auth: parseAuth(r.auth),
  }
}
