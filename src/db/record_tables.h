// The columns of the seven store tables, written down once.
//
// Everything that names a record's columns follows from these lists: the
// store's record structs, their SELECT and INSERT lists and binds, the row
// readers, the JSON writers and the argument records (src/store), and the
// sync bookkeeping's per-table column lists and entity kinds.
//
// Each list names one table's record columns in the record's order: the
// order of its JSON form, of the SELECT that reads it and of the INSERT
// that writes it. One entry is
//
//   X(column, json, type, default)
//
//   column   the SQL column name; the store's record struct has a member of
//            the same name
//   json     the key in the record's JSON form and in sync operation data:
//            always the column name in camelCase (checked below)
//   type     Text, TextOrNull, Integer or Flag (an INTEGER column answered
//            as a boolean, true when not 0)
//   default  the column's SQL default as the schema writes it ("'[]'", "0"),
//            or "" for none; a new record starts from these values
//
// The columns that are not part of a record (deleted_at and the sync
// columns) follow each table's record columns in `Table::columns`. The
// physical order of the columns in the file is the schema's business
// (schema.cc, migrations.cc) and is not described here; a test checks that
// every table here has exactly the columns, types, nullability and defaults
// of a newly created file. Adding a column to a record is one entry here
// plus its ALTER TABLE in migrations.cc. The interface's record types and
// new-record defaults (ui/shell/data/records.ts) are written from these
// lists by ui/scripts/record-types.mjs, which reads the X(...) entries as
// they stand: one column per entry, its default a plain number or a quoted
// text without escapes.
//
// Constant data; no threading concerns.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

// ---- The record columns ------------------------------------------------

#define TAVELIN_WORKSPACE_COLUMNS(X)            \
  X(id, "id", Text, "")                         \
  X(name, "name", Text, "")                     \
  X(description, "description", TextOrNull, "") \
  X(created_at, "createdAt", Integer, "")       \
  X(updated_at, "updatedAt", Integer, "")

// parent_id: null for the top level of the workspace.
#define TAVELIN_COLLECTION_COLUMNS(X)           \
  X(id, "id", Text, "")                         \
  X(workspace_id, "workspaceId", Text, "")      \
  X(name, "name", Text, "")                     \
  X(parent_id, "parentId", TextOrNull, "")      \
  X(headers, "headers", Text, "'[]'")           \
  X(auth, "auth", Text, "'{}'")                 \
  X(variables, "variables", Text, "'[]'")       \
  X(sort_order, "sortOrder", Integer, "0")      \
  X(created_at, "createdAt", Integer, "")       \
  X(updated_at, "updatedAt", Integer, "")

// collection_id: null for a request outside every collection.
#define TAVELIN_REQUEST_COLUMNS(X)                 \
  X(id, "id", Text, "")                            \
  X(collection_id, "collectionId", TextOrNull, "") \
  X(workspace_id, "workspaceId", Text, "")         \
  X(name, "name", Text, "")                        \
  X(method, "method", Text, "'GET'")               \
  X(url, "url", Text, "''")                        \
  X(headers, "headers", Text, "'[]'")              \
  X(params, "params", Text, "'[]'")                \
  X(body, "body", Text, "''")                      \
  X(body_type, "bodyType", Text, "'none'")         \
  X(auth, "auth", Text, "'{}'")                    \
  X(pre_script, "preScript", Text, "''")           \
  X(sort_order, "sortOrder", Integer, "0")         \
  X(created_at, "createdAt", Integer, "")          \
  X(updated_at, "updatedAt", Integer, "")

#define TAVELIN_ENVIRONMENT_COLUMNS(X)      \
  X(id, "id", Text, "")                     \
  X(workspace_id, "workspaceId", Text, "")  \
  X(name, "name", Text, "")                 \
  X(variables, "variables", Text, "'[]'")   \
  X(is_active, "isActive", Flag, "0")       \
  X(created_at, "createdAt", Integer, "")   \
  X(updated_at, "updatedAt", Integer, "")

// Between id and created_at stand exactly the fields of the argument record
// AddHistoryData, in its order. request_headers is the JSON text of the
// header object sent, in its built order, response_headers that of the
// response's header object; duration is in whole milliseconds.
#define TAVELIN_HISTORY_COLUMNS(X)                      \
  X(id, "id", Text, "")                                 \
  X(request_id, "requestId", TextOrNull, "")            \
  X(workspace_id, "workspaceId", Text, "")              \
  X(method, "method", Text, "")                         \
  X(url, "url", Text, "")                               \
  X(request_headers, "requestHeaders", Text, "")        \
  X(request_body, "requestBody", TextOrNull, "")        \
  X(response_status, "responseStatus", Integer, "")     \
  X(response_headers, "responseHeaders", Text, "")      \
  X(response_body, "responseBody", TextOrNull, "")      \
  X(response_size, "responseSize", Integer, "")         \
  X(duration, "duration", Integer, "")                  \
  X(created_at, "createdAt", Integer, "")

