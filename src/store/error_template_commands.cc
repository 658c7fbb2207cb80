// Error template commands: documented error responses of a workspace,
// sorted per workspace.
#include "store/store_commands.h"
#include "store/store_support.h"
#include "base/ids.h"

namespace tavelin::commands {

// Answers the live templates of one workspace ordered by sort_order, with ties broken by creation
// time.
Result<Json> list_error_templates(Database& db, const std::string& workspace_id) {
  auto lock = db.lock();
  // The appended condition starts with WHERE, so it follows directly after the select_columns
  // text.
  TRY_ASSIGN(db::Statement stmt,
             db::Statement::prepare(lock.conn(), select_columns<ErrorTemplate>() +
                                                     "WHERE workspace_id = ?1 AND deleted_at IS NULL "
                                                     "ORDER BY sort_order ASC, created_at ASC"));
  stmt.bind_text(1, workspace_id);
  return list_json<ErrorTemplate>(stmt);
}

Result<Json> create_error_template(Database& db, const CreateErrorTemplateData& data) {
  ErrorTemplate t;
  t.id = new_uuid_v4();
  data.apply_to(t);
  // One stamp for both times, so a new template has equal createdAt and updatedAt.
  t.created_at = t.updated_at = now_ms();
  auto lock = db.lock();
  // The order is the largest live sort_order in the workspace plus one, or 0 when there is none
  // (COALESCE gives -1). It is read under the same lock as the insert that uses it.
  t.sort_order = next_sort_order(lock.conn(),
                                 "SELECT COALESCE(MAX(sort_order), -1) FROM error_templates WHERE workspace_id = ?1 "
                                 "AND deleted_at IS NULL",
                                 data.workspace_id);
  TRY(insert_record(lock.conn(), t));
  return record_json(t);
}

Result<Json> update_error_template(Database& db, const std::string& id, const UpdateErrorTemplateData& data) {
  const int64_t now = now_ms();
  PartialUpdate update;
  update.set_given(data);
  auto lock = db.lock();
  // Only the fields given in data are written; an empty update leaves updatedAt and the sync
  // status as they were.
  TRY(update.run(lock.conn(), ErrorTemplate::kTable.name, id, now));
  TRY_ASSIGN(db::Statement read, db::Statement::prepare(lock.conn(), select_columns<ErrorTemplate>() +
                                                                         "WHERE id = ?1 AND deleted_at IS NULL"));
  read.bind_text(1, id);
  // The row is read back only when it is live, so a deleted or unknown id fails here with no rows.
  TRY_ASSIGN(ErrorTemplate t, read_one<ErrorTemplate>(read));
  return record_json(t);
}

Result<Json> delete_error_template(Database& db, const std::string& id) {
  const int64_t now = now_ms();
  auto lock = db.lock();
  // Soft delete: stamps deleted_at and marks the row pending for sync. The id alone is matched, so
  // a row that is already deleted is stamped again, and an unknown id changes nothing and still
  // answers null.
  TRY_ASSIGN(db::Statement stmt,
             db::Statement::prepare(lock.conn(),
                                    "UPDATE error_templates SET deleted_at = ?1, sync_status = 'pending' "
                                    "WHERE id = ?2"));
  stmt.bind_int(1, now);
  stmt.bind_text(2, id);
  TRY(stmt.run());
  return null_json();
}

}  // namespace tavelin::commands
