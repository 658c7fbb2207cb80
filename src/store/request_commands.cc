// Saved request commands. Sort orders run per workspace across all
// collections. The single-request read is shared by get, update and
// duplicate and sees live rows only.
#include "store/store_commands.h"
#include "store/store_support.h"
#include "base/ids.h"

namespace tavelin::commands {
namespace {

constexpr const char* kColumns =
    "SELECT id, collection_id, workspace_id, name, method, url, headers, params, body, body_type, auth, "
    "pre_script, sort_order, created_at, updated_at FROM requests ";

constexpr const char* kNextSortOrder =
    "SELECT COALESCE(MAX(sort_order), -1) FROM requests WHERE workspace_id = ?1 AND deleted_at IS NULL";

// The live request `id` on a connection the caller has locked.
Result<SavedRequest> get_request_inner(sqlite3* conn, const std::string& id) {
  TRY_ASSIGN(db::Statement stmt,
             db::Statement::prepare(conn, std::string(kColumns) + "WHERE id = ?1 AND deleted_at IS NULL"));
  stmt.bind_text(1, id);
  return read_one<SavedRequest>(stmt);
}

}  // namespace

Result<Json> list_requests(Database& db, const std::string& workspace_id,
                           const std::optional<std::string>& collection_id) {
  auto lock = db.lock();
  const std::string sql =
      std::string(kColumns) +
      (collection_id ? "WHERE workspace_id = ?1 AND collection_id = ?2 AND deleted_at IS NULL "
                     : "WHERE workspace_id = ?1 AND deleted_at IS NULL ") +
      "ORDER BY sort_order ASC, created_at ASC";
  TRY_ASSIGN(db::Statement stmt, db::Statement::prepare(lock.conn(), sql));
  stmt.bind_text(1, workspace_id);
  if (collection_id) stmt.bind_text(2, *collection_id);
  return list_json<SavedRequest>(stmt);
}

Result<Json> create_request(Database& db, const std::string& workspace_id,
                            const std::optional<std::string>& collection_id, const std::string& name,
                            const std::string& method) {
  SavedRequest r;
  r.id = new_uuid_v4();
  r.collection_id = collection_id;
  r.workspace_id = workspace_id;
  r.name = name;
  r.method = method;
  r.headers = "[]";
  r.params = "[]";
  r.body_type = "none";
  r.auth = "{}";
  r.created_at = r.updated_at = now_ms();
  auto lock = db.lock();
  r.sort_order = next_sort_order(lock.conn(), kNextSortOrder, workspace_id);
  TRY_ASSIGN(db::Statement stmt,
             db::Statement::prepare(lock.conn(),
                                    "INSERT INTO requests (id, collection_id, workspace_id, name, method, url, "
                                    "headers, params, body, body_type, auth, pre_script, sort_order, created_at, "
                                    "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, '', '[]', '[]', '', 'none', '{}', '', "
                                    "?6, ?7, ?8)"));
  stmt.bind_text(1, r.id);
  stmt.bind_text_or_null(2, r.collection_id);
  stmt.bind_text(3, r.workspace_id);
  stmt.bind_text(4, r.name);
  stmt.bind_text(5, r.method);
  stmt.bind_int(6, r.sort_order);
  stmt.bind_int(7, r.created_at);
  stmt.bind_int(8, r.updated_at);
  TRY(stmt.run());
  return record_json(r);
}

Result<Json> get_request(Database& db, const std::string& id) {
  auto lock = db.lock();
  TRY_ASSIGN(SavedRequest r, get_request_inner(lock.conn(), id));
  return record_json(r);
}

Result<Json> update_request(Database& db, const std::string& id, const UpdateRequestData& data) {
  const int64_t now = now_ms();
  PartialUpdate update;
  update.set("name", data.name);
  update.set("method", data.method);
  update.set("url", data.url);
  update.set("headers", data.headers);
  update.set("params", data.params);
  update.set("body", data.body);
  update.set("body_type", data.body_type);
  update.set("auth", data.auth);
  update.set("pre_script", data.pre_script);
  update.set("collection_id", data.collection_id);
  update.set("sort_order", data.sort_order);
  auto lock = db.lock();
  TRY(update.run(lock.conn(), "requests", id, now));
  TRY_ASSIGN(SavedRequest r, get_request_inner(lock.conn(), id));
  return record_json(r);
}

Result<Json> delete_request(Database& db, const std::string& id) {
  const int64_t now = now_ms();
  auto lock = db.lock();
  TRY_ASSIGN(db::Statement stmt,
             db::Statement::prepare(lock.conn(),
                                    "UPDATE requests SET deleted_at = ?1, sync_status = 'pending' WHERE id = ?2"));
  stmt.bind_int(1, now);
  stmt.bind_text(2, id);
  TRY(stmt.run());
  return null_json();
}

Result<Json> duplicate_request(Database& db, const std::string& id) {
  auto lock = db.lock();
  TRY_ASSIGN(SavedRequest source, get_request_inner(lock.conn(), id));
  const std::string copy_id = new_uuid_v4();
  const int64_t now = now_ms();
  const int64_t sort_order = next_sort_order(lock.conn(), kNextSortOrder, source.workspace_id);
  const std::string name = source.name + " (copy)";
  {
    TRY_ASSIGN(db::Statement stmt,
               db::Statement::prepare(lock.conn(),
                                      "INSERT INTO requests (id, collection_id, workspace_id, name, method, url, "
                                      "headers, params, body, body_type, auth, pre_script, sort_order, "
                                      "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
                                      "?11, ?12, ?13, ?14, ?15)"));
    stmt.bind_text(1, copy_id);
    stmt.bind_text_or_null(2, source.collection_id);
    stmt.bind_text(3, source.workspace_id);
    stmt.bind_text(4, name);
    stmt.bind_text(5, source.method);
    stmt.bind_text(6, source.url);
    stmt.bind_text(7, source.headers);
    stmt.bind_text(8, source.params);
    stmt.bind_text(9, source.body);
    stmt.bind_text(10, source.body_type);
    stmt.bind_text(11, source.auth);
    stmt.bind_text(12, source.pre_script);
    stmt.bind_int(13, sort_order);
    stmt.bind_int(14, now);
    stmt.bind_int(15, now);
    TRY(stmt.run());
  }
  TRY_ASSIGN(SavedRequest copy, get_request_inner(lock.conn(), copy_id));
  return record_json(copy);
}

Result<Json> reorder_requests(Database& db, const std::vector<ReorderItem>& items) {
  auto lock = db.lock();
  TRY(reorder_rows(lock.conn(), "requests", items));
  return null_json();
}

}  // namespace tavelin::commands
