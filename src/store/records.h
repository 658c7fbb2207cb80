// The seven records the store commands answer with, how each is read from
// a row, written to a table and written as JSON.
//
// The records' members follow from the column lists of db/record_tables.h:
// a member per record column, named as the column, in the column's order,
// starting from the column's SQL default. Text is std::string (or
// std::optional for a column that holds NULL), integers int64_t, flags
// bool. Each record also carries its table (`kTable`) and `visit`, which
// hands every member with its column to a callback, in order; everything
// below is written once over `visit`.
//
// JSON form: one object with every key present, in column order, a missing
// optional value written as null, flags as booleans. Text is written as
// stored; bytes that are not valid UTF-8 come out as U+FFFD, so writing
// never fails.
//
// Reading: `read_row` fills a record from the current row of a SELECT whose
// columns are exactly the record's columns in order (`select_columns`).
// Text columns are taken as their stored bytes, integer columns must hold
// integers, and a value of another type (or NULL in a column that has no
// null) is an error naming the column. `out` may be reused from row to
// row: its strings keep their capacity.
//
// Plain data; no threading concerns.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/record_tables.h"
#include "db/statement.h"
#include "base/json_writer.h"
#include "base/result.h"

struct sqlite3;

namespace tavelin::store {

namespace tables = db::tables;
using tables::ColumnType;

// The C++ type of a record member for a column type.
template <ColumnType> struct MemberType;
template <> struct MemberType<ColumnType::kText> { using type = std::string; };
template <> struct MemberType<ColumnType::kTextOrNull> { using type = std::optional<std::string>; };
template <> struct MemberType<ColumnType::kInteger> { using type = int64_t; };
template <> struct MemberType<ColumnType::kIntegerOrNull> { using type = std::optional<int64_t>; };
template <> struct MemberType<ColumnType::kFlag> { using type = bool; };

// The value a member starts from: the column's SQL default ("'[]'" is the
// text [], "0" the number 0), or empty, zero, false or none without one.
template <class T>
T initial_value(std::string_view default_sql) {
  if constexpr (std::same_as<T, std::string>) {
    if (default_sql.size() >= 2 && default_sql.front() == '\'') return T(default_sql.substr(1, default_sql.size() - 2));
    return T();
  } else if constexpr (std::same_as<T, int64_t> || std::same_as<T, bool>) {
    int64_t n = 0;
    for (char ch : default_sql) n = n * 10 + (ch - '0');
    return static_cast<T>(n);
  } else {
    return T();
  }
}

#define TAVELIN_RECORD_MEMBER(column, json, column_type, dflt)         \
  typename MemberType<ColumnType::k##column_type>::type column =       \
      initial_value<typename MemberType<ColumnType::k##column_type>::type>(dflt);

#define TAVELIN_RECORD_VISIT(column, json, column_type, dflt) f(columns[i++], self.column);

// The members and the binding of a record to its table.
#define TAVELIN_RECORD(table, COLUMNS)                                  \
  COLUMNS(TAVELIN_RECORD_MEMBER)                                        \
  static constexpr const tables::Table& kTable = tables::table;         \
  template <class Self, class F>                                        \
  static void visit(Self& self, F&& f) {                                \
    const auto columns = kTable.record_columns();                       \
    size_t i = 0;                                                       \
    COLUMNS(TAVELIN_RECORD_VISIT)                                       \
  }

struct Workspace {
  TAVELIN_RECORD(kWorkspaces, TAVELIN_WORKSPACE_COLUMNS)
};

struct Collection {
  TAVELIN_RECORD(kCollections, TAVELIN_COLLECTION_COLUMNS)
};

struct SavedRequest {
  TAVELIN_RECORD(kRequests, TAVELIN_REQUEST_COLUMNS)
};

struct Environment {
  TAVELIN_RECORD(kEnvironments, TAVELIN_ENVIRONMENT_COLUMNS)
};

struct HistoryEntry {
  TAVELIN_RECORD(kHistory, TAVELIN_HISTORY_COLUMNS)
};

struct ErrorTemplate {
  TAVELIN_RECORD(kErrorTemplates, TAVELIN_ERROR_TEMPLATE_COLUMNS)
};

struct ResponseSchema {
  TAVELIN_RECORD(kResponseSchemas, TAVELIN_RESPONSE_SCHEMA_COLUMNS)
};

#undef TAVELIN_RECORD
#undef TAVELIN_RECORD_VISIT
#undef TAVELIN_RECORD_MEMBER

template <class R>
concept StoreRecord = requires(R& r) {
  { R::kTable } -> std::convertible_to<const tables::Table&>;
};

// Reads the columns of one row in order; the first unreadable column stops
// the row and is reported by status().
class RowCursor {
 public:
  explicit RowCursor(const db::Statement& row) : row_(row) {}

