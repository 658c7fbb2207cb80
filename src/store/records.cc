// Row readers and JSON writers of the records. Each reader walks the
// columns in order with a Columns cursor, so the column index always
// matches the field being filled; the first unreadable column stops the
// row.
#include "store/records.h"

#include <sqlite3.h>

namespace tavelin::commands {
namespace {

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "integer";
    case SQLITE_FLOAT: return "real";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "blob";
    default: return "null";
  }
}

class Columns {
 public:
  explicit Columns(const db::Statement& row) : row_(row) {}

  void text(std::string& out) {
    const int i = next();
    if (failed()) return;
    const int type = row_.column_type(i);
    if (type != SQLITE_TEXT && type != SQLITE_BLOB) return fail(i, type, "text");
    out.assign(row_.column_bytes(i));
  }

  void text_or_null(std::optional<std::string>& out) {
    const int i = next();
    if (failed()) return;
    const int type = row_.column_type(i);
    if (type == SQLITE_NULL) {
      out.reset();
      return;
    }
    if (type != SQLITE_TEXT && type != SQLITE_BLOB) return fail(i, type, "text");
    if (!out) out.emplace();
    out->assign(row_.column_bytes(i));
  }

  void integer(int64_t& out) {
    const int i = next();
    if (failed()) return;
    const int type = row_.column_type(i);
    if (type != SQLITE_INTEGER) return fail(i, type, "integer");
    out = row_.column_int(i);
  }

  void flag(bool& out) {
    int64_t v = 0;
    integer(v);
    out = v != 0;
  }

  Status status() && { return failed() ? Status(err(std::move(error_))) : Status::Ok(); }

 private:
  int next() { return index_++; }
  bool failed() const { return !error_.empty(); }
  void fail(int i, int type, const char* wanted) {
    error_ = "column " + std::string(row_.column_name(i)) + " (index " + std::to_string(i) + ") holds " +
             type_name(type) + " where " + wanted + " was expected";
  }

  const db::Statement& row_;
  int index_ = 0;
  std::string error_;
};

}  // namespace

Status read_row(const db::Statement& row, Workspace& out) {
  Columns c(row);
  c.text(out.id);
  c.text(out.name);
  c.text_or_null(out.description);
  c.integer(out.created_at);
  c.integer(out.updated_at);
  return std::move(c).status();
}

Status read_row(const db::Statement& row, Collection& out) {
  Columns c(row);
  c.text(out.id);
  c.text(out.workspace_id);
  c.text(out.name);
  c.text_or_null(out.parent_id);
  c.text(out.headers);
  c.text(out.auth);
  c.text(out.variables);
  c.integer(out.sort_order);
  c.integer(out.created_at);
  c.integer(out.updated_at);
  return std::move(c).status();
}

Status read_row(const db::Statement& row, SavedRequest& out) {
  Columns c(row);
  c.text(out.id);
  c.text_or_null(out.collection_id);
  c.text(out.workspace_id);
  c.text(out.name);
  c.text(out.method);
  c.text(out.url);
  c.text(out.headers);
  c.text(out.params);
  c.text(out.body);
  c.text(out.body_type);
  c.text(out.auth);
  c.text(out.pre_script);
  c.integer(out.sort_order);
  c.integer(out.created_at);
  c.integer(out.updated_at);
  return std::move(c).status();
}

Status read_row(const db::Statement& row, Environment& out) {
  Columns c(row);
  c.text(out.id);
  c.text(out.workspace_id);
  c.text(out.name);
  c.text(out.variables);
  c.flag(out.is_active);
  c.integer(out.created_at);
  c.integer(out.updated_at);
  return std::move(c).status();
}

Status read_row(const db::Statement& row, HistoryEntry& out) {
  Columns c(row);
  c.text(out.id);
  c.text_or_null(out.request_id);
  c.text(out.workspace_id);
  c.text(out.method);
  c.text(out.url);
  c.text(out.request_headers);
  c.text_or_null(out.request_body);
  c.integer(out.response_status);
  c.text(out.response_headers);
  c.text_or_null(out.response_body);
  c.integer(out.response_size);
  c.integer(out.duration);
  c.integer(out.created_at);
  return std::move(c).status();
}

