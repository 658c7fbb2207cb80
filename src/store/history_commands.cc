// History commands. History rows are written once, never updated, carry no
// sync status and are removed for good, a workspace at a time.
#include <sqlite3.h>

#include <iterator>

#include "base/ids.h"
#include "store/store_commands.h"
#include "store/store_support.h"

namespace tavelin::store {
namespace {

// A history record is its id, the fields of AddHistoryData in their order,
// and its creation time, so that a new entry can be stored and answered
// straight from the arguments: bodies can be megabytes.
constexpr bool data_fills_the_record() {
  const auto columns = HistoryEntry::kTable.record_columns();
  const auto& fields = AddHistoryData::kFields;
  if (columns.size() != std::size(fields) + 2) return false;
  if (columns.front().name != "id" || columns.back().name != "created_at") return false;
  for (size_t i = 0; i < std::size(fields); ++i) {
    if (columns[i + 1].json != fields[i].key) return false;
  }
  return true;
}
static_assert(data_fills_the_record(), "AddHistoryData must list the history columns between id and created_at");

Result<Json> list_history_rows(Database& db, const std::string& workspace_id, std::optional<uint32_t> limit,
                               bool with_bodies) {
  auto lock = db.lock();
  // Newest first: "... WHERE workspace_id = ?1 ORDER BY created_at DESC
  // LIMIT ?2", with the keys sorted apart from the (large) bodies.
  TRY_ASSIGN(db::Statement order,
             db::Statement::prepare(lock.conn(),
                                    "SELECT rowid FROM request_history WHERE workspace_id = ?1 "
                                    "ORDER BY created_at DESC LIMIT ?2"));
  order.bind_text(1, workspace_id);
  order.bind_int(2, limit.value_or(50));
  // Without bodies the body column reads as NULL, so SQLite never loads
  // the (possibly many megabytes of) body pages at all.
  static const std::string with = select_columns<HistoryEntry>() + "WHERE rowid = ?1";
  static const std::string without = [] {
    std::string sql = with;
    const std::string column = "response_body";
    sql.replace(sql.find(column), column.size(), "NULL");
    return sql;
  }();
  TRY_ASSIGN(db::Statement fetch, db::Statement::prepare(lock.conn(), with_bodies ? with : without));
  return list_json_by_rowid<HistoryEntry>(order, fetch);
}

// Writes one entry; answers its id and creation time. `response_body`, when
// given, is stored in place of the data's own.
Result<std::pair<std::string, int64_t>> insert_history(Database& db, const AddHistoryData& data,
                                                       std::optional<std::string_view> response_body = {}) {
  const std::string id = new_uuid_v4();
  const int64_t now = now_ms();
  auto lock = db.lock();
  static const std::string insert = insert_sql(HistoryEntry::kTable);
  TRY_ASSIGN(db::Statement stmt, db::Statement::prepare(lock.conn(), insert));
  stmt.bind_text(1, id);
  int index = 2;
  AddHistoryData::visit(data, [&](const tables::Column& column, const auto& value) {
    if (response_body && column.json == "responseBody") {
      stmt.bind_text(index++, *response_body);
    } else {
      bind_member(stmt, index++, value);
    }
  });
  stmt.bind_int(index, now);
  TRY(stmt.run());
  return std::make_pair(id, now);
}

}  // namespace

Result<Json> list_history(Database& db, const std::string& workspace_id, std::optional<uint32_t> limit) {
  return list_history_rows(db, workspace_id, limit, true);
}

Result<Json> list_history_heads(Database& db, const std::string& workspace_id, std::optional<uint32_t> limit) {
  return list_history_rows(db, workspace_id, limit, false);
}

namespace {

// Hands `use` the stored body of entry `id` (nullopt when it has none)
// while the row is still read, so a large body is copied at most once.
template <class Use>
auto with_history_body(Database& db, const std::string& id, Use use)
    -> decltype(use(std::optional<std::string_view>())) {
  auto lock = db.lock();
  TRY_ASSIGN(db::Statement stmt,
             db::Statement::prepare(lock.conn(), "SELECT response_body FROM request_history WHERE id = ?1"));
  stmt.bind_text(1, id);
  TRY_ASSIGN(bool found, stmt.step());
  if (!found) return err("History entry not found");
  if (stmt.column_type(0) == SQLITE_NULL) return use(std::nullopt);
  return use(std::optional<std::string_view>(stmt.column_bytes(0)));
}

}  // namespace

Result<Json> get_history_body(Database& db, const std::string& id) {
  return with_history_body(db, id, [](std::optional<std::string_view> body) -> Result<Json> {
    if (!body) return null_json();
    JsonWriter w(body->size() + 16);
    w.string(*body);
    return std::move(w).take();
  });
}

Result<Json> record_history_entry(Database& db, const AddHistoryData& data) {
  TRY(insert_history(db, data));
  return null_json();
}

Result<Json> record_history_entry(Database& db, const AddHistoryData& data, std::string_view response_body) {
  TRY(insert_history(db, data, response_body));
  return null_json();
}

Result<std::optional<std::string>> read_history_body(Database& db, const std::string& id) {
  return with_history_body(db, id, [](std::optional<std::string_view> body) -> Result<std::optional<std::string>> {
    if (!body) return std::optional<std::string>();
    return std::optional<std::string>(std::string(*body));
  });
}

Result<Json> add_history_entry(Database& db, const AddHistoryData& data) {
  TRY_ASSIGN(auto written, insert_history(db, data));
  const auto& [id, now] = written;

  size_t size = 512 + data.url.size() + data.request_headers.size() + data.response_headers.size();
  if (data.request_body) size += data.request_body->size();
  if (data.response_body) size += data.response_body->size();
  const auto columns = HistoryEntry::kTable.record_columns();
  JsonWriter w(size);
  w.begin_object().field(columns.front().json, id);
  AddHistoryData::visit(data, [&](const tables::Column& column, const auto& value) {
    write_member(w, column.json, value);
  });
  w.field(columns.back().json, now).end_object();
  return std::move(w).take();
}

Result<Json> clear_history(Database& db, const std::string& workspace_id) {
  auto lock = db.lock();
  TRY_ASSIGN(db::Statement stmt,
             db::Statement::prepare(lock.conn(), "DELETE FROM request_history WHERE workspace_id = ?1"));
  stmt.bind_text(1, workspace_id);
  TRY(stmt.run());
  return null_json();
}

}  // namespace tavelin::store
