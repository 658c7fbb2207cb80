// The order matters only for the position of each new column at the end of
// its table; it is fixed so that every file ends with the same layout.
#include "db/migrations.h"

#include <vector>

#include "db/statement.h"

namespace tavelin::db {
namespace {

// Builds the 24 statements in order: the four columns added to requests and collections, then
// sync_status, version and remote_id for each of the six synchronised tables, then two for
// request_history (4 + 18 + 2).
std::vector<std::string> build() {
  std::vector<std::string> out = {
      "ALTER TABLE requests ADD COLUMN pre_script TEXT NOT NULL DEFAULT ''",
      "ALTER TABLE collections ADD COLUMN headers TEXT NOT NULL DEFAULT '[]'",
      "ALTER TABLE collections ADD COLUMN auth TEXT NOT NULL DEFAULT '{}'",
      "ALTER TABLE collections ADD COLUMN variables TEXT NOT NULL DEFAULT '[]'",
  };
  for (const char* table :
       {"workspaces", "collections", "requests", "environments", "response_schemas", "error_templates"}) {
    const std::string t(table);
    out.push_back("ALTER TABLE " + t + " ADD COLUMN sync_status TEXT NOT NULL DEFAULT 'pending'");
    out.push_back("ALTER TABLE " + t + " ADD COLUMN version INTEGER NOT NULL DEFAULT 1");
    out.push_back("ALTER TABLE " + t + " ADD COLUMN remote_id TEXT");
  }
  // remote_id before version, the order kHistoryColumns gives these two columns.
  out.push_back("ALTER TABLE request_history ADD COLUMN remote_id TEXT");
  out.push_back("ALTER TABLE request_history ADD COLUMN version INTEGER NOT NULL DEFAULT 1");
  return out;
}

// The current form of one index: its name, its table and its key columns in key order.
struct IndexForm {
  const char* name;
  const char* table;
  std::vector<std::string> columns;
};

const std::vector<IndexForm>& index_forms() {
  static const std::vector<IndexForm> forms = {
      {"request_history_workspace_id_idx", "request_history", {"workspace_id", "created_at"}},
      {"requests_workspace_id_idx", "requests", {"workspace_id", "sort_order", "created_at"}},
  };
  return forms;
}

Result<std::vector<std::string>> index_columns(sqlite3* conn, const std::string& name) {
  TRY_ASSIGN(Statement info, Statement::prepare(conn, "SELECT name FROM pragma_index_info(?1) ORDER BY seqno"));
  info.bind_text(1, name);
  std::vector<std::string> columns;
  while (true) {
    TRY_ASSIGN(bool row, info.step());
    if (!row) break;
    columns.emplace_back(info.column_bytes(0));
  }
  return columns;
}

}  // namespace

Status apply_index_migrations(sqlite3* conn) {
  for (const IndexForm& form : index_forms()) {
    TRY_ASSIGN(std::vector<std::string> columns, index_columns(conn, form.name));
    // An index already in its current form is left alone, so running this again changes nothing.
    if (columns == form.columns) continue;
    std::string list;
    // Joins the columns with ", ": {"workspace_id", "created_at"} becomes "workspace_id,
    // created_at".
    for (const std::string& c : form.columns) list += (list.empty() ? "" : ", ") + c;
    // Drops the index only when an earlier form exists; an empty list means there is no index, and
    // CREATE runs alone.
    if (!columns.empty()) TRY(exec(conn, ("DROP INDEX " + std::string(form.name)).c_str()));
    TRY(exec(conn, ("CREATE INDEX " + std::string(form.name) + " ON " + form.table + "(" + list + ")").c_str()));
  }
  return Status::Ok();
}

std::span<const std::string> column_migrations() {
  // Built once on first call; the static keeps the strings alive behind the returned span.
  static const std::vector<std::string> statements = build();
  return statements;
}

Status apply_column_migrations(sqlite3* conn) {
  for (const std::string& sql : column_migrations()) {
    Status s = exec(conn, sql.c_str());
    if (s.ok()) continue;
    if (s.error().find("duplicate column") != std::string::npos) continue;
    return s;
  }
  return Status::Ok();
}

}  // namespace tavelin::db
