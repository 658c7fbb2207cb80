// The batch of apply_remote_sync and upsert_row. Statements whose text is
// built per call (upsert_row's) are cached by text within a batch: a batch
// of thousands of operations uses a handful of distinct shapes.
#include "sync/apply.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <limits>
#include <memory>
#include <thread>
#include <unordered_map>

#include "db/statement.h"
#include "base/ids.h"
#include "sync/exact_json.h"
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
    case Json::value_t::binary:
      if (args::is_wide_integer(v)) {
        // A whole number beyond 64 bits, like an unsigned one beyond the
        // signed range: REAL.
        const auto& digits = v.get_binary();
        stmt.bind_double(index, std::strtod(std::string(digits.begin(), digits.end()).c_str(), nullptr));
        return;
      }
      [[fallthrough]];
    default:  // array, object: their compact JSON text, keys sorted, numbers as written
      texts.push_back(exact_json::dump(v));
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
  std::unique_ptr<db::Statement> state, updated_at, remove, seen;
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

// What this copy knows of a row before an operation touches it.
struct LocalState {
  bool exists = false;
  bool pending = false;
  bool deleted = false;
  // The time of the version last exchanged with the server (remote_id).
  std::optional<int64_t> seen;
};

LocalState local_state(sqlite3* conn, TableStatements& s, const SyncTable& table, std::string_view id) {
  LocalState out;
  db::Statement* stmt = table_statement(
      conn, s.state, "SELECT sync_status = 'pending', remote_id, deleted_at IS NOT NULL FROM " + std::string(table.name) +
                 " WHERE id = ?1");
  if (!stmt) return out;
  stmt->bind_text(1, id);
  auto row = stmt->step();
  if (row.ok() && row.value()) {
    out.exists = true;
    out.pending = stmt->column_type(0) == SQLITE_INTEGER && stmt->column_int(0) != 0;
    if (stmt->column_type(1) == SQLITE_TEXT) out.seen = parse_timestamp(stmt->column_bytes(1));
    out.deleted = stmt->column_int(2) != 0;
  }
  stmt->reset();
  return out;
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

Status record_seen(sqlite3* conn, TableStatements& s, const SyncTable& table, const SyncOperation& op) {
  db::Statement* stmt =
      table_statement(conn, s.seen, "UPDATE " + std::string(table.name) + " SET remote_id = ?1 WHERE id = ?2");
  if (!stmt) return err(db::last_error(conn));
  stmt->bind_text(1, op.timestamp);
  stmt->bind_text(2, op.entity_id);
  Status ran = stmt->run();
  stmt->reset();
  return ran;
}

// A value of operation data in the form the row reader gives it: JSON
// columns parsed, booleans as the integers they are stored as.
Json comparable(std::string_view column, const Json& v) {
  if (v.is_boolean()) return Json(v.get<bool>() ? 1 : 0);
  if (is_json_column(column) && v.is_string()) {
    const std::string& text = v.get_ref<const std::string&>();
    if (!text.empty() && (text.front() == '{' || text.front() == '[')) {
      auto parsed = exact_json::parse(text, kMaxColumnNesting);
      if (parsed.ok()) return std::move(parsed).value();
    }
  }
  return v;
}

// True when every content column the remote data names holds the same
// value in the local row (`local`, as RowReader::fetch gives it). The
// times of the change do not count: the same content saved twice is one
// version.
bool same_content(const SyncTable& table, const Json& local, const Json& remote) {
  if (!local.is_object() || !remote.is_object()) return false;
  for (const auto& column : table.synced_columns()) {
    if (column.name == "created_at" || column.name == "updated_at") continue;
    auto value = remote.find(std::string(column.name));
    if (value == remote.end()) value = remote.find(std::string(column.json));
    if (value == remote.end()) continue;
    auto mine = local.find(std::string(column.json));
    const Json here = mine == local.end() ? Json() : *mine;
    if (comparable(column.name, here) != comparable(column.name, *value)) return false;
  }
  return true;
}

bool is_foreign_key_failure(sqlite3* conn) {
  return sqlite3_extended_errcode(conn) == SQLITE_CONSTRAINT_FOREIGNKEY;
}

// The operation of a batch with what ordering needs.
struct Planned {
  const SyncOperation* op;
  const SyncTable* table;  // nullptr: unknown kind
  size_t rank;             // the table's place in sync_tables()
  std::optional<int64_t> time;
};

// The operations worth looking at, parents first: the ones this copy
// wrote itself are dropped (it holds them already), and of several
// operations for one row only the newest is kept (the later one in the
// batch on equal or unreadable times), so a pull answered in any order
// ends with each row's latest version. Workspaces come before
// collections, collections before requests, and so on; collections under
// collections are ordered by the retry of apply_remote_operations.
std::vector<Planned> plan(const std::vector<const SyncOperation*>& ops, std::string_view own_client) {
  const auto tables = sync_tables();
  std::vector<Planned> planned;
  planned.reserve(ops.size());
  std::unordered_map<std::string, size_t> latest;  // kind + id -> index in planned
  for (const SyncOperation* op : ops) {
    if (!own_client.empty() && op->client_id == own_client) continue;
    const SyncTable* table = find_sync_table(op->entity_type);
    // An unknown kind fails the batch wherever it stands; it goes first.
    const size_t rank = table ? std::find(tables.begin(), tables.end(), table) - tables.begin() : 0;
    Planned p{op, table, rank, parse_timestamp(op->timestamp)};
    if (!table) {
      planned.push_back(p);
      continue;
    }
    const std::string key = op->entity_type + '\n' + op->entity_id;
    auto found = latest.find(key);
    if (found == latest.end()) {
      latest.emplace(key, planned.size());
      planned.push_back(p);
      continue;
    }
    Planned& earlier = planned[found->second];
    if (!earlier.time || !p.time || *p.time >= *earlier.time) earlier = p;
  }
  std::stable_sort(planned.begin(), planned.end(), [](const Planned& a, const Planned& b) { return a.rank < b.rank; });
  return planned;
}

std::vector<SyncOperation> read_held(sqlite3* conn) {
  auto text = read_meta(conn, kHeldOperationsKey);
  if (!text) return {};
  auto parsed = exact_json::parse(*text);
  if (!parsed.ok()) return {};
  auto ops = read_sync_operations(parsed.value());
  return ops.ok() ? std::move(ops).value() : std::vector<SyncOperation>();
}

}  // namespace

