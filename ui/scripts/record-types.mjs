// Writes shell/data/records.ts, the page's side of the back end's one record
// description: the records as the store answers them, the argument records of
// its commands and each record as a new row starts. It reads the column lists
// of src/db/record_tables.h (column, JSON key, type, SQL default) and the
// argument lists of src/store/arg_records.h (column, presence), the same
// macros the native build expands, so neither side can hold a field of its own.
//
// Usage: node scripts/record-types.mjs [--check]
//   without --check  writes the file when it differs
//   --check          writes nothing; fails when the file is not what the
//                    description gives (the build and the tests run this)
import { readFileSync, writeFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

const UI_DIR = join(dirname(fileURLToPath(import.meta.url)), '..')
export const SOURCES = {
  tables: join(UI_DIR, '..', 'src', 'db', 'record_tables.h'),
  args: join(UI_DIR, '..', 'src', 'store', 'arg_records.h'),
}
export const OUTPUT = join(UI_DIR, 'shell', 'data', 'records.ts')

// The page's name for each column list (TAVELIN_<list>_COLUMNS), in the
// order the file gives them. A list the page has no name for stops the run.
const RECORD_NAMES = {
  WORKSPACE: 'Workspace',
  COLLECTION: 'Collection',
  REQUEST: 'SavedRequest',
  ENVIRONMENT: 'Environment',
  HISTORY: 'HistoryEntry',
  RESPONSE_SCHEMA: 'ResponseSchema',
  ERROR_TEMPLATE: 'ErrorTemplate',
}

// The name of the function that gives a new record of each kind.
const EMPTY_NAMES = {
  WORKSPACE: 'emptyWorkspaceRecord',
  COLLECTION: 'emptyCollectionRecord',
  REQUEST: 'emptyRequestRecord',
  ENVIRONMENT: 'emptyEnvironmentRecord',
  HISTORY: 'emptyHistoryRecord',
  RESPONSE_SCHEMA: 'emptyResponseSchemaRecord',
  ERROR_TEMPLATE: 'emptyErrorTemplateRecord',
}

const TS_TYPES = {
  Text: 'string',
  TextOrNull: 'string | null',
  Integer: 'number',
  IntegerOrNull: 'number | null',
  Flag: 'boolean',
}

const EMPTY_VALUES = { Text: "''", TextOrNull: 'null', Integer: '0', IntegerOrNull: 'null', Flag: 'false' }

function fail(where, message) {
  throw new Error(`${where}: ${message}`)
}

// The bodies of `#define <prefix><NAME><suffix>(X)` macros with their
// continuation lines, by NAME, in file order. Comments are dropped first.
function macros(text, prefix, suffix) {
  const plain = text.replace(/\/\*[\s\S]*?\*\//g, '').replace(/\/\/[^\n]*/g, '')
  const found = new Map()
  const head = new RegExp(`^#define ${prefix}(\\w+?)${suffix}\\(X\\)(.*)$`)
  const lines = plain.split('\n')
  for (let i = 0; i < lines.length; i++) {
    const m = head.exec(lines[i])
    if (!m) continue
    let body = m[2]
    while (body.trimEnd().endsWith('\\')) body = body.trimEnd().slice(0, -1) + ' ' + (lines[++i] ?? '')
    found.set(m[1], body)
  }
  return found
}

// The X(...) entries of a macro body, each read by `entry`; any other text stops the run.
function entries(where, body, entry) {
  const out = []
  const rest = body.replace(/X\(([^()]*)\)/g, (_, args) => {
    const read = entry.exec(args.trim())
    if (!read) fail(where, `cannot read the entry X(${args})`)
    out.push(read.slice(1))
    return ''
  })
  if (rest.trim() !== '') fail(where, `unexpected text "${rest.trim()}"`)
  return out
}

function tsDefault(where, column) {
  const sql = column.defaultSql
  if (sql === '') return EMPTY_VALUES[column.type]
  if (column.type === 'Text' && /^'[^'\\]*'$/.test(sql)) return sql
  if (column.type === 'Integer' && /^-?[0-9]+$/.test(sql)) return sql
  if (column.type === 'Flag' && (sql === '0' || sql === '1')) return sql === '1' ? 'true' : 'false'
  return fail(where, `column ${column.name}: the default ${sql} has no page form`)
}

/** The column lists of record_tables.h: [{ list, tableConstant, columns }]. */
export function readTables(text) {
  const lists = macros(text, 'TAVELIN_', '_COLUMNS')
  if (lists.size === 0) fail('record_tables.h', 'no column list found')
  // kRequests -> detail::kRequestColumns -> TAVELIN_REQUEST_COLUMNS
  const arrayOfList = new Map()
  for (const m of text.matchAll(/inline constexpr Column (k\w+)\[\] = \{\s*TAVELIN_(\w+?)_COLUMNS\(/g)) {
    arrayOfList.set(m[2], m[1])
  }
  const tableOfArray = new Map()
  for (const m of text.matchAll(/inline constexpr Table (k\w+)\{[^}]*detail::(k\w+)\}/g)) tableOfArray.set(m[2], m[1])
  const out = []
  for (const [list, body] of lists) {
    const where = `record_tables.h TAVELIN_${list}_COLUMNS`
    if (!(list in RECORD_NAMES)) fail(where, 'the page has no name for this record (scripts/record-types.mjs)')
    const columns = entries(where, body, /^(\w+),\s*"(\w+)",\s*(\w+),\s*"((?:[^"\\]|\\.)*)"$/).map(
      ([name, json, type, defaultSql]) => {
        if (!(type in TS_TYPES)) fail(where, `column ${name}: unknown type ${type}`)
        return { name, json, type, defaultSql }
      },
    )
    const tableConstant = tableOfArray.get(arrayOfList.get(list))
    if (!tableConstant) fail(where, 'no table is made of this list')
    out.push({ list, tableConstant, columns })
  }
  return out
}

