// Response schema commands: documented responses of one saved request,
// sorted per request. The workspace id is the caller's and is not checked
// against the request's.
#include "store/store_commands.h"
#include "store/store_support.h"
#include "base/ids.h"

namespace tavelin::commands {
namespace {

constexpr const char* kColumns =
    "SELECT id, request_id, workspace_id, name, status_code, schema, example_body, description, is_error, "
    "sort_order, created_at, updated_at FROM response_schemas ";

}  // namespace

Result<Json> list_response_schemas(Database& db, const std::string& request_id) {
  auto lock = db.lock();
  TRY_ASSIGN(db::Statement stmt,
             db::Statement::prepare(lock.conn(), std::string(kColumns) +
                                                     "WHERE request_id = ?1 AND deleted_at IS NULL "
                                                     "ORDER BY sort_order ASC, created_at ASC"));
  stmt.bind_text(1, request_id);
  return list_json<ResponseSchema>(stmt);
}

Result<Json> create_response_schema(Database& db, const CreateResponseSchemaData& data) {
  ResponseSchema s{new_uuid_v4(),
                   data.request_id,
                   data.workspace_id,
                   data.name,
                   data.status_code,
                   data.schema.value_or("{}"),
                   data.example_body.value_or(""),
                   data.description.value_or(""),
                   data.is_error.value_or(false),
                   0,
                   now_ms(),
                   0};
  s.updated_at = s.created_at;
  auto lock = db.lock();
  s.sort_order = next_sort_order(lock.conn(),
                                 "SELECT COALESCE(MAX(sort_order), -1) FROM response_schemas WHERE request_id = ?1 "
                                 "AND deleted_at IS NULL",
                                 data.request_id);
  TRY_ASSIGN(db::Statement stmt,
             db::Statement::prepare(lock.conn(),
                                    "INSERT INTO response_schemas (id, request_id, workspace_id, name, status_code, "
                                    "schema, example_body, description, is_error, sort_order, created_at, "
                                    "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"));
  stmt.bind_text(1, s.id);
  stmt.bind_text(2, s.request_id);
  stmt.bind_text(3, s.workspace_id);
  stmt.bind_text(4, s.name);
  stmt.bind_int(5, s.status_code);
  stmt.bind_text(6, s.schema);
  stmt.bind_text(7, s.example_body);
  stmt.bind_text(8, s.description);
  stmt.bind_int(9, s.is_error ? 1 : 0);
  stmt.bind_int(10, s.sort_order);
  stmt.bind_int(11, s.created_at);
  stmt.bind_int(12, s.updated_at);
  TRY(stmt.run());
  return record_json(s);
}

Result<Json> update_response_schema(Database& db, const std::string& id, const UpdateResponseSchemaData& data) {
  const int64_t now = now_ms();
  PartialUpdate update;
  update.set("name", data.name);
  update.set("status_code", data.status_code);
  update.set("schema", data.schema);
  update.set("example_body", data.example_body);
  update.set("description", data.description);
  update.set("is_error", data.is_error);
  update.set("sort_order", data.sort_order);
  auto lock = db.lock();
  TRY(update.run(lock.conn(), "response_schemas", id, now));
  TRY_ASSIGN(db::Statement read, db::Statement::prepare(lock.conn(), std::string(kColumns) +
                                                                         "WHERE id = ?1 AND deleted_at IS NULL"));
  read.bind_text(1, id);
  TRY_ASSIGN(ResponseSchema s, read_one<ResponseSchema>(read));
  return record_json(s);
}

Result<Json> delete_response_schema(Database& db, const std::string& id) {
  const int64_t now = now_ms();
  auto lock = db.lock();
  TRY_ASSIGN(db::Statement stmt,
             db::Statement::prepare(lock.conn(),
                                    "UPDATE response_schemas SET deleted_at = ?1, sync_status = 'pending' "
                                    "WHERE id = ?2"));
  stmt.bind_int(1, now);
  stmt.bind_text(2, id);
  TRY(stmt.run());
  return null_json();
}

}  // namespace tavelin::commands
