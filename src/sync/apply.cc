// The batch of apply_remote_sync and upsert_row. Statements whose text is
// built per call (upsert_row's) are cached by text within a batch: a batch
// of thousands of operations uses a handful of distinct shapes.
#include "sync/apply.h"

#include <sqlite3.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <memory>
#include <unordered_map>

#include "db/statement.h"
#include "base/ids.h"
#include "sync/sync_meta.h"

namespace tavelin::sync {

class StatementCache {
 public:
  explicit StatementCache(sqlite3* conn) : conn_(conn) {}

  // The statement for `sql`, reset (the caller binds every parameter
  // again), or the prepare error.
  Result<db::Statement*> get(const std::string& sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
      TRY_ASSIGN(auto stmt, db::Statement::prepare(conn_, sql));
      it = statements_.emplace(sql, std::make_unique<db::Statement>(std::move(stmt))).first;
    }
    it->second->reset();
    return it->second.get();
  }

 private:
  sqlite3* conn_;
  std::unordered_map<std::string, std::unique_ptr<db::Statement>> statements_;
};

namespace {

// Binds `v`; the JSON text of an array or object goes to `texts`, whose
// elements stay in place (text is bound without a copy) until it is
// destroyed.
void bind_value(db::Statement& stmt, int index, const Json& v, std::deque<std::string>& texts) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      stmt.bind_null(index);
      return;
    case Json::value_t::boolean:
      stmt.bind_int(index, v.get<bool>() ? 1 : 0);
      return;
    case Json::value_t::number_integer:
      stmt.bind_int(index, v.get<int64_t>());
      return;
    case Json::value_t::number_unsigned: {
      const uint64_t u = v.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        stmt.bind_double(index, static_cast<double>(u));
      } else {
        stmt.bind_int(index, static_cast<int64_t>(u));
      }
      return;
    }
    case Json::value_t::number_float:
      stmt.bind_double(index, v.get<double>());
      return;
    case Json::value_t::string:
      stmt.bind_text(index, v.get_ref<const std::string&>());
      return;
    default:  // array, object, binary: their compact JSON text, keys sorted
      texts.push_back(v.dump(-1, ' ', false, Json::error_handler_t::replace));
      stmt.bind_text(index, texts.back());
      return;
  }
}

Result<db::Statement*> prepared(sqlite3* conn, const std::string& sql, StatementCache* cache,
                                std::unique_ptr<db::Statement>& own) {
  if (cache) return cache->get(sql);
  TRY_ASSIGN(auto stmt, db::Statement::prepare(conn, sql));
  own = std::make_unique<db::Statement>(std::move(stmt));
  return own.get();
}

bool row_exists(sqlite3* conn, const SyncTable& table, std::string_view id, StatementCache* cache) {
  std::unique_ptr<db::Statement> own;
  auto stmt = prepared(conn, "SELECT COUNT(*) > 0 FROM " + std::string(table.name) + " WHERE id = ?1", cache, own);
  if (!stmt.ok()) return false;
  stmt.value()->bind_text(1, id);
  auto row = stmt.value()->step();
  const bool exists = row.ok() && row.value() && stmt.value()->column_int(0) != 0;
  stmt.value()->reset();
  return exists;
}

constexpr size_t kMaxColumns = 32;

}  // namespace

