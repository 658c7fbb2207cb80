// Statement and Transaction over sqlite3_stmt. Statements are prepared with
// sqlite3_prepare_v2 so that a failing step reports its own message through
// sqlite3_errmsg rather than a generic one.
#include "db/statement.h"

#include <sqlite3.h>

#include <utility>

namespace tavelin::db {

// A null connection yields the fixed text "out of memory" without calling SQLite; a null message
// from sqlite3_errmsg falls back to the same text.
std::string last_error(sqlite3* conn) {
  const char* message = conn ? sqlite3_errmsg(conn) : nullptr;
  return message ? message : "out of memory";
}

Status exec(sqlite3* conn, const char* sql) {
  char* message = nullptr;
  // On failure sqlite3_exec may hand back a message it allocated; it is copied into a std::string
  // before sqlite3_free releases it, and without one the connection's error is used.
  if (sqlite3_exec(conn, sql, nullptr, nullptr, &message) == SQLITE_OK) return Status::Ok();
  std::string text = message ? message : last_error(conn);
  sqlite3_free(message);
  return err(std::move(text));
}

Result<Statement> Statement::prepare(sqlite3* conn, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed explicitly, so `sql` need not be NUL-terminated and a substring view
  // works.
  if (sqlite3_prepare_v2(conn, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return err(last_error(conn));
  }
  // SQLite reports success with a null statement when the text holds nothing to run, so this case
  // is checked after the error case.
  if (!stmt) return err("not an SQL statement");  // only blanks or comments
  return Statement(conn, stmt);
}

// The moved-from statement keeps its connection but loses its statement pointer, so its destructor
// finalises nothing.
Statement::Statement(Statement&& other) noexcept
    : conn_(other.conn_), stmt_(other.stmt_), bind_error_(std::move(other.bind_error_)) {
  other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far is finalised before the other's is taken over, so it is not
    // leaked.
    sqlite3_finalize(stmt_);
    conn_ = other.conn_;
    stmt_ = std::exchange(other.stmt_, nullptr);
    bind_error_ = std::move(other.bind_error_);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// Binding with SQLITE_STATIC makes SQLite use the caller's bytes in place, which is why they must
// outlive the statement's use.
void Statement::bind_text(int index, std::string_view text) {
  // A null data pointer would bind NULL; an empty text must stay a text.
  const char* data = text.data() ? text.data() : "";
  const int rc = sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8);
  // Only the first failing bind is kept; later binds are still attempted and their errors dropped.
  if (rc != SQLITE_OK && bind_error_.empty()) bind_error_ = sqlite3_errstr(rc);
}

void Statement::bind_text_or_null(int index, const std::optional<std::string>& text) {
  if (text) {
    bind_text(index, *text);
    return;
  }
  const int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK && bind_error_.empty()) bind_error_ = sqlite3_errstr(rc);
}

void Statement::bind_int(int index, int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK && bind_error_.empty()) bind_error_ = sqlite3_errstr(rc);
}

void Statement::bind_double(int index, double value) {
  const int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK && bind_error_.empty()) bind_error_ = sqlite3_errstr(rc);
}

void Statement::bind_null(int index) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK && bind_error_.empty()) bind_error_ = sqlite3_errstr(rc);
}

Result<bool> Statement::step() {
  // A recorded bind error fails the step before SQLite runs anything; nothing here clears it, so
  // every later step returns it too.
  if (!bind_error_.empty()) return err(bind_error_);
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Errors other than ROW and DONE take the connection's current message, which describes this
  // failure because the statement was prepared with the v2 interface.
  return err(last_error(conn_));
}

Status Statement::run() {
  // Rows are stepped over and discarded, so a query still runs to completion; the first error ends
  // the loop.
  for (;;) {
    Result<bool> row = step();
    if (!row.ok()) return std::move(row).take_error();
    if (!row.value()) return Status::Ok();
  }
}

void Statement::reset() { sqlite3_reset(stmt_); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

int Statement::column_type(int index) const { return sqlite3_column_type(stmt_, index); }

std::string_view Statement::column_bytes(int index) const {
  // column_blob hands out TEXT values as stored, without conversion.
  const void* data = sqlite3_column_blob(stmt_, index);
  const int size = sqlite3_column_bytes(stmt_, index);
  // A NULL value or an empty TEXT or BLOB both come back as an empty view.
  if (!data || size <= 0) return {};
  return std::string_view(static_cast<const char*>(data), static_cast<size_t>(size));
}

int64_t Statement::column_int(int index) const { return sqlite3_column_int64(stmt_, index); }

std::string_view Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? name : "";
}

Result<Transaction> Transaction::begin(sqlite3* conn) {
  // TRY returns the BEGIN error at once, so no Transaction exists to roll back.
  TRY(exec(conn, "BEGIN"));
  return Transaction(conn);
}

Result<Transaction> Transaction::begin_immediate(sqlite3* conn) {
  TRY(exec(conn, "BEGIN IMMEDIATE"));
  return Transaction(conn);
}

Transaction::~Transaction() {
  // A transaction that was neither committed nor moved from is rolled back here; the result of
  // ROLLBACK is ignored.
  if (conn_) (void)exec(conn_, "ROLLBACK");
}

Status Transaction::commit() {
  // The connection is cleared before COMMIT, so the destructor never issues its own ROLLBACK,
  // whatever COMMIT returns.
  sqlite3* conn = std::exchange(conn_, nullptr);
  Status s = exec(conn, "COMMIT");
  // A failed COMMIT can leave the transaction open (SQLITE_BUSY); end it.
  if (!s.ok() && !sqlite3_get_autocommit(conn)) (void)exec(conn, "ROLLBACK");
  return s;
}

}  // namespace tavelin::db
