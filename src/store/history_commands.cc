// History commands. History rows are written once, never updated, carry no
// sync status and are removed for good, a workspace at a time.
#include <iterator>

#include "base/ids.h"
#include "store/store_commands.h"
#include "store/store_support.h"

namespace tavelin::commands {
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

}  // namespace

Result<Json> list_history(Database& db, const std::string& workspace_id, std::optional<uint32_t> limit) {
  auto lock = db.lock();
  // Newest first: "... WHERE workspace_id = ?1 ORDER BY created_at DESC
  // LIMIT ?2", with the keys sorted apart from the (large) bodies.
  TRY_ASSIGN(db::Statement order,
             db::Statement::prepare(lock.conn(),
                                    "SELECT rowid FROM request_history WHERE workspace_id = ?1 "
                                    "ORDER BY created_at DESC LIMIT ?2"));
  order.bind_text(1, workspace_id);
  order.bind_int(2, limit.value_or(50));
  TRY_ASSIGN(db::Statement fetch,
             db::Statement::prepare(lock.conn(), select_columns<HistoryEntry>() + "WHERE rowid = ?1"));
  return list_json_by_rowid<HistoryEntry>(order, fetch);
}

Result<Json> add_history_entry(Database& db, const AddHistoryData& data) {
  const std::string id = new_uuid_v4();
  const int64_t now = now_ms();
  auto lock = db.lock();
  static const std::string insert = insert_sql(HistoryEntry::kTable);
  TRY_ASSIGN(db::Statement stmt, db::Statement::prepare(lock.conn(), insert));
  stmt.bind_text(1, id);
  int index = 2;
  AddHistoryData::visit(data, [&](const tables::Column&, const auto& value) { bind_member(stmt, index++, value); });
  stmt.bind_int(index, now);
  TRY(stmt.run());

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

}  // namespace tavelin::commands
