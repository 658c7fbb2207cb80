// Collecting and marking pending rows, and the row-to-data conversion both
// share with conflict detection.
#include "sync/operations.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <limits>
#include <set>
#include <thread>
#include <utility>

#include "sync/exact_json.h"
#include "sync/sync_meta.h"
#include "sync/versions.h"

namespace tavelin::sync {
namespace {

using args::FieldKind;
using args::FieldSpec;
using args::Presence;

constexpr std::array<FieldSpec, 6> kOperationFields{{
    {"entityType", FieldKind::kString, Presence::kRequired},
    {"entityId", FieldKind::kString, Presence::kRequired},
    {"action", FieldKind::kString, Presence::kRequired},
    {"data", FieldKind::kAny, Presence::kOptional},
    {"timestamp", FieldKind::kString, Presence::kRequired},
    {"clientId", FieldKind::kString, Presence::kDefaulted},
}};
// The array form may stop before clientId.
constexpr args::RecordSpec kOperationSpec{"SyncOperation", kOperationFields, 5};

// Days since 1970-01-01 of a proleptic Gregorian date, and back
// (H. Hinnant's civil-date algorithms, exact over the whole range used).
constexpr int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t year;
  int month, day;
};

constexpr Civil civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return Civil{yoe + era * 400 + (month <= 2), month, day};
}

constexpr int64_t kMsPerDay = 86'400'000;
constexpr int64_t kMinYear = -262144;
constexpr int64_t kMaxYear = 262143;
constexpr int64_t kMinMs = days_from_civil(kMinYear, 1, 1) * kMsPerDay;
constexpr int64_t kMaxMs = days_from_civil(kMaxYear + 1, 1, 1) * kMsPerDay - 1;

bool is_bookkeeping_column(std::string_view column) {
  return column == "version" || column == "remote_id" || column == "sync_status" || column == "sync_changed_at";
}

Json text_value(std::string_view column, std::string_view bytes) {
  if (is_json_column(column) && !bytes.empty() && (bytes.front() == '{' || bytes.front() == '[')) {
    auto parsed = exact_json::parse(bytes, kMaxColumnNesting);
    if (parsed.ok()) return std::move(parsed).value();
  }
  return Json(repair_utf8(bytes));
}

}  // namespace

Result<SyncOperation> read_sync_operation(const Json& v) {
  TRY_ASSIGN(auto f, args::read_record(v, kOperationSpec));
  SyncOperation op;
  op.entity_type = args::req_string(f[0]);
  op.entity_id = args::req_string(f[1]);
  op.action = args::req_string(f[2]);
  if (f[3]) op.data = *f[3];
  op.timestamp = args::req_string(f[4]);
  op.client_id = args::opt_string(f[5]).value_or("");
  return op;
}

Result<std::vector<SyncOperation>> read_sync_operations(const Json& v) {
  return args::decode_list<SyncOperation>(v, read_sync_operation);
}

void write_json(JsonWriter& w, const SyncOperation& op) {
  w.begin_object();
  w.field("entityType", op.entity_type);
  w.field("entityId", op.entity_id);
  w.field("action", op.action);
  w.key("data").raw(exact_json::dump(op.data));
  w.field("timestamp", op.timestamp);
  w.field("clientId", op.client_id);
  w.end_object();
}

std::string operations_json(const std::vector<SyncOperation>& ops) {
  JsonWriter w(ops.size() * 512);
  w.begin_array();
  for (const SyncOperation& op : ops) write_json(w, op);
  w.end_array();
  return std::move(w).take();
}

std::string format_timestamp(int64_t ms) {
  if (ms < kMinMs || ms > kMaxMs) return std::to_string(ms);
  int64_t days = ms / kMsPerDay;
  int64_t rest = ms % kMsPerDay;
  if (rest < 0) {
    rest += kMsPerDay;
    days -= 1;
  }
  const Civil c = civil_from_days(days);
  const int millis = static_cast<int>(rest % 1000);
  const int64_t seconds = rest / 1000;
  char year[16];
  if (c.year >= 0 && c.year <= 9999) {
    std::snprintf(year, sizeof year, "%04" PRId64, c.year);
  } else {
    std::snprintf(year, sizeof year, "%+05" PRId64, c.year);
  }
  char out[64];
  if (millis != 0) {
    std::snprintf(out, sizeof out, "%s-%02d-%02dT%02d:%02d:%02d.%03d+00:00", year, c.month, c.day,
                  static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60), millis);
  } else {
    std::snprintf(out, sizeof out, "%s-%02d-%02dT%02d:%02d:%02d+00:00", year, c.month, c.day,
                  static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60));
  }
  return out;
}

