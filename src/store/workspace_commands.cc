// Workspace commands. A workspace has no sort order (listed by creation
// time) and deleting one touches nothing inside it.
#include "store/store_commands.h"
#include "store/store_support.h"
#include "base/ids.h"

namespace tavelin::store {

// Live workspaces only, oldest first, since workspaces carry no sort_order.
Result<Json> list_workspaces(Database& db) {
  auto lock = db.lock();
  TRY_ASSIGN(db::Statement stmt,
             db::Statement::prepare(lock.conn(), select_columns<Workspace>() +
                                                     "WHERE deleted_at IS NULL ORDER BY created_at ASC"));
  return list_json<Workspace>(stmt);
}

Result<Json> create_workspace(Database& db, const std::string& name) {
  Workspace w;
  w.id = new_uuid_v4();
  w.name = name;
  // One reading of the clock makes createdAt and updatedAt equal, and it is taken before the lock
  // is held.
  w.created_at = w.updated_at = now_ms();
  auto lock = db.lock();
  TRY(insert_record(lock.conn(), w));
  return record_json(w);
}

Result<Json> update_workspace(Database& db, const std::string& id, const std::string& name) {
  const int64_t now = now_ms();
  auto lock = db.lock();
  {
    // A deleted or unknown id matches nothing here and is not an error; the read-back below
    // decides the answer.
    TRY_ASSIGN(db::Statement stmt,
               db::Statement::prepare(lock.conn(),
                                      "UPDATE workspaces SET name = ?1, updated_at = ?2, sync_status = 'pending' "
                                      "WHERE id = ?3 AND deleted_at IS NULL"));
    stmt.bind_text(1, name);
    stmt.bind_int(2, now);
    stmt.bind_text(3, id);
    TRY(stmt.run());
  }
  // Read back whether deleted or not: a deleted workspace answers as stored.
  TRY_ASSIGN(db::Statement read, db::Statement::prepare(lock.conn(), select_columns<Workspace>() + "WHERE id = ?1"));
  read.bind_text(1, id);
  // An unknown id fails with kNoRows. A deleted one answers its stored, unchanged row.
  TRY_ASSIGN(Workspace w, read_one<Workspace>(read));
  return record_json(w);
}

Result<Json> delete_workspace(Database& db, const std::string& id) {
  const int64_t now = now_ms();
  auto lock = db.lock();
  // Only the workspace row is marked; its collections and requests stay as they are.
  TRY(soft_delete(lock.conn(), Workspace::kTable.name, id, now));
  return null_json();
}

}  // namespace tavelin::store
