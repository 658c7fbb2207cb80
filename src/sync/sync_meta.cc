// sync_meta reads and writes. Reads fold every problem into "no value":
// callers treat a missing setting and an unreadable one alike.
#include "sync/sync_meta.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <string>

#include "db/statement.h"
#include "base/ids.h"

namespace tavelin::sync {

std::optional<std::string> read_meta(sqlite3* conn, std::string_view key) {
  auto stmt = db::Statement::prepare(conn, "SELECT value FROM sync_meta WHERE key = ?1");
  if (!stmt.ok()) return std::nullopt;
  stmt->bind_text(1, key);
  auto row = stmt->step();
  if (!row.ok() || !row.value() || stmt->column_type(0) != SQLITE_TEXT) return std::nullopt;
  return std::string(stmt->column_bytes(0));
}

bool write_meta(sqlite3* conn, std::string_view key, std::string_view value) {
  auto stmt = db::Statement::prepare(conn, "INSERT OR REPLACE INTO sync_meta (key, value) VALUES (?1, ?2)");
  if (!stmt.ok()) return false;
  stmt->bind_text(1, key);
  stmt->bind_text(2, value);
  return stmt->run().ok();
}

Status delete_meta(sqlite3* conn, std::string_view key) {
  TRY_ASSIGN(auto stmt, db::Statement::prepare(conn, "DELETE FROM sync_meta WHERE key = ?1"));
  stmt.bind_text(1, key);
  return stmt.run();
}

std::optional<std::string> get_sync_meta(db::Database& db, std::string_view key) {
  auto lock = db.lock();
  return read_meta(lock.conn(), key);
}

void set_sync_meta(db::Database& db, std::string_view key, std::string_view value) {
  auto lock = db.lock();
  (void)write_meta(lock.conn(), key, value);
}

namespace {

// Which file this database is: its device and inode. A copy of the data
// directory (a restored backup, a profile copied to another computer) is
// another file with the same rows. Empty for a database without a file.
std::string file_identity(sqlite3* conn) {
  const char* path = sqlite3_db_filename(conn, "main");
  if (!path || !*path) return "";
  struct stat st {};
  if (::stat(path, &st) != 0) return "";
  return std::to_string(static_cast<uint64_t>(st.st_dev)) + ":" + std::to_string(static_cast<uint64_t>(st.st_ino));
}

}  // namespace

bool renew_device_id_if_copied(sqlite3* conn) {
  const std::string here = file_identity(conn);
  if (here.empty()) return false;
  const auto anchor = read_meta(conn, kDeviceAnchorKey);
  if (anchor && *anchor == here) return false;
  const bool copied = anchor.has_value() && read_meta(conn, kDeviceIdKey).has_value();
  if (copied) (void)write_meta(conn, kDeviceIdKey, new_uuid_v4());
  (void)write_meta(conn, kDeviceAnchorKey, here);
  return copied;
}

std::string get_device_id_inner(sqlite3* conn) {
  (void)renew_device_id_if_copied(conn);
  if (auto stored = read_meta(conn, kDeviceIdKey)) return *stored;
  std::string id = new_uuid_v4();
  (void)write_meta(conn, kDeviceIdKey, id);
  return id;
}

namespace {

// The connection's secure_delete setting (0 off, 1 on, 2 fast); -1 when it
// cannot be read.
int secure_delete_setting(sqlite3* conn) {
  auto stmt = db::Statement::prepare(conn, "PRAGMA secure_delete");
  if (!stmt.ok()) return -1;
  auto row = stmt->step();
  if (!row.ok() || !row.value()) return -1;
  return static_cast<int>(stmt->column_int(0));
}

}  // namespace

Status delete_legacy_token(sqlite3* conn) {
  {
    TRY_ASSIGN(auto any, db::Statement::prepare(conn, "SELECT 1 FROM sync_meta WHERE key = ?1"));
    any.bind_text(1, kLegacyTokenKey);
    TRY_ASSIGN(bool present, any.step());
    if (!present) return Status::Ok();
  }
  const int before = secure_delete_setting(conn);
  if (before != 1) (void)db::exec(conn, "PRAGMA secure_delete = ON");
  Status deleted = delete_meta(conn, kLegacyTokenKey);
  if (deleted.ok()) {
    // TRUNCATE copies the zeroed page into the file and empties the log,
    // where the page's earlier versions (token included) would otherwise
    // stay until overwritten.
    (void)db::exec(conn, "PRAGMA wal_checkpoint(TRUNCATE)");
  }
  if (before == 0) (void)db::exec(conn, "PRAGMA secure_delete = OFF");
  if (before == 2) (void)db::exec(conn, "PRAGMA secure_delete = FAST");
  return deleted;
}

std::string millis_text(int64_t ms) { return std::to_string(ms); }

}  // namespace tavelin::sync
