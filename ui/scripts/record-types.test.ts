// @vitest-environment node
import { readFileSync } from 'node:fs'
import { OUTPUT, SOURCES, renderRecords } from './record-types.mjs'

const read = (path: string) => readFileSync(path, 'utf8')

test('records.ts is what the back end record description gives (npm run records writes it)', () => {
  expect(read(OUTPUT)).toBe(renderRecords({ tables: read(SOURCES.tables), args: read(SOURCES.args) }))
})

// A small description with one table and one argument record.
const TABLES = `
#define TAVELIN_REQUEST_COLUMNS(X)          \\
  X(id, "id", Text, "")                     \\
  X(collection_id, "collectionId", TextOrNull, "") \\
  X(method, "method", Text, "'GET'")        \\
  X(sort_order, "sortOrder", Integer, "0")  \\
  X(is_shared, "isShared", Flag, "1")
inline constexpr Column kRequestColumns[] = {
    TAVELIN_REQUEST_COLUMNS(TAVELIN_DB_SYNCED_COLUMN) kDeletedAt};
inline constexpr Table kRequests{"requests", "request", detail::kRequestColumns};
`
const ARGS = `
#define TAVELIN_ADD_THING_FIELDS(X) X(collection_id, Optional) X(method, Required)
#define TAVELIN_UPDATE_THING_FIELDS(X) X(collection_id, Optional) X(is_shared, Optional)
struct AddThingData {
  TAVELIN_ARGUMENT_RECORD("AddThingData", kRequests, TAVELIN_ADD_THING_FIELDS)
};
struct UpdateThingData {
  TAVELIN_ARGUMENT_RECORD("UpdateThingData", kRequests, TAVELIN_UPDATE_THING_FIELDS)
};
`

test('a column list gives the record, its argument records and its new-record defaults', () => {
  const text = renderRecords({ tables: TABLES, args: ARGS })
  expect(text).toContain(
    'export interface SavedRequest {\n  id: string\n  collectionId: string | null\n  method: string\n  sortOrder: number\n  isShared: boolean\n}\n',
  )
  // A null given to a record that makes a row is stored; an update reads it as not given.
  expect(text).toContain('export interface AddThingData {\n  collectionId?: string | null\n  method: string\n}\n')
  expect(text).toContain('export interface UpdateThingData {\n  collectionId?: string\n  isShared?: boolean\n}\n')
  expect(text).toContain(
    "    id: '',\n    collectionId: null,\n    method: 'GET',\n    sortOrder: 0,\n    isShared: true,\n    ...over,\n",
  )
})

test.each([
  ['an entry it cannot read', TABLES.replace('X(method, "method", Text, "\'GET\'")', 'X(method, "method", Text)'), ARGS, /cannot read the entry/],
  ['a type it does not know', TABLES.replace('Integer, "0"', 'Real, "0"'), ARGS, /unknown type Real/],
  ['a default with no page form', TABLES.replace(`"'GET'"`, `"'G''ET'"`), ARGS, /default 'G''ET' has no page form/],
  ['a list the page has no name for', TABLES.replaceAll('TAVELIN_REQUEST_COLUMNS', 'TAVELIN_THING_COLUMNS'), ARGS, /no name for this record/],
  ['an argument field that is no column', TABLES, ARGS.replace('X(is_shared, Optional)', 'X(is_public, Optional)'), /is_public is no column of kRequests/],
])('the description with %s stops the run', (_, tables, args, message) => {
  expect(() => renderRecords({ tables, args })).toThrow(message)
})
