// What the store commands share: answering records and lists as JSON,
// single-record reads, the next sort order and partial updates.
//
// Everything here runs on a connection the calling command has locked
// (Database::Lock) and never locks by itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "store/arg_records.h"
#include "store/records.h"
#include "db/statement.h"
#include "base/json_writer.h"
#include "base/result.h"

struct sqlite3;

namespace tavelin::store {

using Json = std::string;  // JSON text of a command's answer

// The answer of a command without a result.
inline Json null_json() { return "null"; }

// Text a single-record read fails with when the row is not there.
inline constexpr std::string_view kNoRows = "Query returned no rows";

template <class Record>
Json record_json(const Record& r) {
  JsonWriter w;
  write_json(w, r);
  return std::move(w).take();
}

// Steps `stmt` to the end and answers its rows as a JSON array of records,
// in the order the database returns them. The first unreadable row fails
// the whole list.
template <class Record>
Result<Json> list_json(db::Statement& stmt) {
  // Lists are read again after every edit. Starting from the size of the
  // last answer of the same kind spares regrowing a buffer of many
  // megabytes, and touching fresh pages each time it doubles; unused
  // capacity is never touched, so over-reserving costs little.
  static std::atomic<size_t> last_size{0};
  JsonWriter w(last_size.load(std::memory_order_relaxed));
  w.begin_array();
  Record row;
  for (;;) {
    TRY_ASSIGN(bool has_row, stmt.step());
    if (!has_row) break;
    TRY(read_row(stmt, row));
    write_json(w, row);
  }
  w.end_array();
  last_size.store(w.str().size(), std::memory_order_relaxed);
  return std::move(w).take();
}

// The same answer as list_json over "SELECT <columns> ... ORDER BY ...",
// in two steps: `order` yields only the rowids of the answer, in answer
// order, and `fetch` ("SELECT <columns> FROM t WHERE rowid = ?1") reads
// each row where it lies. SQLite sorts whole result rows, so for lists of
// large rows (request bodies, history bodies of megabytes) sorting the
// keys alone is several times faster. A row gone between the steps is
// skipped.
template <class Record>
Result<Json> list_json_by_rowid(db::Statement& order, db::Statement& fetch) {
  std::vector<int64_t> rowids;
  for (;;) {
    TRY_ASSIGN(bool has_row, order.step());
    if (!has_row) break;
    rowids.push_back(order.column_int(0));
  }
  static std::atomic<size_t> last_size{0};  // as in list_json
  JsonWriter w(last_size.load(std::memory_order_relaxed));
  w.begin_array();
  Record row;
  for (const int64_t rowid : rowids) {
    fetch.reset();
    fetch.bind_int(1, rowid);
    TRY_ASSIGN(bool has_row, fetch.step());
    if (!has_row) continue;
    TRY(read_row(fetch, row));
    write_json(w, row);
  }
  w.end_array();
  last_size.store(w.str().size(), std::memory_order_relaxed);
  return std::move(w).take();
}

// The first row of `stmt` as a record; "Query returned no rows" when there
// is none.
template <class Record>
Result<Record> read_one(db::Statement& stmt) {
  TRY_ASSIGN(bool has_row, stmt.step());
  if (!has_row) return err(std::string(kNoRows));
  Record r;
  TRY(read_row(stmt, r));
  return r;
}

// Runs `sql`, a "SELECT COALESCE(MAX(sort_order), -1) ... WHERE <scope> =
// ?1 ..." query, with `scope_id`, and returns the answer plus one. The sum
// stops at the largest 64-bit value instead of overflowing. Any failure of
// the query gives 0: a new row then simply sorts first.
int64_t next_sort_order(sqlite3* conn, std::string_view sql, std::string_view scope_id);

// Sets `sort_order` (and marks the row pending) of each item's row of
// `table`, one of our own table names, in one transaction: the first
// failing item rolls back every earlier one and its error is returned.
// `updated_at` is left as it is.
Status reorder_rows(sqlite3* conn, std::string_view table, const std::vector<ReorderItem>& items);

// Marks the row `id` of `table`, one of our own table names, deleted at
// `now` and pending. An id that names nothing changes nothing and succeeds.
Status soft_delete(sqlite3* conn, std::string_view table, std::string_view id, int64_t now);

// The SET list of a partial update, built from the members that were
// given. Values are referenced, not copied: they must outlive run().
class PartialUpdate {
 public:
  // Adds "`column` = ?n" with the value when it is given.
  void set(std::string_view column, const std::optional<std::string>& value);
  void set(std::string_view column, const std::optional<int64_t>& value);
  void set(std::string_view column, const std::optional<bool>& value);  // bound as 1 or 0

  // Adds every field of the argument record `data` that was given, under
  // its column's name, in the record's order.
  template <class Data>
  void set_given(const Data& data) {
    Data::visit(data, [&](const db::tables::Column& column, const auto& value) { set(column.name, value); });
  }

  bool empty() const { return values_.empty(); }

  // When at least one member was given, runs "UPDATE `table` SET <items>,
  // updated_at = ?n, sync_status = 'pending' WHERE id = ?n+1 AND deleted_at
  // IS NULL" with the values, `now` and `id`. With no member given nothing
  // runs and nothing is marked.
  Status run(sqlite3* conn, std::string_view table, std::string_view id, int64_t now);

  // The statement run() would run, for tests and diagnostics.
  std::string sql(std::string_view table) const;

 private:
  void add(std::string_view column);

  std::string items_;
  std::vector<std::variant<std::string_view, int64_t>> values_;
};

}  // namespace tavelin::store