Status upsert_row(sqlite3* conn, const SyncTable& table, std::string_view id, const Json& data, RowState state,
                  StatementCache* cache) {
  if (!data.is_object()) return err("Data is not an object");
  const auto columns = table.synced_columns();
  if (columns.empty()) return Status::Ok();

  // Which value each synced column takes: the exact name first, else the
  // camelCase form.
  const size_t n = std::min(columns.size(), kMaxColumns);
  const Json* values[kMaxColumns] = {};
  for (size_t i = 0; i < n; ++i) {
    auto exact = data.find(std::string(columns[i].name));
    if (exact != data.end()) {
      values[i] = &*exact;
      continue;
    }
    auto camel = data.find(std::string(columns[i].json));
    if (camel != data.end()) values[i] = &*camel;
  }

  const std::string_view status = state == RowState::kSynced ? "synced" : "pending";
  std::deque<std::string> texts;
  std::string sql;
  std::vector<const Json*> bound;
  const bool exists = row_exists(conn, table, id, cache);
  if (exists) {
    sql = "UPDATE " + std::string(table.name) + " SET ";
    for (size_t i = 0; i < n; ++i) {
      if (!values[i] || columns[i].name == "id") continue;
      sql += std::string(columns[i].name) + " = ?, ";
      bound.push_back(values[i]);
    }
    sql += "sync_status = ? WHERE id = ?";
  } else {
    std::string names, marks;
    bool has_id = false;
    for (size_t i = 0; i < n; ++i) {
      if (!values[i]) continue;
      if (columns[i].name == "id") has_id = true;
      names += std::string(columns[i].name) + ", ";
      marks += "?, ";
      bound.push_back(values[i]);
    }
    if (!has_id) {
      // Data without an id: the row takes the id it was written under.
      names += "id, ";
      marks += "?, ";
      bound.push_back(nullptr);
    }
    sql = "INSERT INTO " + std::string(table.name) + " (" + names + "sync_status) VALUES (" + marks + "?)";
  }

  std::unique_ptr<db::Statement> own;
  TRY_ASSIGN(db::Statement * stmt, prepared(conn, sql, cache, own));
  int index = 1;
  for (const Json* v : bound) {
    if (v) {
      bind_value(*stmt, index++, *v, texts);
    } else {
      stmt->bind_text(index++, id);
    }
  }
  stmt->bind_text(index++, status);
  if (exists) stmt->bind_text(index++, id);
  Status ran = stmt->run();
  stmt->reset();
  return ran;
}

namespace {

// Statements of one batch whose text depends only on the table.
struct TableStatements {
  std::unique_ptr<db::Statement> pending, updated_at, remove;
};

db::Statement* table_statement(sqlite3* conn, std::unique_ptr<db::Statement>& slot, const std::string& sql) {
  if (!slot) {
    auto stmt = db::Statement::prepare(conn, sql);
    if (!stmt.ok()) return nullptr;
    slot = std::make_unique<db::Statement>(std::move(stmt).value());
  }
  slot->reset();
  return slot.get();
}

bool is_pending(sqlite3* conn, TableStatements& s, const SyncTable& table, std::string_view id) {
  db::Statement* stmt =
      table_statement(conn, s.pending, "SELECT sync_status = 'pending' FROM " + std::string(table.name) + " WHERE id = ?1");
  if (!stmt) return false;
  stmt->bind_text(1, id);
  auto row = stmt->step();
  const bool pending = row.ok() && row.value() && stmt->column_type(0) == SQLITE_INTEGER && stmt->column_int(0) != 0;
  stmt->reset();
  return pending;
}

int64_t local_time(sqlite3* conn, TableStatements& s, const SyncTable& table, std::string_view id) {
  db::Statement* stmt =
      table_statement(conn, s.updated_at, "SELECT updated_at FROM " + std::string(table.name) + " WHERE id = ?1");
  if (!stmt) return 0;
  stmt->bind_text(1, id);
  auto row = stmt->step();
  const int64_t t = row.ok() && row.value() && stmt->column_type(0) == SQLITE_INTEGER ? stmt->column_int(0) : 0;
  stmt->reset();
  return t;
}

}  // namespace

