// The batch of apply_remote_sync and upsert_row. Statements whose text is
// built per call (upsert_row's) are cached by text within a batch: a batch
// of thousands of operations uses a handful of distinct shapes.
#include "sync/apply.h"

#include <sqlite3.h>

#include <array>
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
#include "sync/versions.h"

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
                  StatementCache* cache, std::optional<std::string_view> seen) {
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
    if (seen) sql += "remote_id = ?, ";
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
    if (seen) {
      names += "remote_id, ";
      marks += "?, ";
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
  if (seen) stmt->bind_text(index++, *seen);
  stmt->bind_text(index++, status);
  if (exists) stmt->bind_text(index++, id);
  Status ran = stmt->run();
  stmt->reset();
  return ran;
}

namespace {

// Statements of one batch whose text depends only on the table.
struct TableStatements {
  std::unique_ptr<db::Statement> state, updated_at, remove, seen, exists;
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
  // The version last exchanged with the server (remote_id).
  std::optional<Version> seen;
  // The time of the local change, as the collector would push it.
  int64_t changed = 0;
};

LocalState local_state(sqlite3* conn, TableStatements& s, const SyncTable& table, std::string_view id) {
  LocalState out;
  const std::string name(table.name);
  db::Statement* stmt = table_statement(
      conn, s.state,
      "SELECT t.sync_status = 'pending', t.remote_id, t.deleted_at IS NOT NULL, MAX(t.updated_at, "
      "IFNULL(t.deleted_at, 0), IFNULL(c.changed_at, 0)) FROM " + name + " t LEFT JOIN sync_changes c ON "
      "c.entity_table = '" + name + "' AND c.entity_id = t.id WHERE t.id = ?1");
  if (!stmt) return out;
  stmt->bind_text(1, id);
  auto row = stmt->step();
  if (row.ok() && row.value()) {
    out.exists = true;
    out.pending = stmt->column_type(0) == SQLITE_INTEGER && stmt->column_int(0) != 0;
    if (stmt->column_type(1) == SQLITE_TEXT) out.seen = parse_version(stmt->column_bytes(1));
    out.deleted = stmt->column_int(2) != 0;
    out.changed = stmt->column_int(3);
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

bool live_row_exists(sqlite3* conn, TableStatements& s, const SyncTable& table, std::string_view id) {
  db::Statement* stmt =
      table_statement(conn, s.exists, "SELECT 1 FROM " + std::string(table.name) + " WHERE id = ?1");
  if (!stmt) return false;
  stmt->bind_text(1, id);
  auto row = stmt->step();
  const bool found = row.ok() && row.value();
  stmt->reset();
  return found;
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

// The rows a row of each kind refers to by a foreign key.
struct ParentRef {
  std::string_view kind, column, json;
};
constexpr ParentRef kParentRefs[] = {
    {"collection", "workspace_id", "workspaceId"},    {"request", "workspace_id", "workspaceId"},
    {"request", "collection_id", "collectionId"},     {"environment", "workspace_id", "workspaceId"},
    {"response_schema", "workspace_id", "workspaceId"}, {"response_schema", "request_id", "requestId"},
    {"error_template", "workspace_id", "workspaceId"},
};

std::string_view parent_kind(std::string_view column) {
  if (column == "workspace_id") return "workspace";
  if (column == "collection_id") return "collection";
  return "request";
}

// The operation of a batch with what ordering needs.
struct Planned {
  const SyncOperation* op;
  const SyncTable* table;  // nullptr: unknown kind
  size_t rank;             // the table's place in sync_tables()
  std::optional<Version> version;
  size_t weight = 1;       // the operations of the batch it stands for (itself and older ones of its row)
  bool from_held = false;  // kept by an earlier batch (sync_held)
};

// The operations worth looking at, parents first: the ones this copy
// wrote itself are dropped (it holds them already, `own` counts them),
// and of several operations for one row only the newest version is kept
// (by the rule of versions.h; the later one in the batch only when both
// are the same version or do not read), so a pull answered in any order
// ends with each row's latest version. Workspaces come before
// collections, collections before requests, and so on; collections under
// collections are ordered by the retry at the end of the batch.
std::vector<Planned> plan(const std::vector<const SyncOperation*>& ops, std::string_view own_client, size_t& own) {
  const auto tables = sync_tables();
  std::vector<Planned> planned;
  planned.reserve(ops.size());
  std::unordered_map<std::string, size_t> latest;  // kind + id -> index in planned
  for (const SyncOperation* op : ops) {
    if (!own_client.empty() && op->client_id == own_client) {
      ++own;
      continue;
    }
    const SyncTable* table = find_sync_table(op->entity_type);
    // An unknown kind fails the batch wherever it stands; it goes first.
    const size_t rank = table ? std::find(tables.begin(), tables.end(), table) - tables.begin() : 0;
    Planned p{op, table, rank, std::nullopt};
    if (auto ms = parse_timestamp(op->timestamp)) p.version = Version{*ms, op->client_id};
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
    p.weight = earlier.weight + 1;
    if (!earlier.version || !p.version || !newer(*earlier.version, *p.version)) {
      earlier = p;
    } else {
      earlier.weight = p.weight;
    }
  }
  std::stable_sort(planned.begin(), planned.end(), [](const Planned& a, const Planned& b) { return a.rank < b.rank; });
  return planned;
}

// Operations an earlier release kept under sync_meta `held_operations`:
// taken into this batch once, then the key goes.
std::vector<SyncOperation> read_legacy_held(sqlite3* conn) {
  auto text = read_meta(conn, kHeldOperationsKey);
  if (!text) return {};
  auto parsed = exact_json::parse(*text);
  if (!parsed.ok()) return {};
  auto ops = read_sync_operations(parsed.value());
  return ops.ok() ? std::move(ops).value() : std::vector<SyncOperation>();
}

// How a long batch is cut into transactions: a chunk ends once it has run
// kChunkBudget (and holds at least kChunkMinOps operations, so that a
// small batch stays one transaction on a slow machine too), and never
// holds more than kChunkMaxOps. Between chunks the lock stays free for
// kChunkPause, so that a store command waiting for it takes it; a
// command then waits at most one chunk, not the whole batch. A chunk also
// ends once it has written about kChunkBytes of operation data: one
// operation of tens of megabytes is a chunk of its own.
constexpr size_t kChunkMinOps = 64;
constexpr size_t kChunkMaxOps = 2000;
constexpr auto kChunkBudget = std::chrono::milliseconds(20);
constexpr auto kChunkPause = std::chrono::milliseconds(1);
constexpr size_t kChunkBytes = 4 << 20;

bool known_action(const std::string& action) { return action == "create" || action == "update" || action == "delete"; }

// One batch being applied: the plan, then chunk after chunk, each one
// transaction under the lock.
class BatchApplier {
 public:
  BatchApplier(db::Database& db, const std::vector<SyncOperation>& ops, int64_t batch_time, const ApplyOptions& options)
      : db_(db), ops_(ops), batch_time_(batch_time), options_(options) {}

  BatchOutcome run() {
    prepare();
    bool current = true;
    {
      auto lock = db_.lock();
      current = session_current(lock.conn());
    }
    if (!current) {
      out_.stopped = true;
      out_.errors.push_back("Signed in to another account meanwhile: nothing was applied");
      return std::move(out_);
    }
    bool first = true;
    for (;;) {
      if (!first) std::this_thread::sleep_for(kChunkPause);
      first = false;
      auto lock = db_.lock();
      if (!session_current(lock.conn())) {
        out_.stopped = true;
        out_.errors.push_back("Signed in to another account meanwhile: stopped after " + std::to_string(out_.applied) +
                              " of " + std::to_string(ops_.size()) + " operations");
        break;
      }
      const ChunkEnd end = apply_chunk(lock.conn());
      if (end != ChunkEnd::kMore) break;
    }
    if (!out_.committed && out_.applied > 0 && !out_.stopped) {
      out_.errors.push_back("Applied " + std::to_string(out_.applied) + " of " + std::to_string(ops_.size()) +
                            " operations before this; they are kept, the rest is pulled again");
    }
    return std::move(out_);
  }

 private:
  enum class ChunkEnd { kMore, kDone, kFailed };
  enum class Outcome { kApplied, kConflict, kParentMissing, kDropped, kFailed, kRetry };

  bool session_current(sqlite3* conn) const { return !options_.still_current || options_.still_current(conn); }

  // The device id and the operations kept from before, read once; the plan
  // is made without the lock: a pull of tens of thousands of operations
  // takes a while to order.
  void prepare() {
    {
      auto lock = db_.lock();
      own_client_ = get_device_id_inner(lock.conn());
      legacy_held_ = read_legacy_held(lock.conn());
      had_legacy_held_ = read_meta(lock.conn(), kHeldOperationsKey).has_value();
    }
    std::vector<const SyncOperation*> all;
    all.reserve(legacy_held_.size() + ops_.size());
    for (const SyncOperation& op : legacy_held_) all.push_back(&op);
    for (const SyncOperation& op : ops_) all.push_back(&op);
    size_t own = 0;
    planned_ = plan(all, own_client_, own);
    if (options_.skip_unknown) {
      // Operations of a kind or action a newer version knows: passed over
      // (counted, a few named), so that one of them does not stop this
      // device from receiving everything after it.
      std::vector<Planned> known;
      known.reserve(planned_.size());
      for (Planned& p : planned_) {
        if (p.table && known_action(p.op->action)) {
          known.push_back(p);
          continue;
        }
        out_.skipped += p.weight;
        if (out_.skipped_texts.size() < kMaxSkippedTexts) {
          out_.skipped_texts.push_back(p.table ? "Unknown action: " + p.op->action
                                               : "Unknown entity type: " + p.op->entity_type);
        }
      }
      planned_ = std::move(known);
    }
    own_ = own;
    out_.own = own;
    // An operation that no copy can apply (an unknown kind or action)
    // fails the batch as a whole: such a batch runs as one transaction, so
    // that nothing of it is written.
    cuttable_ = !options_.whole;
    for (const Planned& p : planned_) {
      if (!p.table || !known_action(p.op->action)) cuttable_ = false;
    }
  }

  // The statements of one chunk's transaction.
  struct Chunk {
    explicit Chunk(sqlite3* c) : conn(c), cache(c), reader(c) {}
    sqlite3* conn;
    StatementCache cache;
    RowReader reader;
    // One per synchronised table, in the order of sync_tables(), which is what a rank counts.
    std::array<TableStatements, db::tables::kSynchronisedTables.size()> per_table;
    std::unique_ptr<db::Statement> conflict_insert, hold, unhold_row, drop_children, tombstone, tombstone_of,
        held_children, unhold;
    std::vector<SyncConflict> conflicts;
    size_t applied = 0, changed = 0, dropped = 0;
    std::vector<std::pair<std::string, std::string>> written;  // kind, id
    size_t errors_before = 0;
    bool ended = false;  // a failure ended the transaction: nothing more may run
  };

  void fail(Chunk& c, std::string text) {
    out_.errors.push_back(std::move(text));
    if (sqlite3_get_autocommit(c.conn)) c.ended = true;
  }
  bool failed(const Chunk& c) const { return out_.errors.size() != c.errors_before; }

  ChunkEnd apply_chunk(sqlite3* conn) {
    // IMMEDIATE takes the write lock first, waiting within the busy
    // timeout beside another writer; a deferred transaction that has read
    // would get "database is locked" at its first write instead.
    if (Status begun = db::exec(conn, "BEGIN IMMEDIATE"); !begun.ok()) {
      out_.errors.push_back("Failed to begin transaction: " + begun.error());
      return ChunkEnd::kFailed;
    }
    Chunk c(conn);
    c.errors_before = out_.errors.size();
    held_any_ = held_any_ || table_has_rows(conn, "sync_held");
    tombstones_any_ = tombstones_any_ || table_has_rows(conn, "sync_tombstones");

    // This chunk's share of the batch. Once an operation has failed, the
    // chunk runs to the end of the batch, so that every error is
    // reported, and is rolled back.
    const auto started = std::chrono::steady_clock::now();
    size_t in_chunk = 0, bytes = 0;
    while (!c.ended && next_ < planned_.size()) {
      const Planned& p = planned_[next_++];
      const Outcome o = apply_one(c, p);
      if (o == Outcome::kParentMissing) waiting_.push_back(p);
      if (o == Outcome::kApplied) c.applied += p.weight;
      ++in_chunk;
      bytes += p.op->data.is_null() ? 0 : approximate_size(p.op->data);
      if (cuttable_ && !failed(c) && next_ < planned_.size() &&
          (in_chunk >= kChunkMaxOps || bytes >= kChunkBytes ||
           (in_chunk >= kChunkMinOps && std::chrono::steady_clock::now() - started >= kChunkBudget))) {
        break;
      }
    }
    const bool last = c.ended || next_ >= planned_.size();
    if (last && !c.ended && !failed(c)) finish_batch(c);

    bool committed = false;
    if (failed(c)) {
      if (!sqlite3_get_autocommit(conn)) {
        if (Status undone = db::exec(conn, "ROLLBACK"); !undone.ok()) {
          out_.errors.push_back("Failed to roll back transaction: " + undone.error());
        }
      }
    } else if (Status done = db::exec(conn, "COMMIT"); !done.ok()) {
      out_.errors.push_back("Failed to commit transaction: " + done.error());
      if (!sqlite3_get_autocommit(conn)) {
        if (Status undone = db::exec(conn, "ROLLBACK"); !undone.ok()) {
          out_.errors.push_back("Failed to roll back transaction: " + undone.error());
        }
      }
    } else {
      committed = true;
    }
    // The conflict rows of a rolled-back chunk are gone; its operations
    // come again with the next pull (the pull position has not moved) and
    // record them then. Earlier chunks stay written: pulled again, their
    // operations are recognised as seen.
    if (!committed) return ChunkEnd::kFailed;
    for (SyncConflict& conflict : c.conflicts) out_.conflicts.push_back(std::move(conflict));
    out_.changed += c.changed;
    out_.applied += c.applied;
    out_.dropped += c.dropped;
    for (auto& w : c.written) written_.push_back(std::move(w));
    if (!last) return ChunkEnd::kMore;
    out_.committed = out_.errors.empty();
    // This device's own operations were already here.
    if (out_.committed) out_.applied = std::min(ops_.size() - std::min(ops_.size(), out_.skipped), out_.applied + own_);
    return ChunkEnd::kDone;
  }

  static bool table_has_rows(sqlite3* conn, const char* table) {
    auto stmt = db::Statement::prepare(conn, std::string("SELECT EXISTS (SELECT 1 FROM ") + table + ")");
    if (!stmt.ok()) return false;
    auto row = stmt->step();
    return row.ok() && row.value() && stmt->column_int(0) != 0;
  }

  // A rough size of operation data, enough to cut chunks by.
  static size_t approximate_size(const Json& v) {
    switch (v.type()) {
      case Json::value_t::string:
        return v.get_ref<const std::string&>().size();
      case Json::value_t::object: {
        size_t n = 2;
        for (const auto& [k, e] : v.items()) n += k.size() + approximate_size(e) + 4;
        return n;
      }
      case Json::value_t::array: {
        size_t n = 2;
        for (const auto& e : v) n += approximate_size(e) + 1;
        return n;
      }
      default:
        return 8;
    }
  }

  db::Statement* statement(Chunk& c, std::unique_ptr<db::Statement>& slot, const char* sql) {
    return table_statement(c.conn, slot, sql);
  }

  Status record_seen(Chunk& c, TableStatements& s, const SyncTable& table, const Planned& p) {
    db::Statement* stmt =
        table_statement(c.conn, s.seen, "UPDATE " + std::string(table.name) + " SET remote_id = ?1 WHERE id = ?2");
    if (!stmt) return err(db::last_error(c.conn));
    // Bound without a copy: the text lives until the statement has run.
    const std::string seen = p.version ? version_text(*p.version) : p.op->timestamp;
    stmt->bind_text(1, seen);
    stmt->bind_text(2, p.op->entity_id);
    Status ran = stmt->run();
    stmt->reset();
    return ran;
  }

  void record_conflict(Chunk& c, const Planned& p, TableStatements& s, std::optional<Json> local) {
    const SyncOperation& op = *p.op;
    const SyncTable& table = *p.table;
    SyncConflict conflict;
    conflict.id = new_uuid_v4();
    conflict.entity_type = op.entity_type;
    conflict.entity_id = op.entity_id;
    conflict.local_data = local.value_or(Json());
    // A delete's side is the deletion, shown as the time it carries; kept,
    // it deletes the row here too.
    conflict.remote_data = op.data;
    if (op.action == "delete") {
      conflict.remote_data = Json::object();
      conflict.remote_data["deletedAt"] = p.version ? Json(p.version->ms) : Json(batch_time_);
    }
    auto name = conflict.local_data.is_object() ? conflict.local_data.find("name") : conflict.local_data.end();
    conflict.entity_name = conflict.local_data.is_object() && name != conflict.local_data.end() && name->is_string()
                               ? name->get<std::string>()
                               : "Unknown";
    conflict.local_timestamp = local_time(c.conn, s, table, op.entity_id);
    conflict.remote_timestamp = op.timestamp;
    conflict.created_at = batch_time_;
    if (db::Statement* ins = statement(
            c, c.conflict_insert,
            "INSERT INTO sync_conflicts (id, entity_type, entity_id, entity_name, local_data, remote_data, "
            "local_timestamp, remote_timestamp, resolved, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, ?9)")) {
      const std::string local_text = exact_json::dump(conflict.local_data);
      const std::string remote_text = exact_json::dump(conflict.remote_data);
      ins->bind_text(1, conflict.id);
      ins->bind_text(2, conflict.entity_type);
      ins->bind_text(3, conflict.entity_id);
      ins->bind_text(4, conflict.entity_name);
      ins->bind_text(5, local_text);
      ins->bind_text(6, remote_text);
      ins->bind_int(7, conflict.local_timestamp);
      ins->bind_text(8, conflict.remote_timestamp);
      ins->bind_int(9, conflict.created_at);
      if (Status stored = ins->run(); !stored.ok() && sqlite3_get_autocommit(c.conn)) {
        fail(c, "Failed to record a conflict for " + std::string(table.name) + "/" + op.entity_id + ": " +
                    stored.error());
      }
      ins->reset();
    }
    // The remote version is seen now, held in the conflict: pulled again,
    // it records no second conflict.
    if (Status seen = record_seen(c, s, table, p); !seen.ok()) {
      fail(c, "Failed to upsert " + std::string(table.name) + "/" + op.entity_id + ": " + seen.error());
    }
    c.conflicts.push_back(std::move(conflict));
  }

  // The version of a delete of a row this copy never had, if one arrived.
  std::optional<Version> tombstone_of(Chunk& c, std::string_view kind, std::string_view id) {
    if (!tombstones_any_) return std::nullopt;
    db::Statement* stmt = statement(c, c.tombstone_of,
                                    "SELECT version FROM sync_tombstones WHERE entity_type = ?1 AND entity_id = ?2");
    if (!stmt) return std::nullopt;
    stmt->bind_text(1, kind);
    stmt->bind_text(2, id);
    auto row = stmt->step();
    std::optional<Version> v;
    if (row.ok() && row.value()) v = parse_version(stmt->column_bytes(0)).value_or(Version{});
    stmt->reset();
    return v;
  }

  // After a row was written or deleted here: what waited for an older
  // version of it is obsolete.
  void unhold_row(Chunk& c, const SyncOperation& op) {
    if (!held_any_) return;
    db::Statement* stmt =
        statement(c, c.unhold_row, "DELETE FROM sync_held WHERE entity_type = ?1 AND entity_id = ?2");
    if (!stmt) return;
    stmt->bind_text(1, op.entity_type);
    stmt->bind_text(2, op.entity_id);
    (void)stmt->run();
    stmt->reset();
  }


  // An operation whose parent row is missing: dropped when a parent is
  // known deleted (its children can never be shown), otherwise kept under
  // the missing parent's id until that arrives.
  Outcome hold_or_drop(Chunk& c, const Planned& p, bool may_hold) {
    const SyncOperation& op = *p.op;
    std::string missing;
    for (const ParentRef& ref : kParentRefs) {
      if (ref.kind != op.entity_type || !op.data.is_object()) continue;
      auto v = op.data.find(std::string(ref.column));
      if (v == op.data.end()) v = op.data.find(std::string(ref.json));
      if (v == op.data.end() || !v->is_string()) continue;
      const std::string& parent = v->get_ref<const std::string&>();
      const std::string_view kind = parent_kind(ref.column);
      if (auto dead = tombstone_of(c, kind, parent)) {
        // The parent was deleted before this copy had it: it stands in as
        // a deleted row, so that the child is kept as on the devices that
        // had the parent (a child of a deleted row stays, unseen).
        return stand_in(c, kind, parent, workspace_of(op), *dead) ? Outcome::kRetry : Outcome::kDropped;
      }
      const SyncTable* parent_table = find_sync_table(kind);
      if (missing.empty() && parent_table &&
          !live_row_exists(c.conn, c.per_table[std::find(sync_tables().begin(), sync_tables().end(), parent_table) -
                                               sync_tables().begin()],
                           *parent_table, parent)) {
        missing = parent;
      }
    }
    if (missing.empty()) return Outcome::kFailed;
    if (!may_hold) return Outcome::kParentMissing;
    store_held(c, p, missing);
    return Outcome::kParentMissing;
  }

  static std::string workspace_of(const SyncOperation& op) {
    if (!op.data.is_object()) return "";
    for (const char* key : {"workspace_id", "workspaceId"}) {
      auto v = op.data.find(key);
      if (v != op.data.end() && v->is_string()) return v->get<std::string>();
    }
    return "";
  }

  // A deleted row standing in for `id` of `kind`, deleted at the version of
  // its tombstone (which it replaces): a workspace, or a collection or
  // request of the workspace `workspace` (itself stood in when it is a
  // tombstone too). False when that cannot be made.
  bool stand_in(Chunk& c, std::string_view kind, const std::string& id, const std::string& workspace,
                const Version& dead, int depth = 0) {
    if (depth > 2) return false;
    const SyncTable* table = find_sync_table(kind);
    if (!table) return false;
    std::string sql;
    if (kind == "workspace") {
      sql = "INSERT INTO workspaces (id, name, created_at, updated_at, deleted_at, sync_status, remote_id) "
            "VALUES (?1, '', ?2, ?2, ?2, 'synced', ?3)";
    } else if (kind == "collection" || kind == "request") {
      if (workspace.empty()) return false;
      const SyncTable* workspaces = find_sync_table("workspace");
      if (!live_row_exists(c.conn, c.per_table[0], *workspaces, workspace)) {
        auto gone = tombstone_of(c, "workspace", workspace);
        if (!gone || !stand_in(c, "workspace", workspace, "", *gone, depth + 1)) return false;
      }
      sql = "INSERT INTO " + std::string(table->name) +
            " (id, workspace_id, name, created_at, updated_at, deleted_at, sync_status, remote_id) "
            "VALUES (?1, ?4, '', ?2, ?2, ?2, 'synced', ?3)";
    } else {
      return false;
    }
    auto stmt = db::Statement::prepare(c.conn, sql);
    if (!stmt.ok()) return false;
    const std::string version = version_text(dead);
    stmt->bind_text(1, id);
    stmt->bind_int(2, dead.ms);
    stmt->bind_text(3, version);
    if (kind != "workspace") stmt->bind_text(4, workspace);
    if (!stmt->run().ok()) return false;
    auto gone = db::Statement::prepare(c.conn, "DELETE FROM sync_tombstones WHERE entity_type = ?1 AND entity_id = ?2");
    if (gone.ok()) {
      gone->bind_text(1, kind);
      gone->bind_text(2, id);
      (void)gone->run();
    }
    return true;
  }

  void store_held(Chunk& c, const Planned& p, const std::string& parent) {
    db::Statement* stmt = statement(c, c.hold,
                                    "INSERT OR REPLACE INTO sync_held (entity_type, entity_id, parent_id, operation) "
                                    "VALUES (?1, ?2, ?3, ?4)");
    if (!stmt) {
      fail(c, "Failed to keep the operations that wait for their parents: " + db::last_error(c.conn));
      return;
    }
    const std::string text = operations_json({*p.op});
    stmt->bind_text(1, p.op->entity_type);
    stmt->bind_text(2, p.op->entity_id);
    stmt->bind_text(3, parent);
    stmt->bind_text(4, std::string_view(text).substr(1, text.size() - 2));
    if (Status kept = stmt->run(); !kept.ok()) {
      fail(c, "Failed to keep the operations that wait for their parents: " + kept.error());
    }
    stmt->reset();
    held_any_ = true;
  }

  Outcome apply_one(Chunk& c, const Planned& p, bool may_hold = false) {
    const SyncOperation& op = *p.op;
    if (!p.table) {
      fail(c, "Unknown entity type: " + op.entity_type);
      return Outcome::kFailed;
    }
    const SyncTable& table = *p.table;
    TableStatements& s = c.per_table[p.rank];
    const bool writes = op.action == "create" || op.action == "update";
    if (!writes && op.action != "delete") {
      fail(c, "Unknown action: " + op.action);
      return Outcome::kFailed;
    }
    const LocalState here = local_state(c.conn, s, table, op.entity_id);
    // Already seen (pulled again through the overlap of the pull
    // position), or no newer than the version last exchanged.
    if (here.seen && p.version && !newer(*p.version, *here.seen)) return Outcome::kApplied;
    const Version local{here.changed, own_client_};

    if (!here.exists) {
      // A row deleted before this copy had it: an older version of it
      // arriving later must not bring it back.
      if (auto dead = tombstone_of(c, op.entity_type, op.entity_id);
          dead && (!p.version || !newer(*p.version, *dead))) {
        return Outcome::kApplied;
      }
      if (!writes) return record_tombstone(c, p);
    }

    if (here.pending) {
      if (writes) {
        std::optional<Json> row = c.reader.fetch(table, op.entity_id);
        if (row && same_content(table, *row, op.data)) return Outcome::kApplied;
        record_conflict(c, p, s, std::move(row));
        return Outcome::kConflict;
      }
      // A delete of a row deleted here too: the same end.
      if (here.deleted) {
        if (Status seen = record_seen(c, s, table, p); !seen.ok()) {
          fail(c, "Failed to delete " + std::string(table.name) + "/" + op.entity_id + ": " + seen.error());
        }
        return Outcome::kApplied;
      }
      // A delete against a newer local edit is a conflict, like an
      // update; against an older one it wins, as a newer update would.
      if (!p.version || newer(local, *p.version)) {
        record_conflict(c, p, s, c.reader.fetch(table, op.entity_id));
        return Outcome::kConflict;
      }
    }

    if (writes) {
      if (op.data.is_null()) return Outcome::kApplied;
      // The version seen goes in with the row: one write of a row that
      // may be tens of megabytes, not two.
      const std::string seen = p.version ? version_text(*p.version) : op.timestamp;
      Status written = upsert_row(c.conn, table, op.entity_id, op.data, RowState::kSynced, &c.cache, seen);
      for (int tries = 0; !written.ok() && is_foreign_key_failure(c.conn) && !sqlite3_get_autocommit(c.conn); ++tries) {
        const Outcome o = tries < 3 ? hold_or_drop(c, p, may_hold) : Outcome::kFailed;
        if (o == Outcome::kRetry) {
          written = upsert_row(c.conn, table, op.entity_id, op.data, RowState::kSynced, &c.cache, seen);
          continue;
        }
        if (o == Outcome::kDropped) ++c.dropped;
        if (o != Outcome::kFailed) return o;
        break;
      }
      if (!written.ok()) {
        fail(c, "Failed to upsert " + std::string(table.name) + "/" + op.entity_id + ": " + written.error());
        return Outcome::kFailed;
      }
      ++c.changed;
      unhold_row(c, op);
      c.written.emplace_back(op.entity_type, op.entity_id);
      return Outcome::kApplied;
    }

    // A delete of a row already deleted and synced here changes nothing:
    // the row keeps the time it was first deleted at.
    if (here.deleted && !here.pending) {
      if (Status seen = record_seen(c, s, table, p); !seen.ok()) {
        fail(c, "Failed to delete " + std::string(table.name) + "/" + op.entity_id + ": " + seen.error());
      }
      return Outcome::kApplied;
    }
    db::Statement* del = table_statement(c.conn, s.remove,
                                         "UPDATE " + std::string(table.name) +
                                             " SET deleted_at = ?1, sync_status = 'synced', remote_id = ?3 WHERE id = ?2");
    Status removed = del ? Status::Ok() : Status(err(db::last_error(c.conn)));
    const std::string seen = p.version ? version_text(*p.version) : op.timestamp;
    if (del) {
      del->bind_int(1, batch_time_);
      del->bind_text(2, op.entity_id);
      del->bind_text(3, seen);
      removed = del->run();
      del->reset();
    }
    if (!removed.ok()) {
      fail(c, "Failed to delete " + std::string(table.name) + "/" + op.entity_id + ": " + removed.error());
      return Outcome::kFailed;
    }
    ++c.changed;
    unhold_row(c, op);
    c.written.emplace_back(op.entity_type, op.entity_id);
    return Outcome::kApplied;
  }

  Outcome record_tombstone(Chunk& c, const Planned& p) {
    db::Statement* stmt = statement(c, c.tombstone,
                                    "INSERT OR REPLACE INTO sync_tombstones (entity_type, entity_id, version) "
                                    "VALUES (?1, ?2, ?3)");
    Status kept = stmt ? Status::Ok() : Status(err(db::last_error(c.conn)));
    const std::string version = p.version ? version_text(*p.version) : p.op->timestamp;
    if (stmt) {
      stmt->bind_text(1, p.op->entity_type);
      stmt->bind_text(2, p.op->entity_id);
      stmt->bind_text(3, version);
      kept = stmt->run();
      stmt->reset();
    }
    if (!kept.ok()) {
      fail(c, "Failed to delete " + std::string(p.table->name) + "/" + p.op->entity_id + ": " + kept.error());
      return Outcome::kFailed;
    }
    tombstones_any_ = true;
    unhold_row(c, *p.op);
    // What waits for it is tried again at the end of the batch, under a
    // row standing in for it.
    c.written.emplace_back(p.op->entity_type, p.op->entity_id);
    return Outcome::kApplied;
  }

  // The last chunk: what waits for its parent is tried again as long as
  // that makes progress, together with what earlier batches kept for the
  // rows this batch wrote; what still lacks a parent is kept (bounded),
  // and the pull position moves, all with the last of the batch.
  void finish_batch(Chunk& c) {
    for (auto& w : c.written) written_.push_back(w);
    c.written.clear();
    std::vector<Planned> retry = std::move(waiting_);
    waiting_.clear();
    std::deque<SyncOperation> from_held;  // stable addresses for Planned
    size_t looked = 0;
    for (;;) {
      // Children kept by earlier batches for the rows written since.
      if (!held_any_) looked = written_.size();
      if (held_any_) {
        for (; looked < written_.size(); ++looked) {
          for (SyncOperation& op : held_children(c, written_[looked].second)) {
            from_held.push_back(std::move(op));
            Planned p{&from_held.back(), find_sync_table(from_held.back().entity_type), 0, std::nullopt};
            if (!p.table) continue;
            p.rank = std::find(sync_tables().begin(), sync_tables().end(), p.table) - sync_tables().begin();
            if (auto ms = parse_timestamp(p.op->timestamp)) p.version = Version{*ms, p.op->client_id};
            p.from_held = true;
            p.weight = 0;
            retry.push_back(p);
          }
        }
      }
      if (c.ended || retry.empty()) break;
      std::vector<Planned> still;
      const size_t before = written_.size();
      for (const Planned& p : retry) {
        if (c.ended) break;
        const Outcome o = apply_one(c, p);
        if (o == Outcome::kParentMissing) {
          still.push_back(p);
          continue;
        }
        if (o == Outcome::kApplied) c.applied += p.weight;
        if (p.from_held) unhold(c, *p.op);
      }
      for (auto& w : c.written) written_.push_back(w);
      c.written.clear();
      const bool progress = still.size() != retry.size() || written_.size() != before;
      retry = std::move(still);
      if (!progress && looked >= written_.size()) break;
    }
    if (c.ended) return;
    // Still missing a parent: kept, under the parent they wait for.
    for (const Planned& p : retry) {
      if (hold_or_drop(c, p, /*may_hold=*/true) == Outcome::kDropped) {
        ++c.dropped;
        if (p.from_held) unhold(c, *p.op);
      }
    }
    if (c.ended) return;
    bound_table(c, "sync_held", kMaxHeldOperations, &out_.dropped);
    bound_table(c, "sync_tombstones", kMaxTombstones, nullptr);
    if (had_legacy_held_ && !delete_meta(c.conn, kHeldOperationsKey).ok()) {
      fail(c, "Failed to keep the operations that wait for their parents: " + db::last_error(c.conn));
    }
    out_.held = count_rows(c.conn, "sync_held");
    if (options_.pull_cursor && !write_meta(c.conn, kPullCursorKey, millis_text(*options_.pull_cursor))) {
      fail(c, "Failed to store the pull position: " + db::last_error(c.conn));
    }
    // With the batch, not after it: one commit for a pull that brings
    // nothing new, not three.
    if (options_.record_sync_time) {
      const std::string now = millis_text(now_ms());
      if (!write_meta(c.conn, kLastSyncedAtKey, now) || !write_meta(c.conn, kLastAppliedAtKey, now)) {
        fail(c, "Failed to store the time of the sync: " + db::last_error(c.conn));
      }
    }
  }

  std::vector<SyncOperation> held_children(Chunk& c, const std::string& parent) {
    std::vector<SyncOperation> out;
    db::Statement* stmt = statement(c, c.held_children, "SELECT operation FROM sync_held WHERE parent_id = ?1");
    if (!stmt) return out;
    stmt->bind_text(1, parent);
    for (;;) {
      auto row = stmt->step();
      if (!row.ok() || !row.value()) break;
      auto parsed = exact_json::parse(stmt->column_bytes(0));
      if (!parsed.ok()) continue;
      auto op = read_sync_operation(parsed.value());
      if (op.ok()) out.push_back(std::move(op).value());
    }
    stmt->reset();
    return out;
  }

  void unhold(Chunk& c, const SyncOperation& op) {
    db::Statement* stmt =
        statement(c, c.unhold, "DELETE FROM sync_held WHERE entity_type = ?1 AND entity_id = ?2 AND operation = ?3");
    if (!stmt) return;
    const std::string text = operations_json({op});
    stmt->bind_text(1, op.entity_type);
    stmt->bind_text(2, op.entity_id);
    stmt->bind_text(3, std::string_view(text).substr(1, text.size() - 2));
    (void)stmt->run();
    stmt->reset();
  }

  // Keeps the newest `limit` rows of `table`; the number removed is added
  // to `dropped`.
  void bound_table(Chunk& c, const std::string& table, size_t limit, size_t* dropped) {
    const std::string sql = "DELETE FROM " + table + " WHERE rowid <= (SELECT MAX(rowid) FROM " + table + ") - " +
                            std::to_string(limit);
    if (Status s = db::exec(c.conn, sql.c_str()); !s.ok()) {
      fail(c, "Failed to keep the operations that wait for their parents: " + s.error());
      return;
    }
    if (dropped) *dropped += static_cast<size_t>(sqlite3_changes(c.conn));
  }

  static size_t count_rows(sqlite3* conn, const char* table) {
    auto stmt = db::Statement::prepare(conn, std::string("SELECT COUNT(*) FROM ") + table);
    if (!stmt.ok()) return 0;
    auto row = stmt->step();
    return row.ok() && row.value() ? static_cast<size_t>(stmt->column_int(0)) : 0;
  }

  db::Database& db_;
  const std::vector<SyncOperation>& ops_;
  const int64_t batch_time_;
  const ApplyOptions& options_;
  BatchOutcome out_;
  std::string own_client_;
  std::vector<SyncOperation> legacy_held_;
  bool had_legacy_held_ = false;
  std::vector<Planned> planned_;
  size_t own_ = 0;
  bool cuttable_ = true;
  size_t next_ = 0;
  std::vector<Planned> waiting_;
  std::vector<std::pair<std::string, std::string>> written_;
  bool held_any_ = false, tombstones_any_ = false;
};

}  // namespace

BatchOutcome apply_remote_operations(db::Database& db, const std::vector<SyncOperation>& ops, int64_t batch_time,
                                     const ApplyOptions& options) {
  return BatchApplier(db, ops, batch_time, options).run();
}

ApplyRemoteResult apply_pulled_batch(db::Database& db, const std::vector<SyncOperation>& ops,
                                     std::optional<int64_t> pull_cursor, ApplyOptions options) {
  options.pull_cursor = pull_cursor;
  options.record_sync_time = !options.leave_sync_time;
  BatchOutcome batch = apply_remote_operations(db, ops, now_ms(), options);
  ApplyRemoteResult result;
  result.applied_count = batch.applied;
  result.complete = batch.committed;
  result.held_count = batch.held;
  result.dropped_count = batch.dropped;
  result.changed_count = batch.changed;
  result.own_count = batch.own;
  result.skipped_count = batch.skipped;
  result.skipped = std::move(batch.skipped_texts);
  result.errors = std::move(batch.errors);
  result.conflicts = std::move(batch.conflicts);

  // The time was stored with the batch, or is the cycle's to store.
  if (batch.committed || options.leave_sync_time) return result;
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
  if (r.dropped_count > 0) w.key("droppedCount").unsigned_integer(r.dropped_count);
  if (r.own_count > 0) w.key("ownCount").unsigned_integer(r.own_count);
  if (r.skipped_count > 0) {
    w.key("skippedCount").unsigned_integer(r.skipped_count);
    w.key("skipped").begin_array();
    for (const std::string& t : r.skipped) w.string(t);
    w.end_array();
  }
  // Only where it differs: a batch of operations pulled again changes nothing.
  if (r.changed_count != r.applied_count) w.key("changedCount").unsigned_integer(r.changed_count);
  if (!r.complete) w.key("complete").boolean(false);
  w.end_object();
  return std::move(w).take();
}

}  // namespace tavelin::sync