/** The argument records of arg_records.h: [{ name, tableConstant, fields: [{ column, presence }] }]. */
export function readArguments(text) {
  const lists = macros(text, 'TAVELIN_', '_FIELDS')
  const out = []
  for (const m of text.matchAll(/^\s*TAVELIN_ARGUMENT_RECORD\("(\w+)",\s*(k\w+),\s*TAVELIN_(\w+?)_FIELDS\)/gm)) {
    const [, name, tableConstant, list] = m
    const where = `arg_records.h ${name}`
    const body = lists.get(list)
    if (body === undefined) fail(where, `no list TAVELIN_${list}_FIELDS`)
    const fields = entries(where, body, /^(\w+),\s*(Required|Optional)$/).map(([column, presence]) => ({
      column,
      presence,
    }))
    out.push({ name, tableConstant, fields })
  }
  if (out.length === 0) fail('arg_records.h', 'no argument record found')
  return out
}

function argumentMember(where, record, field, column) {
  if (!column) fail(where, `${field.column} is no column of ${record.tableConstant}`)
  const optional = field.presence === 'Optional'
  let type = TS_TYPES[column.type].replace(' | null', '')
  // Where a null is stored as given (a record that makes a row), the type
  // offers it; an update reads a null as "not given" and leaves the column.
  if (optional && TS_TYPES[column.type].endsWith(' | null') && !record.name.startsWith('Update')) type += ' | null'
  return `  ${column.json}${optional ? '?' : ''}: ${type}`
}

/** The text of shell/data/records.ts for the two header texts. */
export function renderRecords({ tables, args }) {
  const records = readTables(tables)
  const byConstant = new Map(records.map((r) => [r.tableConstant, r]))
  const out = [
    '// Written by scripts/record-types.mjs from the back end\'s record description',
    '// (src/db/record_tables.h and src/store/arg_records.h): do not edit it here.',
    '// After a change there `npm run records` writes it again; the build and the',
    '// tests fail while it is out of date.',
    '//',
    '// Fields that hold headers, params, variables and authentication are JSON',
    '// text; the data client passes them through unread. A new record starts',
    '// with every column at its default, the columns without one empty (text',
    "// '', numbers 0, flags false, nullable columns null); `over` replaces any",
    '// of them.',
    '',
  ]
  for (const r of records) {
    out.push(`export interface ${RECORD_NAMES[r.list]} {`)
    for (const c of r.columns) out.push(`  ${c.json}: ${TS_TYPES[c.type]}`)
    out.push('}', '')
  }
  for (const a of readArguments(args)) {
    const where = `arg_records.h ${a.name}`
    const table = byConstant.get(a.tableConstant)
    if (!table) fail(where, `${a.tableConstant} is no table of record_tables.h`)
    out.push(`export interface ${a.name} {`)
    for (const f of a.fields) out.push(argumentMember(where, a, f, table.columns.find((c) => c.name === f.column)))
    out.push('}', '')
  }
  for (const r of records) {
    const type = RECORD_NAMES[r.list]
    out.push(`export function ${EMPTY_NAMES[r.list]}(over: Partial<${type}> = {}): ${type} {`, '  return {')
    for (const c of r.columns) out.push(`    ${c.json}: ${tsDefault(`record_tables.h TAVELIN_${r.list}_COLUMNS`, c)},`)
    out.push('    ...over,', '  }', '}', '')
  }
  return out.join('\n')
}

function main() {
  const check = process.argv.includes('--check')
  const want = renderRecords({ tables: readFileSync(SOURCES.tables, 'utf8'), args: readFileSync(SOURCES.args, 'utf8') })
  let have = ''
  try {
    have = readFileSync(OUTPUT, 'utf8')
  } catch {
    // Missing: written below, or reported as out of date.
  }
  if (have === want) return
  if (check) {
    console.error('shell/data/records.ts is not what the record description gives: run `npm run records` in ui/')
    process.exit(1)
  }
  writeFileSync(OUTPUT, want)
  console.log('wrote shell/data/records.ts')
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  try {
    main()
  } catch (e) {
    console.error(`record-types: ${e instanceof Error ? e.message : String(e)}`)
    process.exit(1)
  }
}
