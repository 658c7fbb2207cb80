// Listing and resolving conflicts, and the status summary.
#include "sync/conflicts.h"

#include <sqlite3.h>

#include "db/statement.h"
#include "base/json_reader.h"
#include "base/ids.h"
#include "sync/apply.h"
#include "sync/operations.h"
#include "sync/exact_json.h"
#include "sync/sync_meta.h"

namespace tavelin::sync {

void write_json(JsonWriter& w, const SyncConflict& c) {
  w.begin_object();
  w.field("id", c.id);
  w.field("entityType", c.entity_type);
  w.field("entityId", c.entity_id);
  w.field("entityName", c.entity_name);
  w.key("localData").raw(exact_json::dump(c.local_data));
  w.key("remoteData").raw(exact_json::dump(c.remote_data));
  w.field("localTimestamp", c.local_timestamp);
  w.field("remoteTimestamp", c.remote_timestamp);
  w.field("createdAt", c.created_at);
  w.end_object();
}

namespace {

Json parse_or_null(std::string_view text) {
  auto v = exact_json::parse(text);
  return v.ok() ? std::move(v).value() : Json();
}

}  // namespace

Result<std::vector<SyncConflict>> list_open_conflicts(db::Database& db) {
  auto lock = db.lock();
  TRY_ASSIGN(auto stmt, db::Statement::prepare(lock.conn(),
                                               "SELECT id, entity_type, entity_id, entity_name, local_data, "
                                               "remote_data, local_timestamp, remote_timestamp, created_at "
                                               "FROM sync_conflicts WHERE resolved = 0 ORDER BY created_at DESC"));
  std::vector<SyncConflict> out;
  for (;;) {
    TRY_ASSIGN(bool has_row, stmt.step());
    if (!has_row) break;
    bool readable = true;
    for (int i : {0, 1, 2, 3, 4, 5, 7}) readable = readable && stmt.column_type(i) == SQLITE_TEXT;
    for (int i : {6, 8}) readable = readable && stmt.column_type(i) == SQLITE_INTEGER;
    if (!readable) continue;
    SyncConflict c;
    c.id = repair_utf8(stmt.column_bytes(0));
    c.entity_type = repair_utf8(stmt.column_bytes(1));
    c.entity_id = repair_utf8(stmt.column_bytes(2));
    c.entity_name = repair_utf8(stmt.column_bytes(3));
    c.local_data = parse_or_null(stmt.column_bytes(4));
    c.remote_data = parse_or_null(stmt.column_bytes(5));
    c.local_timestamp = stmt.column_int(6);
    c.remote_timestamp = repair_utf8(stmt.column_bytes(7));
    c.created_at = stmt.column_int(8);
    out.push_back(std::move(c));
  }
  return out;
}

namespace {

// Marks the local row for the next push, as a change newer than the
// remote version it was chosen over: the other devices take a pulled
// version only when it is newer than the one they hold.
Status mark_pending(sqlite3* conn, const SyncTable& table, std::string_view id, std::string_view remote_timestamp) {
  const int64_t after_remote = parse_timestamp(remote_timestamp).value_or(0) + 1;
  TRY_ASSIGN(auto stmt, db::Statement::prepare(conn, "UPDATE " + std::string(table.name) +
                                                         " SET sync_status = 'pending', updated_at = "
                                                         "MAX(updated_at, ?2, ?3) WHERE id = ?1"));
  stmt.bind_text(1, id);
  stmt.bind_int(2, now_ms());
  stmt.bind_int(3, after_remote);
  return stmt.run();
}

// Deleted by a remote delete that arrived after the conflict: deleted and
// no longer pending.
bool deleted_since(sqlite3* conn, const SyncTable& table, std::string_view id) {
  auto stmt = db::Statement::prepare(conn, "SELECT deleted_at IS NOT NULL AND sync_status != 'pending' FROM " +
                                               std::string(table.name) + " WHERE id = ?1");
  if (!stmt.ok()) return false;
  stmt->bind_text(1, id);
  auto row = stmt->step();
  return row.ok() && row.value() && stmt->column_int(0) != 0;
}

// Notes a change time newer than the local and the remote version, so
// that the version chosen reaches every device as the newest: each takes a
// pulled version only when it is newer than the one it holds.
Status note_newer_change(sqlite3* conn, const SyncTable& table, std::string_view id, std::string_view remote_timestamp) {
  const int64_t after_remote = parse_timestamp(remote_timestamp).value_or(0) + 1;
  const std::string name(table.name);
  TRY_ASSIGN(auto stmt,
             db::Statement::prepare(conn, "INSERT INTO sync_changes (entity_table, entity_id, changed_at) SELECT '" +
                                              name + "', id, MAX(?2, ?3, updated_at + 1, IFNULL(deleted_at, 0) + 1) FROM " +
                                              name + " WHERE id = ?1 ON CONFLICT (entity_table, entity_id) DO UPDATE "
                                              "SET changed_at = MAX(excluded.changed_at, changed_at + 1)"));
  stmt.bind_text(1, id);
  stmt.bind_int(2, now_ms());
  stmt.bind_int(3, after_remote);
  return stmt.run();
}


Result<Json> parse_stored(const std::string& text) { return exact_json::parse(text); }

}  // namespace

Status resolve_conflict(db::Database& db, std::string_view conflict_id, std::string_view resolution) {
  auto lock = db.lock();
  sqlite3* conn = lock.conn();

  TRY_ASSIGN(auto read, db::Statement::prepare(conn,
                                               "SELECT entity_type, entity_id, local_data, remote_data, remote_timestamp "
                                               "FROM sync_conflicts WHERE id = ?1"));
  read.bind_text(1, conflict_id);
  TRY_ASSIGN(bool found, read.step());
  if (!found) return err("Query returned no rows");
  const std::string kind(read.column_bytes(0));
  const std::string entity_id(read.column_bytes(1));
  const std::string remote_text(read.column_bytes(3));
  const std::string remote_timestamp(read.column_bytes(4));
  read.reset();

  const SyncTable* table = find_sync_table(kind);
  if (!table) return err("Unknown entity type: " + kind);

  if (resolution == "keep_local") {
    TRY(mark_pending(conn, *table, entity_id, remote_timestamp));
  } else if (resolution == "keep_remote") {
    TRY_ASSIGN(Json remote, parse_stored(remote_text));
    // A row the other device deleted after this conflict was recorded
    // stays deleted: its remote version is the deletion now, and writing
    // the older data would bring it back here alone.
    if (!deleted_since(conn, *table, entity_id)) {
      // Pushed again as the newest version: a device that took this one's
      // local version before the conflict (a push the server took whose
      // mark was lost) ends with the chosen one too.
      Status written = upsert_row(conn, *table, entity_id, remote, RowState::kPending);
      if (written.ok()) written = note_newer_change(conn, *table, entity_id, remote_timestamp);
      if (!written.ok()) return err("Failed to apply remote: " + written.error());
    }
  } else if (resolution == "keep_both") {
    TRY(mark_pending(conn, *table, entity_id, remote_timestamp));
    TRY_ASSIGN(Json remote, parse_stored(remote_text));
    Json copy = remote.is_object() ? remote : Json::object();
    const std::string copy_id = new_uuid_v4();
    copy["id"] = copy_id;
    auto name = copy.find("name");
    if (name != copy.end() && name->is_string()) *name = name->get<std::string>() + " (remote)";
    // Pending, so that the next push hands the copy to the server too.
    Status written = upsert_row(conn, *table, copy_id, copy, RowState::kPending);
    if (!written.ok()) return err("Failed to create copy: " + written.error());
  } else {
    return err("Unknown resolution: " + std::string(resolution));
  }

  TRY_ASSIGN(auto done,
             db::Statement::prepare(conn, "UPDATE sync_conflicts SET resolved = 1, resolution = ?1 WHERE id = ?2"));
  done.bind_text(1, resolution);
  done.bind_text(2, conflict_id);
  return done.run();
}

SyncStatus read_sync_status(db::Database& db) {
  auto lock = db.lock();
  sqlite3* conn = lock.conn();
  SyncStatus s;
  for (const SyncTable* table_ptr : sync_tables()) {
    const SyncTable& table = *table_ptr;
    auto stmt = db::Statement::prepare(
        conn, "SELECT COUNT(*) FROM " + std::string(table.name) + " WHERE sync_status = 'pending' AND deleted_at IS NULL");
    if (!stmt.ok()) continue;
    auto row = stmt->step();
    if (row.ok() && row.value()) s.pending_count += stmt->column_int(0);
  }
  s.last_synced_at = read_meta(conn, kLastSyncedAtKey);
  return s;
}

std::string sync_status_json(const SyncStatus& s) {
  JsonWriter w;
  w.begin_object();
  w.field("pendingCount", s.pending_count);
  w.field("lastSyncedAt", s.last_synced_at);
  w.field_bool("isSyncing", false);
  w.end_object();
  return std::move(w).take();
}

}  // namespace tavelin::sync
