// The eight fields of a saved request that the editor changes, written down
// once: how each is read from its stored text, written back, and what an
// editor shows before any request is loaded. Everything that names the
// editable fields (the send flow, the auto-save, the editor, the sidebar's
// tree) follows from this table; a new editable column is one entry here
// beside its control in the editor.
import type { AuthConfig, KeyValueRow, SavedRequest, UpdateRequestData } from '../data/types'
import { noAuth, parseAuth } from './auth'
import { parseRows } from './rows'

interface Field<T> {
  /** The edited form of the stored value. */
  read(stored: string | null | undefined): T
  /** The stored form of an edited value. */
  write(value: T): string
  /** What the editor holds before a request is loaded. */
  blank(): T
}

const text = (blank: string): Field<string> => ({ read: (s) => s ?? '', write: (v) => v, blank: () => blank })
const rows: Field<KeyValueRow[]> = { read: parseRows, write: (v) => JSON.stringify(v), blank: () => [] }
const auth: Field<AuthConfig> = { read: parseAuth, write: (v) => JSON.stringify(v), blank: noAuth }

/** The editable fields in the record's order. */
export const EDITABLE_FIELDS = {
  method: text('GET'),
  url: text(''),
  headers: rows,
  params: rows,
  body: text(''),
  bodyType: text('none'),
  auth,
  preScript: text(''),
} satisfies Partial<Record<keyof SavedRequest, unknown>>

export type EditableKey = keyof typeof EDITABLE_FIELDS
type ValueOf<F> = F extends Field<infer T> ? T : never
/** A request's editable fields, lists and authentication parsed. */
export type EditableFields = { [K in EditableKey]: ValueOf<(typeof EDITABLE_FIELDS)[K]> }
/** What a request sends: the editable fields without its script. */
export type RequestFields = Omit<EditableFields, 'preScript'>

export const EDITABLE_KEYS = Object.keys(EDITABLE_FIELDS) as EditableKey[]

function each<T>(make: (key: EditableKey) => unknown): T {
  const out: Record<string, unknown> = {}
  for (const key of EDITABLE_KEYS) out[key] = make(key)
  return out as T
}

const field = <K extends EditableKey>(key: K) => EDITABLE_FIELDS[key] as unknown as Field<EditableFields[K]>

/** The fields an editor holds before a request is loaded. */
export function blankFields(): EditableFields {
  return each((key) => field(key).blank())
}

/** The editable fields of `r` in their edited form, read as parseRows and parseAuth read them. */
export function editableFields(r: SavedRequest): EditableFields {
  return each((key) => field(key).read(r[key]))
}

/** Only the editable fields of `from` (which may carry more). */
export function pickFields(from: EditableFields): EditableFields {
  return each((key) => from[key])
}

/** The stored form of every editable field, as a request's update writes them. */
export function storedFields(f: EditableFields): Required<Pick<UpdateRequestData, EditableKey>> {
  return each((key) => field(key).write(f[key] as never))
}

/** The fields of `r` a request sends, in their edited form. */
export function requestFields(r: SavedRequest): RequestFields {
  const { preScript: _script, ...sent } = editableFields(r)
  return sent
}