  void read(std::string& out);
  void read(std::optional<std::string>& out);
  void read(int64_t& out);
  void read(std::optional<int64_t>& out);
  void read(bool& out);  // not 0

  Status status() &&;

 private:
  int next() { return index_++; }
  bool failed() const { return !error_.empty(); }
  void fail(int i, int type, const char* wanted);

  const db::Statement& row_;
  int index_ = 0;
  std::string error_;
};

template <StoreRecord R>
Status read_row(const db::Statement& row, R& out) {
  RowCursor cursor(row);
  R::visit(out, [&](const tables::Column&, auto& member) { cursor.read(member); });
  return std::move(cursor).status();
}

// One member as a JSON value under `key`.
inline void write_member(JsonWriter& w, std::string_view key, const std::string& v) { w.field(key, v); }
inline void write_member(JsonWriter& w, std::string_view key, const std::optional<std::string>& v) { w.field(key, v); }
inline void write_member(JsonWriter& w, std::string_view key, int64_t v) { w.field(key, v); }
inline void write_member(JsonWriter& w, std::string_view key, bool v) { w.field_bool(key, v); }

template <StoreRecord R>
void write_json(JsonWriter& w, const R& r) {
  w.begin_object();
  R::visit(r, [&](const tables::Column& column, const auto& member) { write_member(w, column.json, member); });
  w.end_object();
}

// One member as the value of parameter `index`. Text is bound without a
// copy (see Statement::bind_text).
inline void bind_member(db::Statement& s, int index, const std::string& v) { s.bind_text(index, v); }
inline void bind_member(db::Statement& s, int index, const std::optional<std::string>& v) {
  s.bind_text_or_null(index, v);
}
inline void bind_member(db::Statement& s, int index, int64_t v) { s.bind_int(index, v); }
inline void bind_member(db::Statement& s, int index, bool v) { s.bind_int(index, v ? 1 : 0); }

// "SELECT <record columns> FROM <table> " (with the trailing blank, ready
// for a WHERE clause).
std::string select_sql(const tables::Table& table);
// "INSERT INTO <table> (<record columns>) VALUES (?1, ..., ?n)".
std::string insert_sql(const tables::Table& table);

template <StoreRecord R>
const std::string& select_columns() {
  static const std::string sql = select_sql(R::kTable);
  return sql;
}

// The INSERT statement of R's table, prepared once for many rows.
template <StoreRecord R>
Result<db::Statement> prepare_insert(sqlite3* conn) {
  static const std::string sql = insert_sql(R::kTable);
  return db::Statement::prepare(conn, sql);
}

// Inserts `r` with `stmt` (from prepare_insert<R>): every record column from
// the record, the other columns from their defaults. Preparing the
// statement costs about as much as the insert itself, so a batch of many
// rows prepares it once. The bound texts are `r`'s own: the next insert
// binds them all again.
template <StoreRecord R>
Status insert_record(db::Statement& stmt, const R& r) {
  stmt.reset();
  int index = 1;
  R::visit(r, [&](const tables::Column&, const auto& member) { bind_member(stmt, index++, member); });
  return stmt.run();
}

// Inserts `r` as a new row of its table, as above, with a statement of its own.
template <StoreRecord R>
Status insert_record(sqlite3* conn, const R& r) {
  TRY_ASSIGN(db::Statement stmt, prepare_insert<R>(conn));
  return insert_record(stmt, r);
}

}  // namespace tavelin::store
