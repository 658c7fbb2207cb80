// Saved request commands. Sort orders run per workspace across all
// collections. The single-request read is shared by get, update and
// duplicate and sees live rows only.
#include "store/store_commands.h"
#include "store/store_support.h"
#include "base/ids.h"

namespace tavelin::store {
namespace {

// Largest live sort order in the workspace, or -1 when there is none, so the first request gets 0.
// Orders of soft-deleted rows are not counted: with live 4 and deleted 11 the next is 5, not 12.
constexpr const char* kNextSortOrder =
    "SELECT COALESCE(MAX(sort_order), -1) FROM requests WHERE workspace_id = ?1 AND deleted_at IS NULL";

// The live request `id` on a connection the caller has locked.
Result<SavedRequest> get_request_inner(sqlite3* conn, const std::string& id) {
  // Both a soft-deleted and an unknown id fail here with read_one's error, so get, update and
  // duplicate all refuse deleted requests.
  TRY_ASSIGN(db::Statement stmt,
             db::Statement::prepare(conn, select_columns<SavedRequest>() + "WHERE id = ?1 AND deleted_at IS NULL"));
  stmt.bind_text(1, id);
  return read_one<SavedRequest>(stmt);
}

}  // namespace

Result<Json> list_requests(Database& db, const std::string& workspace_id,
                           const std::optional<std::string>& collection_id) {
  auto lock = db.lock();
  // With a collection, only requests placed directly in it are listed, not those of nested
  // collections. Without one, every live request of the workspace is listed, whatever its
  // collection. Requests with equal sort orders come out by creation time.
  const std::string sql =
      select_columns<SavedRequest>() +
      (collection_id ? "WHERE workspace_id = ?1 AND collection_id = ?2 AND deleted_at IS NULL "
                     : "WHERE workspace_id = ?1 AND deleted_at IS NULL ") +
      "ORDER BY sort_order ASC, created_at ASC";
  TRY_ASSIGN(db::Statement stmt, db::Statement::prepare(lock.conn(), sql));
  stmt.bind_text(1, workspace_id);
  // ?2 appears only in the filtered SQL, so it is bound only then.
  if (collection_id) stmt.bind_text(2, *collection_id);
  return list_json<SavedRequest>(stmt);
}

Result<Json> create_request(Database& db, const std::string& workspace_id,
                            const std::optional<std::string>& collection_id, const std::string& name,
                            const std::string& method) {
  // Fields not set here keep the SavedRequest defaults, and the answer is built from this
  // in-memory record rather than read back.
  SavedRequest r;
  r.id = new_uuid_v4();
  r.collection_id = collection_id;
  r.workspace_id = workspace_id;
  r.name = name;
  r.method = method;
  r.created_at = r.updated_at = now_ms();
  // The sort order read and the insert run under one lock, so no other locked command can take the
  // same order in between.
  auto lock = db.lock();
  // The order counts the whole workspace, even when the request goes into a collection.
  r.sort_order = next_sort_order(lock.conn(), kNextSortOrder, workspace_id);
  // An unknown workspace or collection fails here with the foreign key error, and nothing is
  // inserted.
  TRY(insert_record(lock.conn(), r));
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
  update.set_given(data);
  auto lock = db.lock();
  // Only the fields given in `data` are written; with none given, updated_at and the sync status
  // stay as they were.
  TRY(update.run(lock.conn(), SavedRequest::kTable.name, id, now));
  // The row is read back through the live-only read, so a deleted or missing id answers "Query
  // returned no rows".
  TRY_ASSIGN(SavedRequest r, get_request_inner(lock.conn(), id));
  return record_json(r);
}

Result<Json> delete_request(Database& db, const std::string& id) {
  const int64_t now = now_ms();
  auto lock = db.lock();
  // Response schemas of the request are not touched and stay listed.
  TRY(soft_delete(lock.conn(), SavedRequest::kTable.name, id, now));
  return null_json();
}

Result<Json> duplicate_request(Database& db, const std::string& id) {
  auto lock = db.lock();
  // Only a live request can be copied. Every content field and the collection come over unchanged.
  TRY_ASSIGN(SavedRequest copy, get_request_inner(lock.conn(), id));
  copy.id = new_uuid_v4();
  copy.name += " (copy)";
  // The copy's order comes from the whole workspace, so without a collection filter it is listed
  // after every other request.
  copy.sort_order = next_sort_order(lock.conn(), kNextSortOrder, copy.workspace_id);
  copy.created_at = copy.updated_at = now_ms();
  TRY(insert_record(lock.conn(), copy));
  // Answered as stored, like every other read of a request.
  TRY_ASSIGN(SavedRequest stored, get_request_inner(lock.conn(), copy.id));
  return record_json(stored);
}

Result<Json> reorder_requests(Database& db, const std::vector<ReorderItem>& items) {
  auto lock = db.lock();
  // Ids that name no row are skipped without error. One failing item leaves no earlier item
  // changed.
  TRY(reorder_rows(lock.conn(), SavedRequest::kTable.name, items));
  return null_json();
}

}  // namespace tavelin::store
