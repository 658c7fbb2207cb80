// The collection settings edit their rows with the request editor's table,
// variable highlighting included.
export { KeyValueTable, type KeyValueTableProps } from '../../shell/fields/KeyValueTable'
