// The row cursor behind every record reader, and the SQL lists built from
// the column tables. The cursor walks the columns in order, so the column
// index always matches the member being filled; the first unreadable
// column stops the row.
#include "store/records.h"

#include <sqlite3.h>

namespace tavelin::store {
namespace {

// Maps SQLite's storage type codes to the words used in a read error; every other code, which
// among these is SQLITE_NULL, reads as "null".
const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "integer";
    case SQLITE_FLOAT: return "real";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "blob";
    default: return "null";
  }
}

// Joins the record columns' names with ", " in the table's order, the same order visit hands out
// the members, so that the SELECT and INSERT lists line up with the members; columns id and name
// give "id, name".
std::string column_list(const tables::Table& table) {
  std::string out;
  for (const tables::Column& c : table.record_columns()) {
    if (!out.empty()) out.append(", ");
    out.append(c.name);
  }
  return out;
}

}  // namespace

// Builds the text that status() later returns, such as "column created_at (index 5) holds text
// where integer was expected".
void RowCursor::fail(int i, int type, const char* wanted) {
  error_ = "column " + std::string(row_.column_name(i)) + " (index " + std::to_string(i) + ") holds " +
           type_name(type) + " where " + wanted + " was expected";
}

// next() moves the index on before the failure check, so after a failure each later member is
// skipped without being read.
void RowCursor::read(std::string& out) {
  const int i = next();
  if (failed()) return;
  const int type = row_.column_type(i);
  // A blob counts as text because the bytes are taken as they are stored; a NULL here fails with
  // the type named "null".
  if (type != SQLITE_TEXT && type != SQLITE_BLOB) return fail(i, type, "text");
  out.assign(row_.column_bytes(i));
}

void RowCursor::read(std::optional<std::string>& out) {
  const int i = next();
  if (failed()) return;
  const int type = row_.column_type(i);
  if (type == SQLITE_NULL) {
    out.reset();
    return;
  }
  if (type != SQLITE_TEXT && type != SQLITE_BLOB) return fail(i, type, "text");
  // Emplacing only when the optional is empty keeps the capacity of a string left over from the
  // previous row.
  if (!out) out.emplace();
  out->assign(row_.column_bytes(i));
}

// There is no conversion: a real such as 4.5, or any text, fails rather than being truncated or
// parsed.
void RowCursor::read(int64_t& out) {
  const int i = next();
  if (failed()) return;
  const int type = row_.column_type(i);
  if (type != SQLITE_INTEGER) return fail(i, type, "integer");
  out = row_.column_int(i);
}

void RowCursor::read(std::optional<int64_t>& out) {
  const int i = next();
  if (failed()) return;
  const int type = row_.column_type(i);
  if (type == SQLITE_NULL) {
    out.reset();
    return;
  }
  if (type != SQLITE_INTEGER) return fail(i, type, "integer");
  out = row_.column_int(i);
}

// Any non-zero integer is true, so a stored 2 or 7 reads as true; after a failed read v stays 0
// and the flag becomes false, while status() carries the error.
void RowCursor::read(bool& out) {
  int64_t v = 0;
  read(v);
  out = v != 0;
}

// This is rvalue-qualified because it moves the error text out, so it is called once, after the
// last member.
Status RowCursor::status() && { return failed() ? Status(err(std::move(error_))) : Status::Ok(); }

std::string select_sql(const tables::Table& table) {
  return "SELECT " + column_list(table) + " FROM " + std::string(table.name) + " ";
}

std::string insert_sql(const tables::Table& table) {
  std::string out = "INSERT INTO ";
  out.append(table.name);
  out.append(" (");
  out.append(column_list(table));
  out.append(") VALUES (");
  // The placeholders are numbered from 1, as insert_record binds from index 1; three columns give
  // "?1, ?2, ?3".
  for (size_t i = 1; i <= table.record_columns().size(); ++i) {
    if (i > 1) out.append(", ");
    out.append("?");
    out.append(std::to_string(i));
  }
  out.append(")");
  return out;
}

}  // namespace tavelin::store
