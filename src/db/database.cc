// Opening the store: connection, pragmas, schema, column and index
// migrations and the sync tables, in that order. The schema steps run in
// one immediate transaction: several processes may open a new file at
// once, and a statement that reads the schema and then writes would be
// refused at once ("database is locked") when another wrote in between,
// where a waiting begin lets them take turns. A failure still commits the
// steps before it, and the next start completes the rest.
#include "db/database.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "db/migrations.h"
#include "db/schema.h"
#include "db/statement.h"

namespace tavelin::db {
namespace {

constexpr int kBusyWaitMs = 5000;

// Switching a new file to WAL needs it alone and does not wait through the
// busy handler, so meeting another start it is retried here for as long as
// the busy wait would last.
Status enter_wal(sqlite3* conn) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyWaitMs);
  while (true) {
    Status s = exec(conn, "PRAGMA journal_mode=WAL");
    if (s.ok() || (sqlite3_errcode(conn) & 0xFF) != SQLITE_BUSY) return s;
    if (std::chrono::steady_clock::now() >= give_up) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

Status create_schema(sqlite3* conn) {
  TRY(exec(conn, schema::kTables));
  TRY(apply_column_migrations(conn));
  TRY(apply_index_migrations(conn));
  TRY(exec(conn, schema::kSyncMeta));
  TRY(exec(conn, schema::kSyncConflicts));
  TRY(exec(conn, schema::kSyncRows));
  return Status::Ok();
}

}  // namespace

Result<std::unique_ptr<Database>> Database::New(const std::string& path) {
  // Read-write, create, URI names, no SQLite-side mutex (0x8046): our own
  // mutex is the one lock on the connection. A database file that is a
  // symbolic link is refused rather than followed.
  constexpr int kFlags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  static_assert(kFlags == (0x8046 | SQLITE_OPEN_NOFOLLOW));

  sqlite3* conn = nullptr;
  if (sqlite3_open_v2(path.c_str(), &conn, kFlags, nullptr) != SQLITE_OK) {
    std::string message = last_error(conn);
    sqlite3_close(conn);
    return err(std::move(message));
  }
  sqlite3_extended_result_codes(conn, 1);
  sqlite3_busy_timeout(conn, kBusyWaitMs);

  if (Status s = enter_wal(conn); !s.ok()) {
    sqlite3_close(conn);
    return err(s.error());
  }
  if (Status s = exec(conn, "PRAGMA foreign_keys=ON;"); !s.ok()) {
    sqlite3_close(conn);
    return err(s.error());
  }
  // Sorting a workspace's requests (megabytes of rows) otherwise spills to
  // a temporary file; in memory the list is about twice as fast.
  if (Status s = exec(conn, "PRAGMA temp_store=MEMORY;"); !s.ok()) {
    sqlite3_close(conn);
    return err(s.error());
  }

  // Declared before the lock so that an early return unlocks first and
  // then closes the connection.
  std::unique_ptr<Database> db(new Database(conn));
  Lock lock(*db);
  TRY(exec(conn, "BEGIN IMMEDIATE"));
  Status created = create_schema(conn);
  // A failed statement undid only itself, unless SQLite ended the whole
  // transaction (then there is nothing left to commit).
  if (sqlite3_get_autocommit(conn) == 0) {
    Status committed = exec(conn, "COMMIT");
    if (created.ok()) created = std::move(committed);
  }
  TRY(std::move(created));
  return db;
}

Database::~Database() { sqlite3_close(conn_); }

}  // namespace tavelin::db
