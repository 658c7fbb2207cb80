// Response schema commands: documented responses of one saved request,
// sorted per request. The workspace id is the caller's and is not checked
// against the request's.
#include "store/store_commands.h"
#include "store/store_support.h"
#include "base/ids.h"

namespace tavelin::commands {

// Only live schemas of the request; ties on sort order are broken by creation time.
Result<Json> list_response_schemas(Database& db, const std::string& request_id) {
  auto lock = db.lock();
  TRY_ASSIGN(db::Statement stmt,
             db::Statement::prepare(lock.conn(), select_columns<ResponseSchema>() +
                                                     "WHERE request_id = ?1 AND deleted_at IS NULL "
                                                     "ORDER BY sort_order ASC, created_at ASC"));
  stmt.bind_text(1, request_id);
  return list_json<ResponseSchema>(stmt);
}

Result<Json> create_response_schema(Database& db, const CreateResponseSchemaData& data) {
  ResponseSchema s;
  s.id = new_uuid_v4();
  // The request, workspace and content fields all come from `data`.
  data.apply_to(s);
  s.created_at = s.updated_at = now_ms();
  auto lock = db.lock();
  // Sort order counts the request's live schemas only, so each request's schemas start at 0.
  s.sort_order = next_sort_order(lock.conn(),
                                 "SELECT COALESCE(MAX(sort_order), -1) FROM response_schemas WHERE request_id = ?1 "
                                 "AND deleted_at IS NULL",
                                 data.request_id);
  // An unknown request or workspace fails here with the foreign key error.
  TRY(insert_record(lock.conn(), s));
  return record_json(s);
}

Result<Json> update_response_schema(Database& db, const std::string& id, const UpdateResponseSchemaData& data) {
  const int64_t now = now_ms();
  PartialUpdate update;
  update.set_given(data);
  auto lock = db.lock();
  // With no field given, updated_at and the sync status stay as they were.
  TRY(update.run(lock.conn(), ResponseSchema::kTable.name, id, now));
  TRY_ASSIGN(db::Statement read, db::Statement::prepare(lock.conn(), select_columns<ResponseSchema>() +
                                                                         "WHERE id = ?1 AND deleted_at IS NULL"));
  read.bind_text(1, id);
  // The read-back sees live rows only, so a deleted or missing id answers "Query returned no
  // rows".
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
  // An unknown id changes no row and still succeeds, answering null.
  TRY(stmt.run());
  return null_json();
}

}  // namespace tavelin::commands
