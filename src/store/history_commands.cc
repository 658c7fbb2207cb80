// History commands. History rows are written once, never updated, carry no
// sync status and are removed for good, a workspace at a time.
#include "store/store_commands.h"
#include "store/store_support.h"
#include "base/ids.h"

namespace tavelin::commands {

Result<Json> list_history(Database& db, const std::string& workspace_id, std::optional<uint32_t> limit) {
  auto lock = db.lock();
  // Newest first: "... WHERE workspace_id = ?1 ORDER BY created_at DESC
  // LIMIT ?2", with the keys sorted apart from the (large) bodies.
  TRY_ASSIGN(db::Statement order,
             db::Statement::prepare(lock.conn(),
                                    "SELECT rowid FROM request_history WHERE workspace_id = ?1 "
                                    "ORDER BY created_at DESC LIMIT ?2"));
  order.bind_text(1, workspace_id);
  order.bind_int(2, limit.value_or(50));
  TRY_ASSIGN(db::Statement fetch,
             db::Statement::prepare(lock.conn(),
                                    "SELECT id, request_id, workspace_id, method, url, request_headers, "
                                    "request_body, response_status, response_headers, response_body, "
                                    "response_size, duration, created_at FROM request_history WHERE rowid = ?1"));
  return list_json_by_rowid<HistoryEntry>(order, fetch);
}

Result<Json> add_history_entry(Database& db, const AddHistoryData& data) {
  const std::string id = new_uuid_v4();
  const int64_t now = now_ms();
  auto lock = db.lock();
  TRY_ASSIGN(db::Statement stmt,
             db::Statement::prepare(lock.conn(),
                                    "INSERT INTO request_history (id, request_id, workspace_id, method, url, "
                                    "request_headers, request_body, response_status, response_headers, "
                                    "response_body, response_size, duration, created_at) "
                                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)"));
  stmt.bind_text(1, id);
  stmt.bind_text_or_null(2, data.request_id);
  stmt.bind_text(3, data.workspace_id);
  stmt.bind_text(4, data.method);
  stmt.bind_text(5, data.url);
  stmt.bind_text(6, data.request_headers);
  stmt.bind_text_or_null(7, data.request_body);
  stmt.bind_int(8, data.response_status);
  stmt.bind_text(9, data.response_headers);
  stmt.bind_text_or_null(10, data.response_body);
  stmt.bind_int(11, data.response_size);
  stmt.bind_int(12, data.duration);
  stmt.bind_int(13, now);
  TRY(stmt.run());

  // Answered from the arguments themselves: bodies can be megabytes.
  size_t size = 512 + data.url.size() + data.request_headers.size() + data.response_headers.size();
  if (data.request_body) size += data.request_body->size();
  if (data.response_body) size += data.response_body->size();
  JsonWriter w(size);
  write_history_json(w, id, data, now);
  return std::move(w).take();
}

Result<Json> clear_history(Database& db, const std::string& workspace_id) {
  auto lock = db.lock();
  TRY_ASSIGN(db::Statement stmt,
             db::Statement::prepare(lock.conn(), "DELETE FROM request_history WHERE workspace_id = ?1"));
  stmt.bind_text(1, workspace_id);
  TRY(stmt.run());
  return null_json();
}

}  // namespace tavelin::commands
