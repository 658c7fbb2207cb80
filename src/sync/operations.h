// SyncOperation, the unit of synchronisation, and the two halves of a
// push: collecting the pending rows as operations, and marking rows synced
// once the server has taken them.
//
// A row is 'pending' from its creation and after every local change; it is
// collected as one operation ("update" with the row as data, or "delete"
// for a soft-deleted row) and becomes 'synced' again when the operation
// comes back through mark_as_synced and the row still holds exactly what
// was pushed.
//
// Threading: collect_pending_operations locks the Database for its whole
// run, mark_as_synced for each chunk of 500 operations. The row helpers
// work on a connection the caller has locked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "db/statement.h"
#include "base/args.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/result.h"
#include "sync/sync_tables.h"

struct sqlite3;

namespace tavelin::sync {

using Json = args::Json;  // keys kept in ascending byte order

struct SyncOperation {
  std::string entity_type;  // "workspace", "collection", ... (not checked on reading)
  std::string entity_id;
  std::string action;  // "create", "update" or "delete" (not checked on reading)
  Json data;           // the row's content; null when the operation carries none
  std::string timestamp;
  std::string client_id;  // "" when the operation names none
};

// Reads one operation (object or array form) by the argument-record rules:
// `data` may be absent or null, `clientId` may be absent but not null, the
// array form needs five to six elements. The error is the detail text
// ("missing field `entityId`", "invalid length 4, expected struct
// SyncOperation with 6 elements", ...).
Result<SyncOperation> read_sync_operation(const Json& v);
// A JSON array of operations; the first bad element decides the error.
Result<std::vector<SyncOperation>> read_sync_operations(const Json& v);

// Writes the operation with its six keys in order (data null when none).
void write_json(JsonWriter& w, const SyncOperation& op);
// The JSON text of a list of operations.
std::string operations_json(const std::vector<SyncOperation>& ops);

// RFC 3339 text of a millisecond time in UTC with the offset +00:00: three
// fraction digits when the milliseconds are not zero, none otherwise
// ("2024-06-10T06:13:20.123+00:00", "1970-01-01T00:00:00+00:00"). Years
// outside -262144..262143 are written as the plain decimal milliseconds.
std::string format_timestamp(int64_t ms);

// The millisecond time of an operation's timestamp text: RFC 3339 with
// "Z" or a numeric offset and any number of fraction digits (beyond the
// third ignored), or plain decimal milliseconds. Nothing for any other
// text.
std::optional<int64_t> parse_timestamp(std::string_view text);

// The four columns whose text is JSON written by the interface (headers,
// auth, params, variables): operation data carries them parsed.
bool is_json_column(std::string_view column);

// A column name as a key of operation data: underscores removed, the
// character after a run of them upper-cased ("workspace_id" ->
// "workspaceId"; a trailing underscore disappears).
std::string camel_case_key(std::string_view column);

// The deepest JSON column text that travels as JSON: the argument limit
// less the levels an operation adds around it (the arguments, their
// operation list, the operation, its data), so that the device that pulls
// it can read it. Deeper text travels as a string, like text that is not
// JSON.
inline constexpr int kMaxColumnNesting = json_reader::kMaxNesting - 4;

// Reads rows of the synchronised tables as operation data, keeping one
// prepared statement per table. Use on one locked connection only.
class RowReader {
 public:
  explicit RowReader(sqlite3* conn) : conn_(conn) {}

  // The row `id` of `table` as a JSON object: every column except
  // version, remote_id and sync_status, keyed by camel_case_key. Text is a
  // string, except that headers, auth, params and variables whose text
  // starts with "{" or "[" and parses within kMaxColumnNesting levels are
  // taken as parsed JSON; integers
  // are numbers (flags stay 0 or 1); NULL, floating and blob values are
  // null. Text that is not valid UTF-8 has U+FFFD in place of each bad
  // sequence. Nothing when the row does not exist or cannot be read.
  std::optional<Json> fetch(const SyncTable& table, std::string_view id);

 private:
  sqlite3* conn_;
  std::vector<std::pair<const SyncTable*, db::Statement>> statements_;
};

// One-off form of RowReader::fetch.
std::optional<Json> fetch_row_as_json(sqlite3* conn, const SyncTable& table, std::string_view id);

// Every pending row of the six tables as an operation, as the JSON text
// of an array: table by table in the order of sync_tables(), rows in each
// table's natural order. The device id (made when missing) is each
// operation's clientId; the row's updated_at is its timestamp; a
// soft-deleted row is a "delete" without data, any other an "update" with
// the row as RowReader::fetch gives it. Rows that have an open conflict
// are left out until the conflict is resolved: pushing them would send a
// version the user has not chosen yet. Unreadable tables and rows are
// skipped.
// With `ends`, the offset just past each operation's text is added to it:
// operation i runs from ends[i-1] + 1 (1 for the first; a comma stands
// between two) to ends[i].
// With `rows`, what marking needs of each operation is added to it (see
// PushedRow).
struct PushedRow;
std::string pending_operations_json(db::Database& db, std::vector<size_t>* ends = nullptr,
                                    std::vector<PushedRow>* rows = nullptr);

// What marking needs of a pushed operation, kept while its push is under
// way: its row, whether it was a delete, the time of the change it
// carried, and a digest of its content columns as they were read.
struct PushedRow {
  const SyncTable* table;
  std::string id;
  bool deleted;
  int64_t changed;
  uint64_t digest;
};

// mark_as_synced for pushed rows kept as PushedRow: a row is marked
// 'synced' (version raised, remote_id the pushed version) only while it
// is still deleted or live as pushed, with the same time of change and the
// same data. Answers how many rows were marked.
size_t mark_pushed_rows(db::Database& db, const std::vector<PushedRow>& rows);

// The same operations as records.
std::vector<SyncOperation> collect_pending_operations(db::Database& db);

// Marks the row of each operation 'synced' and raises its version by one,
// but only while the row still matches what was pushed: for "delete" the
// row is still deleted, otherwise it is live and its content equals the
// operation's data. A row changed while the push was under way stays
// 'pending' and goes out with the next push. Unknown kinds, missing rows
// and failed writes are skipped.
void mark_as_synced(db::Database& db, const std::vector<SyncOperation>& ops);

}  // namespace tavelin::sync
