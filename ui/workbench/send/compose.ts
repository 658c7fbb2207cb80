// How one send puts its request together: the default headers, what the
// collection chain passes down, the request's own rows and what its
// pre-request script set.
import type { AuthConfig, KeyValueRow } from '../../shell/data/types'
import { inheritsAuth, toAuth } from '../../shell/lib/auth'
import { isActiveRow, isScriptVariable, toRows } from '../../shell/lib/rows'
import { setOwn } from '../../shell/lib/text'

/** Sent unless a row of the same name (any case) is. */
export const DEFAULT_HEADERS: ReadonlyArray<readonly [string, string]> = [
  ['User-Agent', 'Tavelin/0.1.0'],
  ['Accept', '*/*'],
  ['Accept-Encoding', 'gzip, deflate, br'],
  ['Connection', 'keep-alive'],
]

/** The variables a script may read: rows not disabled, a later row winning. */
export function scriptVariables(rows: readonly KeyValueRow[]): Record<string, string> {
  const out: Record<string, string> = {}
  for (const row of toRows(rows)) if (isScriptVariable(row)) setOwn(out, row.key, row.value)
  return out
}

/** A script's record as enabled rows, in the record's order. */
export function recordRows(record: Record<string, string> | undefined): KeyValueRow[] {
  if (!record) return []
  return Object.entries(record).map(([key, value]) => ({ key, value, enabled: true }))
}

/**
 * The header rows of a send: the defaults not overridden, then the inherited
 * rows the request does not set itself (names compared ignoring case), then
 * the request's rows and the script's. Rows of one exact name that come
 * later win when the wire request is built.
 */
export function mergeHeaderRows(
  requestRows: readonly KeyValueRow[],
  scriptRows: readonly KeyValueRow[],
  inheritedRows: readonly KeyValueRow[],
): KeyValueRow[] {
  const own = [...toRows(requestRows), ...scriptRows]
  const inherited = toRows(inheritedRows)
  const ownNames = new Set(own.filter(isActiveRow).map((r) => r.key.toLowerCase()))
  const takenNames = new Set([...ownNames, ...inherited.filter(isActiveRow).map((r) => r.key.toLowerCase())])
  const defaults = DEFAULT_HEADERS.filter(([name]) => !takenNames.has(name.toLowerCase())).map(
    ([key, value]): KeyValueRow => ({ key, value, enabled: true }),
  )
  if (inherited.length === 0) return [...defaults, ...own]
  return [...defaults, ...inherited.filter((r) => !ownNames.has(r.key.toLowerCase())), ...own]
}

/**
 * The request's authentication unless it leaves the choice to its
 * collections ("none", or no type: the stored default of a request nobody
 * set one for); then the inherited one.
 */
export function chooseAuth(own: unknown, inherited: AuthConfig | null | undefined): AuthConfig {
  const auth = toAuth(own)
  if (!inheritsAuth(auth)) return auth
  return inherited ? toAuth(inherited) : auth
}

/** The variables of this send: those in scope, then the script's, which win. */
export function sendVariables(scope: readonly KeyValueRow[], scriptSet: Record<string, string> | undefined): KeyValueRow[] {
  return [...toRows(scope), ...recordRows(scriptSet)]
}