Status read_row(const db::Statement& row, ErrorTemplate& out) {
  Columns c(row);
  c.text(out.id);
  c.text(out.workspace_id);
  c.text(out.name);
  c.integer(out.status_code);
  c.text(out.schema);
  c.text(out.example_body);
  c.text(out.description);
  c.integer(out.sort_order);
  c.integer(out.created_at);
  c.integer(out.updated_at);
  return std::move(c).status();
}

Status read_row(const db::Statement& row, ResponseSchema& out) {
  Columns c(row);
  c.text(out.id);
  c.text(out.request_id);
  c.text(out.workspace_id);
  c.text(out.name);
  c.integer(out.status_code);
  c.text(out.schema);
  c.text(out.example_body);
  c.text(out.description);
  c.flag(out.is_error);
  c.integer(out.sort_order);
  c.integer(out.created_at);
  c.integer(out.updated_at);
  return std::move(c).status();
}

void write_json(JsonWriter& w, const Workspace& r) {
  w.begin_object()
      .field("id", r.id)
      .field("name", r.name)
      .field("description", r.description)
      .field("createdAt", r.created_at)
      .field("updatedAt", r.updated_at)
      .end_object();
}

void write_json(JsonWriter& w, const Collection& r) {
  w.begin_object()
      .field("id", r.id)
      .field("workspaceId", r.workspace_id)
      .field("name", r.name)
      .field("parentId", r.parent_id)
      .field("headers", r.headers)
      .field("auth", r.auth)
      .field("variables", r.variables)
      .field("sortOrder", r.sort_order)
      .field("createdAt", r.created_at)
      .field("updatedAt", r.updated_at)
      .end_object();
}

void write_json(JsonWriter& w, const SavedRequest& r) {
  w.begin_object()
      .field("id", r.id)
      .field("collectionId", r.collection_id)
      .field("workspaceId", r.workspace_id)
      .field("name", r.name)
      .field("method", r.method)
      .field("url", r.url)
      .field("headers", r.headers)
      .field("params", r.params)
      .field("body", r.body)
      .field("bodyType", r.body_type)
      .field("auth", r.auth)
      .field("preScript", r.pre_script)
      .field("sortOrder", r.sort_order)
      .field("createdAt", r.created_at)
      .field("updatedAt", r.updated_at)
      .end_object();
}

void write_json(JsonWriter& w, const Environment& r) {
  w.begin_object()
      .field("id", r.id)
      .field("workspaceId", r.workspace_id)
      .field("name", r.name)
      .field("variables", r.variables)
      .field_bool("isActive", r.is_active)
      .field("createdAt", r.created_at)
      .field("updatedAt", r.updated_at)
      .end_object();
}

void write_json(JsonWriter& w, const HistoryEntry& r) { write_history_json(w, r.id, r, r.created_at); }

void write_json(JsonWriter& w, const ErrorTemplate& r) {
  w.begin_object()
      .field("id", r.id)
      .field("workspaceId", r.workspace_id)
      .field("name", r.name)
      .field("statusCode", r.status_code)
      .field("schema", r.schema)
      .field("exampleBody", r.example_body)
      .field("description", r.description)
      .field("sortOrder", r.sort_order)
      .field("createdAt", r.created_at)
      .field("updatedAt", r.updated_at)
      .end_object();
}

void write_json(JsonWriter& w, const ResponseSchema& r) {
  w.begin_object()
      .field("id", r.id)
      .field("requestId", r.request_id)
      .field("workspaceId", r.workspace_id)
      .field("name", r.name)
      .field("statusCode", r.status_code)
      .field("schema", r.schema)
      .field("exampleBody", r.example_body)
      .field("description", r.description)
      .field_bool("isError", r.is_error)
      .field("sortOrder", r.sort_order)
      .field("createdAt", r.created_at)
      .field("updatedAt", r.updated_at)
      .end_object();
}

}  // namespace tavelin::commands
