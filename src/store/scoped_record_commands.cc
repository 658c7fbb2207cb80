// Commands of the records kept in a sort order within one scope: error
// templates (documented error responses of a workspace, sorted per
// workspace) and response schemas (documented responses of one saved
// request, sorted per request). Both kinds behave alike and differ only in
// their table and the column that names their scope, so one
// implementation serves both. A response schema's workspace id is the
// caller's and is not checked against the request's.
#include "store/store_commands.h"
#include "store/store_support.h"
#include "base/ids.h"

namespace tavelin::store {
namespace {

// The four commands over the records of R, listed and sorted within the
// row their `scope` column names. The statements are built once from the
// record's table description.
template <StoreRecord R>
class ScopedRecords {
 public:
  explicit ScopedRecords(std::string_view scope)
      : list_sql_(select_columns<R>() + "WHERE " + std::string(scope) +
                  " = ?1 AND deleted_at IS NULL ORDER BY sort_order ASC, created_at ASC"),
        sort_sql_("SELECT COALESCE(MAX(sort_order), -1) FROM " + std::string(R::kTable.name) + " WHERE " +
                  std::string(scope) + " = ?1 AND deleted_at IS NULL"),
        read_sql_(select_columns<R>() + "WHERE id = ?1 AND deleted_at IS NULL") {}

  Result<Json> list(Database& db, const std::string& scope_id) const {
    auto lock = db.lock();
    TRY_ASSIGN(db::Statement stmt, db::Statement::prepare(lock.conn(), list_sql_));
    stmt.bind_text(1, scope_id);
    return list_json<R>(stmt);
  }

  // `scope_id` is the scope `data` names.
  template <class Data>
  Result<Json> create(Database& db, const Data& data, const std::string& scope_id) const {
    R r;
    r.id = new_uuid_v4();
    data.apply_to(r);
    r.created_at = r.updated_at = now_ms();
    auto lock = db.lock();
    r.sort_order = next_sort_order(lock.conn(), sort_sql_, scope_id);
    TRY(insert_record(lock.conn(), r));
    return record_json(r);
  }

  // Changes the given fields of a live record and answers it; a deleted or
  // missing one answers "Query returned no rows".
  template <class Data>
  Result<Json> update(Database& db, const std::string& id, const Data& data) const {
    const int64_t now = now_ms();
    PartialUpdate update;
    update.set_given(data);
    auto lock = db.lock();
    TRY(update.run(lock.conn(), R::kTable.name, id, now));
    TRY_ASSIGN(db::Statement read, db::Statement::prepare(lock.conn(), read_sql_));
    read.bind_text(1, id);
    TRY_ASSIGN(R r, read_one<R>(read));
    return record_json(r);
  }

  Result<Json> remove(Database& db, const std::string& id) const {
    const int64_t now = now_ms();
    auto lock = db.lock();
    TRY(soft_delete(lock.conn(), R::kTable.name, id, now));
    return null_json();
  }

 private:
  const std::string list_sql_;
  const std::string sort_sql_;
  const std::string read_sql_;
};

const ScopedRecords<ErrorTemplate>& error_templates() {
  static const ScopedRecords<ErrorTemplate> records("workspace_id");
  return records;
}

const ScopedRecords<ResponseSchema>& response_schemas() {
  static const ScopedRecords<ResponseSchema> records("request_id");
  return records;
}

}  // namespace

Result<Json> list_error_templates(Database& db, const std::string& workspace_id) {
  return error_templates().list(db, workspace_id);
}

Result<Json> create_error_template(Database& db, const CreateErrorTemplateData& data) {
  return error_templates().create(db, data, data.workspace_id);
}

Result<Json> update_error_template(Database& db, const std::string& id, const UpdateErrorTemplateData& data) {
  return error_templates().update(db, id, data);
}

Result<Json> delete_error_template(Database& db, const std::string& id) { return error_templates().remove(db, id); }

Result<Json> list_response_schemas(Database& db, const std::string& request_id) {
  return response_schemas().list(db, request_id);
}

Result<Json> create_response_schema(Database& db, const CreateResponseSchemaData& data) {
  return response_schemas().create(db, data, data.request_id);
}

Result<Json> update_response_schema(Database& db, const std::string& id, const UpdateResponseSchemaData& data) {
  return response_schemas().update(db, id, data);
}

Result<Json> delete_response_schema(Database& db, const std::string& id) { return response_schemas().remove(db, id); }

}  // namespace tavelin::store
