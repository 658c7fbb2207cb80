// Statement, Transaction and exec: the thin layer between the store and
// SQLite's C interface.
//
// Every statement the store runs goes through here, always with numbered
// positional parameters (?1, ?2, ...), so no value is ever spliced into SQL
// text. Errors are SQLite's own message texts, unchanged ("FOREIGN KEY
// constraint failed", "no such table: x", ...): callers pass them on.
//
// Threading: none of these types lock anything. They use a connection the
// caller has locked through Database::Lock, and must not outlive that lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tavelin::db {

// The connection's current error message.
std::string last_error(sqlite3* conn);

// Runs one or more statements given as SQL text, with no parameters and no
// rows wanted (schema batches, pragmas, BEGIN/COMMIT). Returns the error of
// the first statement that fails; the ones before it stay applied.
Status exec(sqlite3* conn, const char* sql);

// One prepared statement. Move-only; finalised by the destructor.
class Statement {
 public:
  // Prepares `sql` (one statement) on `conn`. The error is SQLite's message.
  static Result<Statement> prepare(sqlite3* conn, std::string_view sql);

  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1. Text is bound as UTF-8 without a copy:
  // the bytes must stay alive and unchanged until the statement is reset or
  // destroyed. A failing bind is remembered and reported by the next step.
  void bind_text(int index, std::string_view text);
  void bind_text_or_null(int index, const std::optional<std::string>& text);
  void bind_int(int index, int64_t value);
  void bind_double(int index, double value);
  void bind_null(int index);

  // Advances: true when a row is ready, false when the statement is done.
  // The error is the bind error, if any, else SQLite's message.
  Result<bool> step();
  // Steps until done, ignoring any rows (INSERT, UPDATE, DELETE).
  Status run();
  // Makes the statement ready to run again; bindings stay as they were.
  void reset();

  // Column access on the current row, columns numbered from 0.
  int column_count() const;
  int column_type(int index) const;  // SQLITE_INTEGER, SQLITE_TEXT, ...
  // The stored bytes of a TEXT or BLOB value, as they are in the file (no
  // UTF-8 check). Valid until the next step, reset or destruction.
  std::string_view column_bytes(int index) const;
  int64_t column_int(int index) const;
  std::string_view column_name(int index) const;

 private:
  Statement(sqlite3* conn, sqlite3_stmt* stmt) : conn_(conn), stmt_(stmt) {}

  sqlite3* conn_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::string bind_error_;
};

// A plain BEGIN ... COMMIT around several statements of one command, so
// that a failure leaves nothing half done. Destroying it without a
// successful commit rolls back.
class Transaction {
 public:
  static Result<Transaction> begin(sqlite3* conn);
  // BEGIN IMMEDIATE: takes the write lock at once, waiting within the busy
  // timeout for another connection's writes, so that a transaction that
  // reads and then writes cannot fail on a write made after its read.
  static Result<Transaction> begin_immediate(sqlite3* conn);

  Transaction(Transaction&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  // COMMIT; when it fails the transaction is rolled back and its error
  // returned.
  Status commit();

 private:
  explicit Transaction(sqlite3* conn) : conn_(conn) {}

  sqlite3* conn_;  // nullptr once committed or rolled back
};

}  // namespace tavelin::db