#define TAVELIN_ERROR_TEMPLATE_COLUMNS(X)         \
  X(id, "id", Text, "")                           \
  X(workspace_id, "workspaceId", Text, "")        \
  X(name, "name", Text, "")                       \
  X(status_code, "statusCode", Integer, "")       \
  X(schema, "schema", Text, "'{}'")               \
  X(example_body, "exampleBody", Text, "''")      \
  X(description, "description", Text, "''")       \
  X(sort_order, "sortOrder", Integer, "0")        \
  X(created_at, "createdAt", Integer, "")         \
  X(updated_at, "updatedAt", Integer, "")

#define TAVELIN_RESPONSE_SCHEMA_COLUMNS(X)        \
  X(id, "id", Text, "")                           \
  X(request_id, "requestId", Text, "")            \
  X(workspace_id, "workspaceId", Text, "")        \
  X(name, "name", Text, "")                       \
  X(status_code, "statusCode", Integer, "")       \
  X(schema, "schema", Text, "'{}'")               \
  X(example_body, "exampleBody", Text, "''")      \
  X(description, "description", Text, "''")       \
  X(is_error, "isError", Flag, "0")               \
  X(sort_order, "sortOrder", Integer, "0")        \
  X(created_at, "createdAt", Integer, "")         \
  X(updated_at, "updatedAt", Integer, "")

namespace tavelin::db::tables {

enum class ColumnType {
  kText,
  kTextOrNull,
  kInteger,
  kIntegerOrNull,
  kFlag,  // INTEGER; true when not 0
};

struct Column {
  std::string_view name;         // SQL column name
  std::string_view json;         // camelCase key in JSON forms and sync data
  ColumnType type;
  std::string_view default_sql;  // SQL default as the schema writes it; empty: none
  bool in_record;                // read into the store's record and answered
  bool synced;                   // carried in sync operation data
};

// One table. Its columns are the record's first, then deleted_at (in the
// six synchronised tables), then the sync bookkeeping columns, so the
// record columns and the synced columns are each a leading part.
struct Table {
  std::string_view name;  // "requests"
  std::string_view kind;  // sync entity kind ("request"); empty: never synchronised
  std::span<const Column> columns;

  constexpr bool synchronised() const { return !kind.empty(); }

  // The record's columns, in answer order.
  constexpr std::span<const Column> record_columns() const { return columns.first(count_while(&Column::in_record)); }

  // The columns whose values go into sync operation data: every column but
  // sync_status, version and remote_id, in record order with deleted_at
  // last. Empty for a table that is not synchronised.
  constexpr std::span<const Column> synced_columns() const { return columns.first(count_while(&Column::synced)); }

  // The column named `column`, or nullptr.
  constexpr const Column* find(std::string_view column) const {
    for (const Column& c : columns) {
      if (c.name == column) return &c;
    }
    return nullptr;
  }