namespace {

// Reads `width` decimal digits of `text` at `*at` into `out`.
bool digits(std::string_view text, size_t& at, size_t width, int64_t& out) {
  if (at + width > text.size()) return false;
  out = 0;
  for (size_t i = 0; i < width; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  at += width;
  return true;
}

bool expect(std::string_view text, size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

}  // namespace

std::optional<int64_t> parse_timestamp(std::string_view text) {
  if (!text.empty() && text.size() <= 19 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    int64_t ms = 0;
    for (char c : text) ms = ms * 10 + (c - '0');
    return ms;
  }
  size_t at = 0;
  int64_t y, mo, d, h, mi, s;
  if (!digits(text, at, 4, y) || !expect(text, at, '-') || !digits(text, at, 2, mo) || !expect(text, at, '-') ||
      !digits(text, at, 2, d) || at >= text.size() || (text[at] != 'T' && text[at] != 't' && text[at] != ' ')) {
    return std::nullopt;
  }
  ++at;
  if (!digits(text, at, 2, h) || !expect(text, at, ':') || !digits(text, at, 2, mi) || !expect(text, at, ':') ||
      !digits(text, at, 2, s)) {
    return std::nullopt;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
  int64_t millis = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    int64_t scale = 100;
    size_t n = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      millis += (text[at] - '0') * scale;
      scale /= 10;
      ++at;
      ++n;
    }
    if (n == 0) return std::nullopt;
  }
  int64_t offset_min = 0;
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int64_t sign = text[at] == '-' ? -1 : 1;
    ++at;
    int64_t oh, om;
    if (!digits(text, at, 2, oh) || !expect(text, at, ':') || !digits(text, at, 2, om)) return std::nullopt;
    offset_min = sign * (oh * 60 + om);
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  const int64_t seconds = days_from_civil(y, mo, d) * 86'400 + h * 3600 + mi * 60 + s - offset_min * 60;
  return seconds * 1000 + millis;
}

bool is_json_column(std::string_view column) {
  return column == "headers" || column == "auth" || column == "params" || column == "variables";
}

std::string camel_case_key(std::string_view column) {
  std::string key;
  key.reserve(column.size());
  bool upper_next = false;
  for (char ch : column) {
    if (ch == '_') {
      upper_next = true;
      continue;
    }
    if (upper_next && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    upper_next = false;
    key.push_back(ch);
  }
  return key;
}

std::optional<Json> RowReader::fetch(const SyncTable& table, std::string_view id) {
  db::Statement* stmt = nullptr;
  for (auto& [t, s] : statements_) {
    if (t == &table) stmt = &s;
  }
  if (!stmt) {
    // The table name comes from the fixed table list, never from input.
    auto prepared = db::Statement::prepare(conn_, "SELECT * FROM " + std::string(table.name) + " WHERE id = ?1");
    if (!prepared.ok()) return std::nullopt;
    statements_.emplace_back(&table, std::move(prepared).value());
    stmt = &statements_.back().second;
  }
  stmt->reset();
  stmt->bind_text(1, id);
  auto row = stmt->step();
  if (!row.ok() || !row.value()) {
    stmt->reset();
    return std::nullopt;
  }
  Json out = Json::object();
  const int columns = stmt->column_count();
  for (int i = 0; i < columns; ++i) {
    const std::string_view column = stmt->column_name(i);
    if (is_bookkeeping_column(column)) continue;
    Json value;
    switch (stmt->column_type(i)) {
      case SQLITE_TEXT:
        value = text_value(column, stmt->column_bytes(i));
        break;
      case SQLITE_INTEGER:
        value = stmt->column_int(i);
        break;
      default:  // NULL, REAL, BLOB
        break;
    }
    out[camel_case_key(column)] = std::move(value);
  }
  stmt->reset();
  return out;
}

std::optional<Json> fetch_row_as_json(sqlite3* conn, const SyncTable& table, std::string_view id) {
  RowReader reader(conn);
  return reader.fetch(table, id);
}

namespace {

// Entity kind and id of every open conflict.
std::set<std::pair<std::string, std::string>> open_conflict_rows(sqlite3* conn) {
  std::set<std::pair<std::string, std::string>> rows;
  auto stmt = db::Statement::prepare(conn, "SELECT entity_type, entity_id FROM sync_conflicts WHERE resolved = 0");
  if (!stmt.ok()) return rows;
  for (;;) {
    auto row = stmt->step();
    if (!row.ok() || !row.value()) break;
    rows.emplace(std::string(stmt->column_bytes(0)), std::string(stmt->column_bytes(1)));
  }
  return rows;
}

}  // namespace

namespace {

// Where the columns of a "SELECT *" of one table go in operation data:
// the content columns ordered by their key, and the columns the collector
// reads for itself.
struct Layout {
  struct Column {
    int index;
    std::string key;
    bool json;  // headers, auth, params, variables
  };
  std::vector<Column> data;  // ascending byte order of `key`
  int id = -1, updated_at = -1, deleted_at = -1, version = -1, changed_at = -1, remote_id = -1;
};

Layout layout_of(const db::Statement& stmt) {
  Layout l;
  for (int i = 0; i < stmt.column_count(); ++i) {
    const std::string_view column = stmt.column_name(i);
    if (column == "id") l.id = i;
    if (column == "updated_at") l.updated_at = i;
    if (column == "deleted_at") l.deleted_at = i;
    if (column == "version") l.version = i;
    if (column == "sync_changed_at") l.changed_at = i;
    if (column == "remote_id") l.remote_id = i;
    if (is_bookkeeping_column(column)) continue;
    l.data.push_back({i, camel_case_key(column), is_json_column(column)});
  }
  std::sort(l.data.begin(), l.data.end(), [](const auto& x, const auto& y) { return x.key < y.key; });
  return l;
}

// The same object as RowReader::fetch, written straight into `w`. Text of
// a JSON column that is valid JSON goes out as it is stored: the same
// value, without building it as a tree first.
void write_row_data(JsonWriter& w, const db::Statement& stmt, const Layout& l) {
  w.begin_object();
  for (const Layout::Column& c : l.data) {
    w.key(c.key);
    switch (stmt.column_type(c.index)) {
      case SQLITE_TEXT: {
        const std::string_view bytes = stmt.column_bytes(c.index);
        if (c.json && !bytes.empty() && (bytes.front() == '{' || bytes.front() == '[') &&
            json_reader::accept(bytes, kMaxColumnNesting)) {
          w.raw(bytes);
        } else {
          w.string(bytes);
        }
        break;
      }
      case SQLITE_INTEGER:
        w.integer(stmt.column_int(c.index));
        break;
      default:
        w.null();
        break;
    }
  }
  w.end_object();
}

}  // namespace

namespace {

// The statement of a table's rows with the time of a change that left
// updated_at alone; `where` selects them.
std::string rows_with_change_time(const SyncTable& table, std::string_view where) {
  const std::string name(table.name);
  return "SELECT t.*, c.changed_at AS sync_changed_at FROM " + name + " t LEFT JOIN sync_changes c ON c.entity_table = '" +
         name + "' AND c.entity_id = t.id WHERE " + std::string(where);
}

// The time of the change a pending row is pushed with: a delete, an
// activation or a new place changes no updated_at, yet must count as
// newer than what the other devices hold.
int64_t change_time(const db::Statement& stmt, const Layout& l, bool deleted) {
  int64_t changed = stmt.column_int(l.updated_at);
  if (deleted && stmt.column_type(l.deleted_at) == SQLITE_INTEGER) {
    changed = std::max(changed, stmt.column_int(l.deleted_at));
  }
  if (l.changed_at >= 0 && stmt.column_type(l.changed_at) == SQLITE_INTEGER) {
    changed = std::max(changed, stmt.column_int(l.changed_at));
  }
  // A change made here after this copy took a version is newer than that
  // version, whatever this device's clock says: an edit made on a clock
  // that runs behind must not lose against the version it replaced.
  if (l.remote_id >= 0 && stmt.column_type(l.remote_id) == SQLITE_TEXT) {
    if (auto seen = parse_version(stmt.column_bytes(l.remote_id))) {
      if (seen->ms < std::numeric_limits<int64_t>::max()) changed = std::max(changed, seen->ms + 1);
    }
  }
  return changed;
}

// A digest of a row's content columns as stored: what marking compares to
// learn that a row still holds what was pushed, without writing it out
// again.
uint64_t content_digest(const db::Statement& stmt, const Layout& l) {
  uint64_t h = 1469598103934665603ull;
  for (const Layout::Column& c : l.data) {
    const int type = stmt.column_type(c.index);
    uint64_t part = static_cast<uint64_t>(type);
    if (type == SQLITE_INTEGER) part ^= static_cast<uint64_t>(stmt.column_int(c.index)) * 0x9E3779B97F4A7C15ull;
    if (type == SQLITE_TEXT || type == SQLITE_BLOB) part ^= std::hash<std::string_view>{}(stmt.column_bytes(c.index));
    h = (h ^ part) * 1099511628211ull;
  }
  return h;
}

}  // namespace

std::string pending_operations_json(db::Database& db, std::vector<size_t>* ends, std::vector<PushedRow>* rows) {
  auto lock = db.lock();
  sqlite3* conn = lock.conn();
  const std::string device_id = get_device_id_inner(conn);
  const auto held_back = open_conflict_rows(conn);
  // Starting from the size of the last answer spares regrowing a buffer
  // of many megabytes when much is pending (as the store's lists do).
  static std::atomic<size_t> last_size{1 << 12};
  // Capped: after one huge answer, a quiet cycle must not allocate (and
  // clear) as much again.
  JsonWriter w(std::min<size_t>(last_size.load(std::memory_order_relaxed), 1 << 20));
  w.begin_array();
  for (const SyncTable* table_ptr : sync_tables()) {
    const SyncTable& table = *table_ptr;
    // One pass over the pending rows; the table name comes from the fixed
    // list, never from input.
    // With the time of a change that left updated_at alone.
    const std::string name(table.name);
    // Found by the index of pending rows, so in the order of their ids.
    auto stmt = db::Statement::prepare(conn, rows_with_change_time(table, "t.sync_status = 'pending'"));
    if (!stmt.ok()) continue;
    const Layout l = layout_of(stmt.value());
    if (l.id < 0 || l.updated_at < 0 || l.deleted_at < 0 || l.version < 0) continue;
    for (;;) {
      auto row = stmt->step();
      if (!row.ok() || !row.value()) break;
      if (stmt->column_type(l.id) != SQLITE_TEXT || stmt->column_type(l.updated_at) != SQLITE_INTEGER ||
          stmt->column_type(l.version) != SQLITE_INTEGER) {
        continue;
      }
      const std::string_view id = stmt->column_bytes(l.id);
      if (!held_back.empty() && held_back.count({std::string(table.kind), std::string(id)})) continue;
      const bool deleted = stmt->column_type(l.deleted_at) != SQLITE_NULL;
      w.begin_object();
      w.field("entityType", table.kind);
      w.field("entityId", id);
      w.field("action", deleted ? "delete" : "update");
      w.key("data");
      if (deleted) {
        w.null();
      } else {
        write_row_data(w, stmt.value(), l);
      }
      const int64_t changed = change_time(stmt.value(), l, deleted);
      if (rows) rows->push_back({&table, std::string(id), deleted, changed, content_digest(stmt.value(), l)});
      w.field("timestamp", format_timestamp(changed));
      w.field("clientId", device_id);
      w.end_object();
      if (ends) ends->push_back(w.str().size());
    }
  }
  w.end_array();
  last_size.store(w.str().size(), std::memory_order_relaxed);
  return std::move(w).take();
}

std::vector<SyncOperation> collect_pending_operations(db::Database& db) {
  const auto parsed = exact_json::parse(pending_operations_json(db));
  if (!parsed.ok()) return {};
  auto ops = read_sync_operations(parsed.value());
  return ops.ok() ? std::move(ops).value() : std::vector<SyncOperation>();
}

namespace {

bool still_as_pushed(RowReader& reader, const SyncTable& table, const SyncOperation& op) {
  std::optional<Json> row = reader.fetch(table, op.entity_id);
  if (!row) return false;
  auto deleted = row->find("deletedAt");
  const bool is_deleted = deleted != row->end() && !deleted->is_null();
  if (op.action == "delete") return is_deleted;
  return !is_deleted && *row == op.data;
}

}  // namespace

void mark_as_synced(db::Database& db, const std::vector<SyncOperation>& ops) {
  // One commit per chunk of rows: each update on its own would wait for
  // the disk once per row, and one hold of the lock for thousands of rows
  // would keep the store commands waiting. Between chunks the lock stays
  // free for a moment, so that a waiting store command takes it.
  constexpr size_t kChunk = 500;
  for (size_t start = 0; start < ops.size(); start += kChunk) {
    if (start > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto lock = db.lock();
    sqlite3* conn = lock.conn();
    // Without a transaction (BEGIN failed) every update still commits by
    // itself, so the marks are the same.
    const bool in_transaction = db::exec(conn, "BEGIN").ok();
    RowReader reader(conn);
    const std::string device_id = get_device_id_inner(conn);
    std::vector<std::pair<const SyncTable*, db::Statement>> updates;  // one per table, prepared once
    const size_t end = std::min(ops.size(), start + kChunk);
    for (size_t i = start; i < end; ++i) {
      const SyncOperation& op = ops[i];
      const SyncTable* table = find_sync_table(op.entity_type);
      if (!table) continue;
      if (!still_as_pushed(reader, *table, op)) continue;
      auto found = std::find_if(updates.begin(), updates.end(), [&](const auto& u) { return u.first == table; });
      if (found == updates.end()) {
        // remote_id keeps the timestamp of the version the server now
        // holds: an operation pulled later that is no newer is one this
        // row has seen.
        auto stmt = db::Statement::prepare(conn, "UPDATE " + std::string(table->name) +
                                                     " SET sync_status = 'synced', version = version + 1, "
                                                     "remote_id = ?2 WHERE id = ?1");
        if (!stmt.ok()) continue;
        updates.emplace_back(table, std::move(stmt).value());
        found = updates.end() - 1;
      }
      db::Statement& stmt = found->second;
      stmt.reset();
      stmt.bind_text(1, op.entity_id);
      const std::optional<int64_t> pushed_at = parse_timestamp(op.timestamp);
      const std::string seen =
          pushed_at ? version_text({*pushed_at, op.client_id.empty() ? device_id : op.client_id}) : op.timestamp;
      stmt.bind_text(2, seen);
      (void)stmt.run();
      stmt.reset();
    }
    if (in_transaction && !db::exec(conn, "COMMIT").ok()) (void)db::exec(conn, "ROLLBACK");
  }
}

}  // namespace tavelin::sync

namespace tavelin::sync {

size_t mark_pushed_rows(db::Database& db, const std::vector<PushedRow>& rows) {
  // As mark_as_synced: a commit per chunk, the lock free between them.
  constexpr size_t kChunk = 500;
  size_t marked = 0;
  for (size_t start = 0; start < rows.size(); start += kChunk) {
    if (start > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto lock = db.lock();
    sqlite3* conn = lock.conn();
    const bool in_transaction = db::exec(conn, "BEGIN").ok();
    const std::string device_id = get_device_id_inner(conn);
    struct PerTable {
      const SyncTable* table;
      db::Statement read, update;
      Layout layout;
    };
    std::vector<PerTable> statements;
    const size_t end = std::min(rows.size(), start + kChunk);
    for (size_t i = start; i < end; ++i) {
      const PushedRow& pushed = rows[i];
      auto found = std::find_if(statements.begin(), statements.end(),
                                [&](const PerTable& t) { return t.table == pushed.table; });
      if (found == statements.end()) {
        auto read = db::Statement::prepare(conn, rows_with_change_time(*pushed.table, "t.id = ?1"));
        auto update = db::Statement::prepare(conn, "UPDATE " + std::string(pushed.table->name) +
                                                       " SET sync_status = 'synced', version = version + 1, "
                                                       "remote_id = ?2 WHERE id = ?1");
        if (!read.ok() || !update.ok()) continue;
        Layout l = layout_of(read.value());
        statements.push_back({pushed.table, std::move(read).value(), std::move(update).value(), std::move(l)});
        found = statements.end() - 1;
      }
      // Still as pushed: deleted or not alike, the same time of change,
      // and the same content, compared by digest, not parsed.
      db::Statement& read = found->read;
      read.reset();
      read.bind_text(1, pushed.id);
      auto row = read.step();
      if (!row.ok() || !row.value()) continue;
      const Layout& l = found->layout;
      const bool deleted = read.column_type(l.deleted_at) != SQLITE_NULL;
      const bool same = deleted == pushed.deleted && change_time(read, l, deleted) == pushed.changed &&
                        content_digest(read, l) == pushed.digest;
      read.reset();
      if (!same) continue;
      db::Statement& update = found->update;
      update.reset();
      update.bind_text(1, pushed.id);
      const std::string seen = version_text({pushed.changed, device_id});
      update.bind_text(2, seen);
      if (update.run().ok()) ++marked;
      update.reset();
    }
    if (in_transaction && !db::exec(conn, "COMMIT").ok()) (void)db::exec(conn, "ROLLBACK");
  }
  return marked;
}

}  // namespace tavelin::sync
