// Minimal opening of the store: the workspaces table only. The full schema
// and its migrations replace this.
#include "db/database.h"

#include <sqlite3.h>

namespace tavelin::db {

Result<std::unique_ptr<Database>> Database::New(const std::string& path) {
  sqlite3* conn = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &conn, flags, nullptr) != SQLITE_OK) {
    std::string message = conn ? sqlite3_errmsg(conn) : "out of memory";
    sqlite3_close(conn);
    return err(message);
  }
  char* error = nullptr;
  const char* schema =
      "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;"
      "CREATE TABLE IF NOT EXISTS workspaces (id TEXT PRIMARY KEY, name TEXT NOT NULL, description TEXT,"
      " created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, deleted_at INTEGER,"
      " sync_status TEXT NOT NULL DEFAULT 'pending', version INTEGER NOT NULL DEFAULT 1, remote_id TEXT);";
  if (sqlite3_exec(conn, schema, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errmsg(conn);
    sqlite3_free(error);
    sqlite3_close(conn);
    return err(message);
  }
  return std::unique_ptr<Database>(new Database(conn));
}

Database::~Database() { sqlite3_close(conn_); }

}  // namespace tavelin::db