 private:
  constexpr size_t count_while(bool Column::*flag) const {
    size_t n = 0;
    while (n < columns.size() && columns[n].*flag) ++n;
    return n;
  }
};

namespace detail {

#define TAVELIN_DB_SYNCED_COLUMN(column, json, type, dflt) Column{#column, json, ColumnType::k##type, dflt, true, true},
#define TAVELIN_DB_LOCAL_COLUMN(column, json, type, dflt) Column{#column, json, ColumnType::k##type, dflt, true, false},

inline constexpr Column kDeletedAt{"deleted_at", "deletedAt", ColumnType::kIntegerOrNull, "", false, true};
inline constexpr Column kSyncStatus{"sync_status", "syncStatus", ColumnType::kText, "'pending'", false, false};
inline constexpr Column kVersion{"version", "version", ColumnType::kInteger, "1", false, false};
inline constexpr Column kRemoteId{"remote_id", "remoteId", ColumnType::kTextOrNull, "", false, false};

inline constexpr Column kWorkspaceColumns[] = {
    TAVELIN_WORKSPACE_COLUMNS(TAVELIN_DB_SYNCED_COLUMN) kDeletedAt, kSyncStatus, kVersion, kRemoteId};
inline constexpr Column kCollectionColumns[] = {
    TAVELIN_COLLECTION_COLUMNS(TAVELIN_DB_SYNCED_COLUMN) kDeletedAt, kSyncStatus, kVersion, kRemoteId};
inline constexpr Column kRequestColumns[] = {
    TAVELIN_REQUEST_COLUMNS(TAVELIN_DB_SYNCED_COLUMN) kDeletedAt, kSyncStatus, kVersion, kRemoteId};
inline constexpr Column kEnvironmentColumns[] = {
    TAVELIN_ENVIRONMENT_COLUMNS(TAVELIN_DB_SYNCED_COLUMN) kDeletedAt, kSyncStatus, kVersion, kRemoteId};
inline constexpr Column kResponseSchemaColumns[] = {
    TAVELIN_RESPONSE_SCHEMA_COLUMNS(TAVELIN_DB_SYNCED_COLUMN) kDeletedAt, kSyncStatus, kVersion, kRemoteId};
inline constexpr Column kErrorTemplateColumns[] = {
    TAVELIN_ERROR_TEMPLATE_COLUMNS(TAVELIN_DB_SYNCED_COLUMN) kDeletedAt, kSyncStatus, kVersion, kRemoteId};
// History rows are removed for good, never soft-deleted, and carry only two
// of the sync columns, which nothing reads.
inline constexpr Column kHistoryColumns[] = {TAVELIN_HISTORY_COLUMNS(TAVELIN_DB_LOCAL_COLUMN) kRemoteId, kVersion};

#undef TAVELIN_DB_SYNCED_COLUMN
#undef TAVELIN_DB_LOCAL_COLUMN

}  // namespace detail

inline constexpr Table kWorkspaces{"workspaces", "workspace", detail::kWorkspaceColumns};
inline constexpr Table kCollections{"collections", "collection", detail::kCollectionColumns};
inline constexpr Table kRequests{"requests", "request", detail::kRequestColumns};
inline constexpr Table kEnvironments{"environments", "environment", detail::kEnvironmentColumns};
inline constexpr Table kHistory{"request_history", "", detail::kHistoryColumns};
inline constexpr Table kResponseSchemas{"response_schemas", "response_schema", detail::kResponseSchemaColumns};
inline constexpr Table kErrorTemplates{"error_templates", "error_template", detail::kErrorTemplateColumns};

// The seven tables, in the order the schema creates them.
inline constexpr std::array<const Table*, 7> kStoreTables{&kWorkspaces, &kCollections,     &kRequests,
                                                          &kEnvironments, &kHistory, &kResponseSchemas,
                                                          &kErrorTemplates};

// The six synchronised tables in the order the sync bookkeeping visits
// them: workspaces first, error templates last.
inline constexpr std::array<const Table*, 6> kSynchronisedTables{&kWorkspaces,   &kCollections,     &kRequests,
                                                                 &kEnvironments, &kResponseSchemas, &kErrorTemplates};

// The synchronised table of an entity kind ("workspace", "collection",
// "request", "environment", "response_schema", "error_template"), or
// nullptr for any other text: the match is exact and case-sensitive.
constexpr const Table* table_for_kind(std::string_view kind) {
  for (const Table* t : kSynchronisedTables) {
    if (t->kind == kind) return t;
  }
  return nullptr;
}

// The JSON key of a column is the column name with each underscore dropped
// and the letter after it upper-cased: the rule by which sync operation
// data names its keys.
constexpr bool json_key_follows_column(const Column& c) {
  size_t j = 0;
  bool upper = false;
  for (char ch : c.name) {
    if (ch == '_') {
      upper = true;
      continue;
    }
    const char want = upper && ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    if (j >= c.json.size() || c.json[j] != want) return false;
    ++j;
    upper = false;
  }
  return j == c.json.size();
}

namespace detail {
constexpr bool well_formed(const Table& t) {
  for (size_t i = 0; i < t.columns.size(); ++i) {
    const Column& c = t.columns[i];
    if (!json_key_follows_column(c)) return false;
    if (c.synced != (t.synchronised() && c.name != "sync_status" && c.name != "version" && c.name != "remote_id")) {
      return false;
    }
    // Record columns and synced columns each form a leading part.
    if (i > 0 && c.in_record && !t.columns[i - 1].in_record) return false;
    if (i > 0 && c.synced && !t.columns[i - 1].synced) return false;
    for (size_t k = 0; k < i; ++k) {
      if (t.columns[k].name == c.name) return false;
    }
  }
  return true;
}
}  // namespace detail

static_assert([] {
  for (const Table* t : kStoreTables) {
    if (!detail::well_formed(*t)) return false;
  }
  return true;
}(), "a column list breaks the rules stated at the top of record_tables.h");

}  // namespace tavelin::db::tables
