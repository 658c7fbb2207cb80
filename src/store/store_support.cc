// Shared pieces of the store commands. The partial update numbers its
// parameters in the order members are added, so the SQL text and the bound
// values cannot drift apart.
#include "store/store_support.h"

#include "base/ids.h"

#include <sqlite3.h>

#include <limits>

namespace tavelin::store {

// Result is the query's single integer plus one. For example, a largest sort_order of 4 gives 5,
// and a scope answered with -1 gives 0. A NULL answer gives 0 as well, because it is not
// SQLITE_INTEGER.
int64_t next_sort_order(sqlite3* conn, std::string_view sql, std::string_view scope_id) {
  auto stmt = db::Statement::prepare(conn, sql);
  if (!stmt.ok()) return 0;
  stmt->bind_text(1, scope_id);
  auto row = stmt->step();
  // A step error, no row at all, or a value of any type other than integer (NULL, REAL, TEXT) all
  // fall back to 0.
  if (!row.ok() || !row.value() || stmt->column_type(0) != SQLITE_INTEGER) return 0;
  const int64_t largest = stmt->column_int(0);
  // Saturates instead of wrapping: once the largest value is reached, further new rows get that
  // same value and share it.
  if (largest == std::numeric_limits<int64_t>::max()) return largest;
  return largest + 1;
}

// `table` is spliced into the SQL text; only `now` and `id` are bound. There is no deleted_at
// condition, so deleting an already deleted row sets deleted_at to `now` again and marks it
// pending again.
Status soft_delete(sqlite3* conn, std::string_view table, std::string_view id, int64_t now) {
  const std::string sql = "UPDATE " + std::string(table) + " SET deleted_at = ?1, sync_status = 'pending' WHERE id = ?2";
  TRY_ASSIGN(db::Statement stmt, db::Statement::prepare(conn, sql));
  stmt.bind_int(1, now);
  stmt.bind_text(2, id);
  return stmt.run();
}

// The parameter number is values_.size(), so every set() must push its value before calling add().
// For example, the third given member becomes "column = ?3".
void PartialUpdate::add(std::string_view column) {
  if (!items_.empty()) items_.append(", ");
  items_.append(column);
  items_.append(" = ?");
  items_.append(std::to_string(values_.size()));  // its value was just pushed
}

void PartialUpdate::set(std::string_view column, const std::optional<std::string>& value) {
  if (!value) return;
  // The view points into the caller's string, not into a copy owned here.
  values_.emplace_back(std::string_view(*value));
  add(column);
}

void PartialUpdate::set(std::string_view column, const std::optional<int64_t>& value) {
  if (!value) return;
  values_.emplace_back(*value);
  add(column);
}

void PartialUpdate::set(std::string_view column, const std::optional<bool>& value) {
  if (!value) return;
  // A given false still counts as given and is bound as 0.
  values_.emplace_back(int64_t{*value ? 1 : 0});
  add(column);
}

std::string PartialUpdate::sql(std::string_view table) const {
  // With two given members the SET items use ?1 and ?2, updated_at takes ?3 and id takes ?4. run()
  // binds in the same order.
  const size_t n = values_.size() + 1;  // number of the updated_at parameter
  std::string out = "UPDATE ";
  out.append(table);
  out.append(" SET ");
  out.append(items_);
  out.append(", updated_at = ?" + std::to_string(n) + ", sync_status = 'pending'");
  out.append(" WHERE id = ?" + std::to_string(n + 1) + " AND deleted_at IS NULL");
  return out;
}

Status PartialUpdate::run(sqlite3* conn, std::string_view table, std::string_view id, int64_t now) {
  // Returns before preparing anything, so no row is touched and none is marked pending.
  if (empty()) return Status::Ok();
  TRY_ASSIGN(db::Statement stmt, db::Statement::prepare(conn, sql(table)));
  // Binds in the order values_ was filled, which is the order add() numbered the items, so each ?n
  // gets its own value.
  int index = 1;
  for (const auto& value : values_) {
    if (const auto* text = std::get_if<std::string_view>(&value)) {
      stmt.bind_text(index, *text);
    } else {
      stmt.bind_int(index, std::get<int64_t>(value));
    }
    ++index;
  }
  // After the loop, index is values_.size() + 1, the same n that sql() gave updated_at.
  stmt.bind_int(index, now);
  stmt.bind_text(index + 1, id);
  return stmt.run();
}

Status reorder_rows(sqlite3* conn, std::string_view table, const std::vector<ReorderItem>& items) {
  // An empty list opens no transaction.
  if (items.empty()) return Status::Ok();
  // Each TRY below returns before commit, so a failure leaves the transaction uncommitted.
  TRY_ASSIGN(db::Transaction tx, db::Transaction::begin(conn));
  TRY_ASSIGN(db::Statement stmt,
             db::Statement::prepare(conn, "UPDATE " + std::string(table) +
                                              " SET sort_order = ?1, sync_status = 'pending' WHERE id = ?2"));
  // A row that takes a new place notes the time of the change: its
  // updated_at stays, yet the new place must reach the other devices.
  TRY_ASSIGN(db::Statement noted,
             db::Statement::prepare(conn, "INSERT INTO sync_changes (entity_table, entity_id, changed_at) SELECT '" +
                                              std::string(table) + "', id, ?3 FROM " + std::string(table) +
                                              " WHERE id = ?2 AND sort_order IS NOT ?1 ON CONFLICT (entity_table, "
                                              "entity_id) DO UPDATE SET changed_at = MAX(changed_at, "
                                              "excluded.changed_at)"));
  // One time for the whole reorder, so every noted row gets the same changed_at.
  const int64_t now = now_ms();
  for (const ReorderItem& item : items) {
    // The note must run before the update: its `sort_order IS NOT ?1` compares against the old
    // place. Run afterwards, it would always find the new place and note nothing. IS NOT also
    // notes a row whose old sort_order was NULL.
    noted.reset();
    noted.bind_int(1, item.sort_order);
    noted.bind_text(2, item.id);
    noted.bind_int(3, now);
    TRY(noted.run());
    // Reset before rebinding so the same prepared statement serves every item.
    stmt.reset();
    stmt.bind_int(1, item.sort_order);
    stmt.bind_text(2, item.id);
    TRY(stmt.run());
  }
  TRY(tx.commit());
  return Status::Ok();
}

}  // namespace tavelin::store
