// Opening the store: connection, pragmas, schema, column migrations and the
// sync tables, in that order. No step is wrapped in a transaction; a
// failure keeps what ran before it, and the next start completes the rest.
#include "db/database.h"

#include <sqlite3.h>

#include "db/migrations.h"
#include "db/schema.h"
#include "db/statement.h"

namespace tavelin::db {

Result<std::unique_ptr<Database>> Database::New(const std::string& path) {
  // Read-write, create, URI names, no SQLite-side mutex (0x8046): our own
  // mutex is the one lock on the connection.
  constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  static_assert(kFlags == 0x8046);

  sqlite3* conn = nullptr;
  if (sqlite3_open_v2(path.c_str(), &conn, kFlags, nullptr) != SQLITE_OK) {
    std::string message = last_error(conn);
    sqlite3_close(conn);
    return err(std::move(message));
  }
  sqlite3_extended_result_codes(conn, 1);
  sqlite3_busy_timeout(conn, 5000);

  if (Status s = exec(conn, "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;"); !s.ok()) {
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
  TRY(exec(conn, schema::kTables));
  TRY(apply_column_migrations(conn));
  TRY(exec(conn, schema::kSyncMeta));
  TRY(exec(conn, schema::kSyncConflicts));
  return db;
}

Database::~Database() { sqlite3_close(conn_); }

}  // namespace tavelin::db
