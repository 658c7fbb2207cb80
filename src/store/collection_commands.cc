// Collection commands. Sort orders run per workspace across every depth;
// the tree exists only through `parent_id`, which is stored as given, so
// the one check on it is that a move cannot close a loop.
#include <sqlite3.h>

#include <unordered_set>

#include "store/store_commands.h"
#include "store/store_support.h"
#include "base/ids.h"

namespace tavelin::store {
namespace {

constexpr const char* kIntoItself = "Cannot move a collection into itself or one of its sub-collections";

// Fails when `parent_id` is `id` or lies below it. Walks up from the new
// parent through every stored row, deleted ones included (the link is
// stored either way); a visited set ends the walk on a loop already in the
// file.
Status check_not_below(sqlite3* conn, const std::string& id, const std::string& parent_id) {
  TRY_ASSIGN(db::Statement stmt, db::Statement::prepare(conn, "SELECT parent_id FROM collections WHERE id = ?1"));
  std::unordered_set<std::string> visited;
  std::string current = parent_id;
  for (;;) {
    if (current == id) return err(kIntoItself);
    if (!visited.insert(current).second) return Status::Ok();
    stmt.reset();
    stmt.bind_text(1, current);
    TRY_ASSIGN(bool has_row, stmt.step());
    if (!has_row || stmt.column_type(0) == SQLITE_NULL) return Status::Ok();
    current.assign(stmt.column_bytes(0));
  }
}

}  // namespace

Result<Json> list_collections(Database& db, const std::string& workspace_id) {
  auto lock = db.lock();
  TRY_ASSIGN(db::Statement stmt,
             db::Statement::prepare(lock.conn(), select_columns<Collection>() +
                                                     "WHERE workspace_id = ?1 AND deleted_at IS NULL "
                                                     "ORDER BY sort_order ASC, created_at ASC"));
  stmt.bind_text(1, workspace_id);
  return list_json<Collection>(stmt);
}

Result<Json> create_collection(Database& db, const std::string& workspace_id, const std::string& name,
                               const std::optional<std::string>& parent_id) {
  Collection c;
  c.id = new_uuid_v4();
  c.workspace_id = workspace_id;
  c.name = name;
  c.parent_id = parent_id;
  c.created_at = c.updated_at = now_ms();
  auto lock = db.lock();
  c.sort_order = next_sort_order(lock.conn(),
                                 "SELECT COALESCE(MAX(sort_order), -1) FROM collections WHERE workspace_id = ?1 "
                                 "AND deleted_at IS NULL",
                                 workspace_id);
  TRY(insert_record(lock.conn(), c));
  return record_json(c);
}

Result<Json> update_collection(Database& db, const std::string& id, const UpdateCollectionData& data) {
  const int64_t now = now_ms();
  PartialUpdate update;
  update.set_given(data);
  auto lock = db.lock();
  TRY(update.run(lock.conn(), Collection::kTable.name, id, now));
  // Read back whether deleted or not: a deleted collection answers as stored.
  TRY_ASSIGN(db::Statement read, db::Statement::prepare(lock.conn(), select_columns<Collection>() + "WHERE id = ?1"));
  read.bind_text(1, id);
  TRY_ASSIGN(Collection c, read_one<Collection>(read));
  return record_json(c);
}

Result<Json> delete_collection(Database& db, const std::string& id) {
  const int64_t now = now_ms();
  auto lock = db.lock();
  // The collection and its own live requests go together or not at all.
  TRY_ASSIGN(db::Transaction tx, db::Transaction::begin(lock.conn()));
  {
    TRY_ASSIGN(db::Statement stmt,
               db::Statement::prepare(lock.conn(),
                                      "UPDATE collections SET deleted_at = ?1, sync_status = 'pending' WHERE id = ?2"));
    stmt.bind_int(1, now);
    stmt.bind_text(2, id);
    TRY(stmt.run());
  }
  {
    TRY_ASSIGN(db::Statement stmt,
               db::Statement::prepare(lock.conn(),
                                      "UPDATE requests SET deleted_at = ?1, sync_status = 'pending' "
                                      "WHERE collection_id = ?2 AND deleted_at IS NULL"));
    stmt.bind_int(1, now);
    stmt.bind_text(2, id);
    TRY(stmt.run());
  }
  TRY(tx.commit());
  return null_json();
}

Result<Json> move_collection(Database& db, const std::string& id, const std::optional<std::string>& parent_id,
                             int64_t sort_order) {
  const int64_t now = now_ms();
  auto lock = db.lock();
  if (parent_id) TRY(check_not_below(lock.conn(), id, *parent_id));
  TRY_ASSIGN(db::Statement stmt,
             db::Statement::prepare(lock.conn(),
                                    "UPDATE collections SET parent_id = ?1, sort_order = ?2, updated_at = ?3, "
                                    "sync_status = 'pending' WHERE id = ?4"));
  stmt.bind_text_or_null(1, parent_id);
  stmt.bind_int(2, sort_order);
  stmt.bind_int(3, now);
  stmt.bind_text(4, id);
  TRY(stmt.run());
  return null_json();
}

Result<Json> reorder_collections(Database& db, const std::vector<ReorderItem>& items) {
  auto lock = db.lock();
  TRY(reorder_rows(lock.conn(), Collection::kTable.name, items));
  return null_json();
}

}  // namespace tavelin::store
