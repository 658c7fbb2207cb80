// Environment commands. At most one live environment of a workspace is
// active; activating rewrites the flag of every live one, so all of them
// are marked for the next sync.
#include "store/store_commands.h"
#include "store/store_support.h"
#include "base/ids.h"

namespace tavelin::store {

// Stores and reads a workspace's environments through the locked database connection; each command
// holds the lock across all of its statements. Listing and the active lookup see only live rows.
// Update writes only a live row, yet reads the stored row back either way. Switching the active
// environment runs three statements in one transaction: record a change time for each live row
// whose flag will flip, clear every live flag, then set the chosen one if it is live and in this
// workspace.
Result<Json> list_environments(Database& db, const std::string& workspace_id) {
  auto lock = db.lock();
  TRY_ASSIGN(db::Statement stmt,
             db::Statement::prepare(lock.conn(), select_columns<Environment>() +
                                                     "WHERE workspace_id = ?1 AND deleted_at IS NULL "
                                                     "ORDER BY created_at ASC"));
  stmt.bind_text(1, workspace_id);
  return list_json<Environment>(stmt);
}

Result<Json> create_environment(Database& db, const std::string& workspace_id, const std::string& name) {
  Environment e;
  e.id = new_uuid_v4();
  e.workspace_id = workspace_id;
  e.name = name;
  // One clock reading for both stamps, so a new row's createdAt equals its updatedAt.
  e.created_at = e.updated_at = now_ms();
  auto lock = db.lock();
  TRY(insert_record(lock.conn(), e));
  return record_json(e);
}

Result<Json> update_environment(Database& db, const std::string& id, const std::string& name,
                                const std::string& variables) {
  const int64_t now = now_ms();
  auto lock = db.lock();
  {
    TRY_ASSIGN(db::Statement stmt,
               db::Statement::prepare(lock.conn(),
                                      "UPDATE environments SET name = ?1, variables = ?2, updated_at = ?3, "
                                      "sync_status = 'pending' WHERE id = ?4 AND deleted_at IS NULL"));
    stmt.bind_text(1, name);
    stmt.bind_text(2, variables);
    stmt.bind_int(3, now);
    stmt.bind_text(4, id);
    // A deleted or unknown id matches no row here, and that alone is not an error.
    TRY(stmt.run());
  }
  // Read back whether deleted or not: a deleted environment answers as stored.
  TRY_ASSIGN(db::Statement read, db::Statement::prepare(lock.conn(), select_columns<Environment>() + "WHERE id = ?1"));
  read.bind_text(1, id);
  TRY_ASSIGN(Environment e, read_one<Environment>(read));
  return record_json(e);
}

Result<Json> delete_environment(Database& db, const std::string& id) {
  const int64_t now = now_ms();
  auto lock = db.lock();
  TRY(soft_delete(lock.conn(), Environment::kTable.name, id, now));
  return null_json();
}

Result<Json> set_active_environment(Database& db, const std::string& workspace_id,
                                    const std::optional<std::string>& environment_id) {
  auto lock = db.lock();
  // Clearing and setting go together: never a half-switched workspace.
  TRY_ASSIGN(db::Transaction tx, db::Transaction::begin(lock.conn()));
  {
    // The rows whose flag changes note the time of the change: their
    // updated_at stays, yet the change must reach the other devices as
    // newer than the version they hold.
    TRY_ASSIGN(db::Statement stmt,
               db::Statement::prepare(lock.conn(),
                                      "INSERT INTO sync_changes (entity_table, entity_id, changed_at) "
                                      "SELECT 'environments', id, ?3 FROM environments WHERE workspace_id = ?1 "
                                      "AND deleted_at IS NULL AND is_active IS NOT (CASE WHEN id IS ?2 AND "
                                      "?2 IS NOT NULL THEN 1 ELSE 0 END) ON CONFLICT (entity_table, entity_id) "
                                      "DO UPDATE SET changed_at = MAX(changed_at, excluded.changed_at)"));
    // With ?2 NULL, the CASE gives 0 for every row, so each currently active row counts as
    // changing. Example: with A active and B chosen, A (1 against 0) and B (0 against 1) get a
    // change time, and other rows do not.
    stmt.bind_text(1, workspace_id);
    if (environment_id) {
      stmt.bind_text(2, *environment_id);
    } else {
      stmt.bind_null(2);
    }
    // ON CONFLICT keeps the later of this reading and a stored time, so a change time never moves
    // back.
    stmt.bind_int(3, now_ms());
    TRY(stmt.run());
  }
  {
    // Must run after the sync_changes insert, which compares against the flags as they were before
    // clearing.
    TRY_ASSIGN(db::Statement stmt,
               db::Statement::prepare(lock.conn(),
                                      "UPDATE environments SET is_active = 0, sync_status = 'pending' "
                                      "WHERE workspace_id = ?1 AND deleted_at IS NULL"));
    stmt.bind_text(1, workspace_id);
    TRY(stmt.run());
  }
  // With no id, the workspace ends with none active. An id that is deleted or belongs to another
  // workspace matches no row and also leaves none active, without an error.
  if (environment_id) {
    TRY_ASSIGN(db::Statement stmt,
               db::Statement::prepare(lock.conn(),
                                      "UPDATE environments SET is_active = 1, sync_status = 'pending' "
                                      "WHERE id = ?1 AND workspace_id = ?2 AND deleted_at IS NULL"));
    stmt.bind_text(1, *environment_id);
    stmt.bind_text(2, workspace_id);
    TRY(stmt.run());
  }
  TRY(tx.commit());
  return null_json();
}

Result<Json> get_active_environment(Database& db, const std::string& workspace_id) {
  auto lock = db.lock();
  TRY_ASSIGN(db::Statement stmt,
             db::Statement::prepare(lock.conn(), select_columns<Environment>() +
                                                     "WHERE workspace_id = ?1 AND is_active = 1 AND "
                                                     "deleted_at IS NULL LIMIT 1"));
  stmt.bind_text(1, workspace_id);
  TRY_ASSIGN(bool has_row, stmt.step());
  // No active environment is a null answer, not an error.
  if (!has_row) return null_json();
  Environment e;
  TRY(read_row(stmt, e));
  return record_json(e);
}

}  // namespace tavelin::store