namespace {

// How a long batch is cut into transactions: a chunk ends once it has run
// kChunkBudget (and holds at least kChunkMinOps operations, so that a
// small batch stays one transaction on a slow machine too), and never
// holds more than kChunkMaxOps. Between chunks the lock stays free for
// kChunkPause, so that a store command waiting for it takes it; a
// command then waits at most one chunk, not the whole batch.
constexpr size_t kChunkMinOps = 64;
constexpr size_t kChunkMaxOps = 2000;
constexpr auto kChunkBudget = std::chrono::milliseconds(20);
constexpr auto kChunkPause = std::chrono::milliseconds(1);

bool known_action(const std::string& action) { return action == "create" || action == "update" || action == "delete"; }

}  // namespace

BatchOutcome apply_remote_operations(db::Database& db, const std::vector<SyncOperation>& ops, int64_t batch_time,
                                     std::optional<int64_t> pull_cursor, bool record_sync_time) {
  BatchOutcome out;
  std::string own_client;
  // Operations held back by earlier batches go first, so that anything
  // newer for the same row in this batch supersedes them. They stay
  // stored until the last chunk replaces them.
  std::vector<SyncOperation> held_before;
  {
    auto lock = db.lock();
    own_client = get_device_id_inner(lock.conn());
    held_before = read_held(lock.conn());
  }
  std::vector<const SyncOperation*> all;
  all.reserve(held_before.size() + ops.size());
  for (const SyncOperation& op : held_before) all.push_back(&op);
  for (const SyncOperation& op : ops) all.push_back(&op);
  // Planned without the lock: a pull of tens of thousands of operations
  // takes a while to order.
  const std::vector<Planned> planned = plan(all, own_client);
  out.considered = all.size();

  // An operation that no copy can apply (an unknown kind or action) fails
  // the batch as a whole: such a batch runs as one transaction, so that
  // nothing of it is written.
  bool cuttable = true;
  for (const Planned& p : planned) {
    if (!p.table || !known_action(p.op->action)) cuttable = false;
  }

  // Operations whose parent row has not arrived: tried again once the
  // rest of the batch is in, kept for the next batch when still missing it.
  std::vector<Planned> waiting;
  size_t next = 0;
  bool first_chunk = true;
  for (;;) {
    if (!first_chunk) std::this_thread::sleep_for(kChunkPause);
    first_chunk = false;
    auto lock = db.lock();
    sqlite3* conn = lock.conn();
    // IMMEDIATE takes the write lock first, waiting within the busy
    // timeout beside another writer; a deferred transaction that has read
    // would get "database is locked" at its first write instead.
    if (Status begun = db::exec(conn, "BEGIN IMMEDIATE"); !begun.ok()) {
      out.errors.push_back("Failed to begin transaction: " + begun.error());
      break;
    }

    StatementCache cache(conn);
    RowReader reader(conn);
    TableStatements per_table[8];
    auto conflict_insert = db::Statement::prepare(
        conn,
        "INSERT INTO sync_conflicts (id, entity_type, entity_id, entity_name, local_data, remote_data, "
        "local_timestamp, remote_timestamp, resolved, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, ?9)");
    const size_t errors_before = out.errors.size();
    std::vector<SyncConflict> conflicts;
    size_t changed = 0;

    // Set when a failure has ended the transaction (SQLite rolls back by
    // itself on a full disk, for one): nothing more may run, since each
    // further statement would commit on its own.
    bool ended = false;
    const auto fail = [&](std::string text) {
      out.errors.push_back(std::move(text));
      if (sqlite3_get_autocommit(conn)) ended = true;
    };

    enum class Outcome { kDone, kParentMissing };
    const auto apply_one = [&](const Planned& p) -> Outcome {
      const SyncOperation& op = *p.op;
      if (!p.table) {
        fail("Unknown entity type: " + op.entity_type);
        return Outcome::kDone;
      }
      const SyncTable& table = *p.table;
      TableStatements& s = per_table[p.rank];
      const bool writes = op.action == "create" || op.action == "update";
      if (!writes && op.action != "delete") {
        fail("Unknown action: " + op.action);
        return Outcome::kDone;
      }
      const LocalState here = local_state(conn, s, table, op.entity_id);

      if (writes) {
        // Already seen (pulled again through the overlap of the pull
        // cursor), or older than the version the server took from here.
        if (here.seen && p.time && *p.time <= *here.seen) return Outcome::kDone;
        if (here.pending) {
          std::optional<Json> local = reader.fetch(table, op.entity_id);
          if (local && same_content(table, *local, op.data)) return Outcome::kDone;
          SyncConflict c;
          c.id = new_uuid_v4();
          c.entity_type = op.entity_type;
          c.entity_id = op.entity_id;
          c.local_data = local.value_or(Json());
          c.remote_data = op.data;
          auto name = c.local_data.is_object() ? c.local_data.find("name") : c.local_data.end();
          c.entity_name = c.local_data.is_object() && name != c.local_data.end() && name->is_string()
                              ? name->get<std::string>()
                              : "Unknown";
          c.local_timestamp = local_time(conn, s, table, op.entity_id);
          c.remote_timestamp = op.timestamp;
          c.created_at = batch_time;
          if (conflict_insert.ok()) {
            db::Statement& ins = conflict_insert.value();
            ins.reset();
            const std::string local_text = exact_json::dump(c.local_data);
            const std::string remote_text = exact_json::dump(c.remote_data);
            ins.bind_text(1, c.id);
            ins.bind_text(2, c.entity_type);
            ins.bind_text(3, c.entity_id);
            ins.bind_text(4, c.entity_name);
            ins.bind_text(5, local_text);
            ins.bind_text(6, remote_text);
            ins.bind_int(7, c.local_timestamp);
            ins.bind_text(8, c.remote_timestamp);
            ins.bind_int(9, c.created_at);
            if (Status stored = ins.run(); !stored.ok() && sqlite3_get_autocommit(conn)) {
              fail("Failed to record a conflict for " + std::string(table.name) + "/" + op.entity_id + ": " +
                   stored.error());
            }
            ins.reset();
          }
          // The remote version is seen now, held in the conflict: pulled
          // again, it records no second conflict.
          if (Status seen = record_seen(conn, s, table, op); !seen.ok()) {
            fail("Failed to upsert " + std::string(table.name) + "/" + op.entity_id + ": " + seen.error());
          }
          conflicts.push_back(std::move(c));
          return Outcome::kDone;
        }
        if (op.data.is_null()) return Outcome::kDone;
        Status written = upsert_row(conn, table, op.entity_id, op.data, RowState::kSynced, &cache);
        if (!written.ok() && is_foreign_key_failure(conn) && !sqlite3_get_autocommit(conn)) {
          return Outcome::kParentMissing;
        }
        if (written.ok()) written = record_seen(conn, s, table, op);
        if (written.ok()) ++changed;
        if (!written.ok()) {
          fail("Failed to upsert " + std::string(table.name) + "/" + op.entity_id + ": " + written.error());
        }
        return Outcome::kDone;
      }

      // A delete of a row already deleted and synced here (pulled again
      // through the overlap of the pull cursor) changes nothing: the row
      // keeps the time it was first deleted at. Any other delete wins.
      if (here.deleted && !here.pending) return Outcome::kDone;
      db::Statement* del = table_statement(
          conn, s.remove,
          "UPDATE " + std::string(table.name) +
              " SET deleted_at = ?1, sync_status = 'synced', remote_id = ?3 WHERE id = ?2");
      Status removed = del ? Status::Ok() : Status(err(db::last_error(conn)));
      if (del) {
        del->bind_int(1, batch_time);
        del->bind_text(2, op.entity_id);
        del->bind_text(3, op.timestamp);
        removed = del->run();
        del->reset();
      }
      if (removed.ok() && here.exists) ++changed;
      if (!removed.ok()) {
        fail("Failed to delete " + std::string(table.name) + "/" + op.entity_id + ": " + removed.error());
      }
      return Outcome::kDone;
    };

    // This chunk's share of the batch. Once an operation has failed, the
    // chunk runs to the end of the batch, so that every error is
    // reported, and is rolled back.
    const auto started = std::chrono::steady_clock::now();
    size_t in_chunk = 0;
    while (!ended && next < planned.size()) {
      if (apply_one(planned[next]) == Outcome::kParentMissing) waiting.push_back(planned[next]);
      ++next;
      ++in_chunk;
      if (cuttable && out.errors.size() == errors_before && next < planned.size() &&
          (in_chunk >= kChunkMaxOps ||
           (in_chunk >= kChunkMinOps && std::chrono::steady_clock::now() - started >= kChunkBudget))) {
        break;
      }
    }
    const bool last = ended || next >= planned.size();

    // The last chunk: what waits for its parent is tried again as long as
    // that makes progress; what still lacks it is kept for the next batch,
    // and the pull position moves, both with the last of the batch.
    size_t held_count = 0;
    if (last) {
      while (!ended && !waiting.empty()) {
        std::vector<Planned> still;
        for (const Planned& p : waiting) {
          if (ended) break;
          if (apply_one(p) == Outcome::kParentMissing) still.push_back(p);
        }
        if (still.size() == waiting.size()) break;
        waiting = std::move(still);
      }
      if (!ended) {
        std::vector<SyncOperation> held;
        for (const Planned& p : waiting) held.push_back(*p.op);
        const bool stored = held.empty() ? delete_meta(conn, kHeldOperationsKey).ok()
                                         : write_meta(conn, kHeldOperationsKey, operations_json(held));
        if (!stored) fail("Failed to keep the operations that wait for their parents: " + db::last_error(conn));
        if (pull_cursor && !write_meta(conn, kPullCursorKey, millis_text(*pull_cursor))) {
          fail("Failed to store the pull position: " + db::last_error(conn));
        }
        // With the batch, not after it: one commit for a pull that brings
        // nothing new, not three.
        if (record_sync_time) {
          const std::string now = millis_text(now_ms());
          if (!write_meta(conn, kLastSyncedAtKey, now) || !write_meta(conn, kLastAppliedAtKey, now)) {
            fail("Failed to store the time of the sync: " + db::last_error(conn));
          }
        }
        held_count = held.size();
      }
    }

    bool committed = false;
    if (out.errors.size() != errors_before) {
      if (!sqlite3_get_autocommit(conn)) {
        if (Status undone = db::exec(conn, "ROLLBACK"); !undone.ok()) {
          out.errors.push_back("Failed to roll back transaction: " + undone.error());
        }
      }
    } else if (Status done = db::exec(conn, "COMMIT"); !done.ok()) {
      out.errors.push_back("Failed to commit transaction: " + done.error());
      if (!sqlite3_get_autocommit(conn)) {
        if (Status undone = db::exec(conn, "ROLLBACK"); !undone.ok()) {
          out.errors.push_back("Failed to roll back transaction: " + undone.error());
        }
      }
    } else {
      committed = true;
    }
    // The conflict rows of a rolled-back chunk are gone; its operations
    // come again with the next pull (the pull position has not moved) and
    // record them then. Earlier chunks stay written: pulled again, their
    // operations are recognised as seen.
    if (committed) {
      for (SyncConflict& c : conflicts) out.conflicts.push_back(std::move(c));
      out.changed += changed;
    }
    if (!committed || last) {
      out.committed = committed && last && out.errors.empty();
      if (out.committed) out.held = held_count;
      break;
    }
  }
  return out;
}

ApplyRemoteResult apply_pulled_batch(db::Database& db, const std::vector<SyncOperation>& ops,
                                     std::optional<int64_t> pull_cursor) {
  BatchOutcome batch = apply_remote_operations(db, ops, now_ms(), pull_cursor, /*record_sync_time=*/true);
  ApplyRemoteResult result;
  if (batch.committed) result.applied_count = batch.considered - batch.conflicts.size() - batch.held;
  result.held_count = batch.held;
  result.changed_count = batch.changed;
  result.errors = std::move(batch.errors);
  result.conflicts = std::move(batch.conflicts);

  if (batch.committed) return result;  // the time was stored with the batch
  auto lock = db.lock();
  sqlite3* conn = lock.conn();
  if (auto applied = read_meta(conn, kLastAppliedAtKey)) {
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
  if (r.held_count > 0) w.key("heldCount").unsigned_integer(r.held_count);
  // Only where it differs: a batch of operations pulled again changes nothing.
  if (r.changed_count != r.applied_count) w.key("changedCount").unsigned_integer(r.changed_count);
  w.end_object();
  return std::move(w).take();
}

}  // namespace tavelin::sync