BatchOutcome apply_remote_operations(db::Database& db, const std::vector<SyncOperation>& ops, int64_t batch_time) {
  BatchOutcome out;
  auto lock = db.lock();
  sqlite3* conn = lock.conn();
  if (Status begun = db::exec(conn, "BEGIN"); !begun.ok()) {
    out.errors.push_back("Failed to begin transaction: " + begun.error());
    return out;
  }

  StatementCache cache(conn);
  RowReader reader(conn);
  TableStatements per_table[8];
  auto conflict_insert = db::Statement::prepare(
      conn,
      "INSERT INTO sync_conflicts (id, entity_type, entity_id, entity_name, local_data, remote_data, "
      "local_timestamp, remote_timestamp, resolved, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, ?9)");

  const auto tables = sync_tables();
  for (const SyncOperation& op : ops) {
    const SyncTable* table = find_sync_table(op.entity_type);
    if (!table) {
      out.errors.push_back("Unknown entity type: " + op.entity_type);
      continue;
    }
    TableStatements& s = per_table[std::find(tables.begin(), tables.end(), table) - tables.begin()];
    const bool writes = op.action == "create" || op.action == "update";

    if (writes && is_pending(conn, s, *table, op.entity_id)) {
      SyncConflict c;
      c.id = new_uuid_v4();
      c.entity_type = op.entity_type;
      c.entity_id = op.entity_id;
      c.local_data = reader.fetch(*table, op.entity_id).value_or(Json());
      c.remote_data = op.data;
      auto name = c.local_data.is_object() ? c.local_data.find("name") : c.local_data.end();
      c.entity_name = c.local_data.is_object() && name != c.local_data.end() && name->is_string()
                          ? name->get<std::string>()
                          : "Unknown";
      c.local_timestamp = local_time(conn, s, *table, op.entity_id);
      c.remote_timestamp = op.timestamp;
      c.created_at = batch_time;
      if (conflict_insert.ok()) {
        db::Statement& ins = conflict_insert.value();
        ins.reset();
        const std::string local_text = c.local_data.dump(-1, ' ', false, Json::error_handler_t::replace);
        const std::string remote_text = c.remote_data.dump(-1, ' ', false, Json::error_handler_t::replace);
        ins.bind_text(1, c.id);
        ins.bind_text(2, c.entity_type);
        ins.bind_text(3, c.entity_id);
        ins.bind_text(4, c.entity_name);
        ins.bind_text(5, local_text);
        ins.bind_text(6, remote_text);
        ins.bind_int(7, c.local_timestamp);
        ins.bind_text(8, c.remote_timestamp);
        ins.bind_int(9, c.created_at);
        (void)ins.run();
        ins.reset();
      }
      out.conflicts.push_back(std::move(c));
      continue;
    }

    if (writes) {
      if (op.data.is_null()) continue;
      Status s2 = upsert_row(conn, *table, op.entity_id, op.data, RowState::kSynced, &cache);
      if (!s2.ok()) {
        out.errors.push_back("Failed to upsert " + std::string(table->name) + "/" + op.entity_id + ": " + s2.error());
      }
      continue;
    }
    if (op.action == "delete") {
      db::Statement* del = table_statement(
          conn, s.remove, "UPDATE " + std::string(table->name) + " SET deleted_at = ?1, sync_status = 'synced' WHERE id = ?2");
      Status removed = del ? Status::Ok() : Status(err(db::last_error(conn)));
      if (del) {
        del->bind_int(1, batch_time);
        del->bind_text(2, op.entity_id);
        removed = del->run();
        del->reset();
      }
      if (!removed.ok()) {
        out.errors.push_back("Failed to delete " + std::string(table->name) + "/" + op.entity_id + ": " +
                             removed.error());
      }
      continue;
    }
    out.errors.push_back("Unknown action: " + op.action);
  }

  if (!out.errors.empty()) {
    (void)db::exec(conn, "ROLLBACK");
  } else if (Status committed = db::exec(conn, "COMMIT"); !committed.ok()) {
    out.errors.push_back("Failed to commit transaction: " + committed.error());
    (void)db::exec(conn, "ROLLBACK");
  } else {
    out.committed = true;
  }
  // The conflict rows of a rolled-back batch are gone; the batch comes
  // again with the next pull and records them then.
  if (!out.committed) out.conflicts.clear();
  return out;
}

ApplyRemoteResult apply_pulled_batch(db::Database& db, const std::vector<SyncOperation>& ops) {
  BatchOutcome batch = apply_remote_operations(db, ops, now_ms());
  ApplyRemoteResult result;
  if (batch.committed) result.applied_count = ops.size() - batch.conflicts.size();
  result.errors = std::move(batch.errors);
  result.conflicts = std::move(batch.conflicts);

  auto lock = db.lock();
  sqlite3* conn = lock.conn();
  if (batch.committed) {
    const std::string now = millis_text(now_ms());
    (void)write_meta(conn, kLastSyncedAtKey, now);
    (void)write_meta(conn, kLastAppliedAtKey, now);
  } else if (auto applied = read_meta(conn, kLastAppliedAtKey)) {
    (void)write_meta(conn, kLastSyncedAtKey, *applied);
  } else {
    (void)delete_meta(conn, kLastSyncedAtKey);
  }
  return result;
}

std::string apply_result_json(const ApplyRemoteResult& r) {
  JsonWriter w;
  w.begin_object();
  w.key("appliedCount").unsigned_integer(r.applied_count);
  w.key("errors").begin_array();
  for (const std::string& e : r.errors) w.string(e);
  w.end_array();
  w.key("conflicts").begin_array();
  for (const SyncConflict& c : r.conflicts) write_json(w, c);
  w.end_array();
  w.end_object();
  return std::move(w).take();
}

}  // namespace tavelin::sync
