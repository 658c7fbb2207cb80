// Error template commands: documented error responses of a workspace,
// sorted per workspace.
#include "store/store_commands.h"
#include "store/store_support.h"
#include "base/ids.h"

namespace tavelin::commands {
namespace {

constexpr const char* kColumns =
    "SELECT id, workspace_id, name, status_code, schema, example_body, description, sort_order, created_at, "
    "updated_at FROM error_templates ";

}  // namespace

Result<Json> list_error_templates(Database& db, const std::string& workspace_id) {
  auto lock = db.lock();
  TRY_ASSIGN(db::Statement stmt,
             db::Statement::prepare(lock.conn(), std::string(kColumns) +
                                                     "WHERE workspace_id = ?1 AND deleted_at IS NULL "
                                                     "ORDER BY sort_order ASC, created_at ASC"));
  stmt.bind_text(1, workspace_id);
  return list_json<ErrorTemplate>(stmt);
}

Result<Json> create_error_template(Database& db, const CreateErrorTemplateData& data) {
  ErrorTemplate t{new_uuid_v4(),
                  data.workspace_id,
                  data.name,
                  data.status_code,
                  data.schema.value_or("{}"),
                  data.example_body.value_or(""),
                  data.description.value_or(""),
                  0,
                  now_ms(),
                  0};
  t.updated_at = t.created_at;
  auto lock = db.lock();
  t.sort_order = next_sort_order(lock.conn(),
                                 "SELECT COALESCE(MAX(sort_order), -1) FROM error_templates WHERE workspace_id = ?1 "
                                 "AND deleted_at IS NULL",
                                 data.workspace_id);
  TRY_ASSIGN(db::Statement stmt,
             db::Statement::prepare(lock.conn(),
                                    "INSERT INTO error_templates (id, workspace_id, name, status_code, schema, "
                                    "example_body, description, sort_order, created_at, updated_at) "
                                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
  stmt.bind_text(1, t.id);
  stmt.bind_text(2, t.workspace_id);
  stmt.bind_text(3, t.name);
  stmt.bind_int(4, t.status_code);
  stmt.bind_text(5, t.schema);
  stmt.bind_text(6, t.example_body);
  stmt.bind_text(7, t.description);
  stmt.bind_int(8, t.sort_order);
  stmt.bind_int(9, t.created_at);
  stmt.bind_int(10, t.updated_at);
  TRY(stmt.run());
  return record_json(t);
}

Result<Json> update_error_template(Database& db, const std::string& id, const UpdateErrorTemplateData& data) {
  const int64_t now = now_ms();
  PartialUpdate update;
  update.set("name", data.name);
  update.set("status_code", data.status_code);
  update.set("schema", data.schema);
  update.set("example_body", data.example_body);
  update.set("description", data.description);
  update.set("sort_order", data.sort_order);
  auto lock = db.lock();
  TRY(update.run(lock.conn(), "error_templates", id, now));
  TRY_ASSIGN(db::Statement read, db::Statement::prepare(lock.conn(), std::string(kColumns) +
                                                                         "WHERE id = ?1 AND deleted_at IS NULL"));
  read.bind_text(1, id);
  TRY_ASSIGN(ErrorTemplate t, read_one<ErrorTemplate>(read));
  return record_json(t);
}

Result<Json> delete_error_template(Database& db, const std::string& id) {
  const int64_t now = now_ms();
  auto lock = db.lock();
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
