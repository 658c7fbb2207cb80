// The command entry points: each one locks, calls the bookkeeping routine
// and writes the answer.
#include "sync/sync_commands.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "base/ids.h"
#include "base/json_writer.h"
#include "db/statement.h"
#include "sync/apply.h"
#include "sync/conflicts.h"
#include "sync/exact_json.h"
#include "sync/sync_meta.h"

namespace tavelin::sync {
namespace {

JsonText text_or_null(const std::optional<std::string>& s) {
  JsonWriter w;
  w.string_or_null(s);
  return std::move(w).take();
}

JsonText null_json() { return "null"; }

}  // namespace

Result<JsonText> get_api_url(db::Database& db) { return text_or_null(get_sync_meta(db, kApiUrlKey)); }

Result<JsonText> set_api_url(db::Database& db, const std::string& url) {
  set_sync_meta(db, kApiUrlKey, url);
  return null_json();
}

Result<JsonText> get_auth_token(db::Database& db, CredentialStore& store) {
  auto stored = store.get(kSyncTokenEntry);
  if (stored.ok() && stored.value()) return text_or_null(stored.value());
  auto lock = db.lock();
  auto legacy = read_meta(lock.conn(), kLegacyTokenKey);
  if (!legacy) return null_json();
  // Moved even when the store fails: a store that falls back to memory
  // keeps it for this session, and the clear-text row must go either way.
  (void)store.set(kSyncTokenEntry, *legacy);
  (void)delete_legacy_token(lock.conn());
  return text_or_null(legacy);
}

Result<JsonText> set_auth_token(db::Database& db, CredentialStore& store, const std::string& token) {
  (void)store.set(kSyncTokenEntry, token);
  auto lock = db.lock();
  (void)delete_legacy_token(lock.conn());
  return null_json();
}

Result<JsonText> clear_auth_token(db::Database& db, CredentialStore& store) {
  // Signing out ends the session: an apply or a push of it stops.
  (void)new_sync_generation(db);
  Status removed = store.remove(kSyncTokenEntry);
  {
    auto lock = db.lock();
    TRY(delete_legacy_token(lock.conn()));
  }
  TRY(removed);
  return null_json();
}

Result<JsonText> get_device_id(db::Database& db) {
  auto lock = db.lock();
  return text_or_null(get_device_id_inner(lock.conn()));
}

Result<JsonText> get_pending_operations(db::Database& db) { return pending_operations_json(db); }

Result<JsonText> mark_operations_synced(db::Database& db, const std::vector<SyncOperation>& ops) {
  mark_as_synced(db, ops);
  set_sync_meta(db, kLastSyncedAtKey, millis_text(now_ms()));
  return null_json();
}

Result<JsonText> apply_remote_sync(db::Database& db, const std::vector<SyncOperation>& ops) {
  // Its callers are promised the whole batch or nothing: one transaction.
  ApplyOptions whole;
  whole.whole = true;
  return apply_result_json(apply_pulled_batch(db, ops, std::nullopt, whole));
}

// The session generation lives in the database, so that every process
// working on one data directory sees the same one.
uint64_t new_sync_generation(db::Database& db) {
  auto lock = db.lock();
  sqlite3* conn = lock.conn();
  const auto stored = read_meta(conn, kSessionKey);
  const uint64_t next = (stored ? std::strtoull(stored->c_str(), nullptr, 10) : 0) + 1;
  (void)write_meta(conn, kSessionKey, std::to_string(next));
  return next;
}

bool is_current_generation_inner(sqlite3* conn, std::optional<uint64_t> generation) {
  if (!generation) return true;
  const auto stored = read_meta(conn, kSessionKey);
  return stored && *stored == std::to_string(*generation);
}

bool is_current_generation(db::Database& db, std::optional<uint64_t> generation) {
  if (!generation) return true;
  auto lock = db.lock();
  return is_current_generation_inner(lock.conn(), generation);
}

namespace {

ApplyOptions session_options(std::optional<uint64_t> generation) {
  ApplyOptions options;
  // The cycle stores the time of the sync itself, once a cycle completed.
  options.leave_sync_time = true;
  // One operation of a newer version's kind must not stop this device from
  // receiving: it is passed over and named in the answer.
  options.skip_unknown = true;
  if (generation) {
    options.still_current = [generation](sqlite3* conn) { return is_current_generation_inner(conn, generation); };
  }
  return options;
}

Status check_generation(db::Database& db, std::optional<uint64_t> generation, std::string_view what) {
  if (is_current_generation(db, generation)) return Status::Ok();
  return err("Signed in to another account meanwhile: " + std::string(what));
}

// The operations of the push batches the page holds, behind a handle:
// one set per database, replaced by the next.
struct KeptBatches {
  std::string handle;
  std::optional<uint64_t> generation;
  std::vector<std::vector<PushedRow>> batches;
  std::vector<bool> marked;
};
std::mutex kept_mutex;
std::map<const db::Database*, KeptBatches> kept_batches;

}  // namespace

Result<JsonText> get_push_batches(db::Database& db, size_t batch_size, std::optional<uint64_t> generation) {
  TRY(check_generation(db, generation, "nothing was collected"));
  // The bodies are cut from the collected text as it was written: the
  // operations (and each JSON column's stored text) go out as the row
  // reader wrote them, without being parsed and written again. What
  // marking needs of each (its row, time and a digest of its text) stays
  // here behind the handle.
  std::vector<size_t> ends;
  std::vector<PushedRow> rows;
  const std::string all = pending_operations_json(db, &ends, &rows);
  if (batch_size == 0) batch_size = 1;
  std::string handle;
  if (!ends.empty()) {
    KeptBatches kept;
    kept.handle = handle = new_uuid_v4();
    kept.generation = generation;
    for (size_t first = 0; first < rows.size(); first += batch_size) {
      const size_t end = std::min(rows.size(), first + batch_size);
      kept.batches.emplace_back(std::make_move_iterator(rows.begin() + first), std::make_move_iterator(rows.begin() + end));
    }
    kept.marked.assign(kept.batches.size(), false);
    std::lock_guard<std::mutex> guard(kept_mutex);
    kept_batches[&db] = std::move(kept);
  }
  JsonWriter w(all.size() + all.size() / 4 + 64);
  w.begin_object();
  w.key("handle");
  if (handle.empty()) {
    w.null();
  } else {
    w.string(handle);
  }
  w.key("count").unsigned_integer(ends.size());
  w.key("batches").begin_array();
  std::string body;
  for (size_t first = 0; first < ends.size(); first += batch_size) {
    const size_t last = std::min(ends.size(), first + batch_size) - 1;
    const size_t from = first == 0 ? 1 : ends[first - 1] + 1;
    body.assign(R"({"operations":[)");
    body.append(all, from, ends[last] - from);
    body.append("]}");
    w.string(body);
  }
  w.end_array();
  w.end_object();
  return std::move(w).take();
}

namespace {

// The operations under the key "operations" of a JSON text; `what` names
// the text in errors.
Result<std::vector<SyncOperation>> operations_in(std::string_view text, std::string_view what) {
  // Nested as deep as arguments may be at most: the operations' data is
  // copied and compared as trees.
  auto read = exact_json::parse(text);
  if (!read.ok()) return err("The " + std::string(what) + " is not JSON");
  Json parsed = std::move(read).value();
  auto list = parsed.is_object() ? parsed.find("operations") : parsed.end();
  if (!parsed.is_object() || list == parsed.end() || !list->is_array()) {
    return err("The " + std::string(what) + " holds no list of operations");
  }
  // The data of each operation moves into it rather than being copied: a
  // pull of tens of thousands of operations is most of its size.
  std::vector<Json> data(list->size());
  for (size_t i = 0; i < list->size(); ++i) {
    Json& element = (*list)[i];
    if (!element.is_object()) continue;
    auto d = element.find("data");
    if (d == element.end()) continue;
    data[i] = std::move(*d);
    *d = nullptr;
  }
  auto ops = read_sync_operations(*list);
  if (!ops.ok()) return err("The " + std::string(what) + " holds an invalid operation: " + ops.error());
  for (size_t i = 0; i < data.size(); ++i) {
    if (!data[i].is_null()) ops.value()[i].data = std::move(data[i]);
  }
  return ops;
}

}  // namespace

Result<JsonText> mark_pushed_batch(db::Database& db, std::string_view body) {
  TRY_ASSIGN(auto ops, operations_in(body, "push body"));
  return mark_operations_synced(db, ops);
}

Result<JsonText> mark_kept_batches(db::Database& db, const std::string& handle, const std::vector<int64_t>& numbers,
                                   std::optional<uint64_t> generation) {
  std::vector<PushedRow> rows;
  {
    std::lock_guard<std::mutex> guard(kept_mutex);
    auto it = kept_batches.find(&db);
    if (it == kept_batches.end() || it->second.handle != handle || !is_current_generation(db, generation) ||
        !is_current_generation(db, it->second.generation)) {
      return err("The push batches " + handle + " are no longer kept");
    }
    KeptBatches& kept = it->second;
    for (int64_t b : numbers) {
      if (b < 1 || static_cast<size_t>(b) > kept.batches.size()) return err("There is no push batch " + std::to_string(b));
    }
    for (int64_t b : numbers) {
      if (kept.marked[b - 1]) continue;
      kept.marked[b - 1] = true;
      for (const PushedRow& row : kept.batches[b - 1]) rows.push_back(row);
    }
  }
  // last_synced_at is the cycle's to store, once the whole cycle completed.
  const size_t marked = mark_pushed_rows(db, rows);
  JsonWriter w;
  w.begin_object();
  w.field("marked", static_cast<int64_t>(marked));
  w.end_object();
  return std::move(w).take();
}

Result<JsonText> release_push_batches(db::Database& db, const std::string& handle) {
  std::lock_guard<std::mutex> guard(kept_mutex);
  auto it = kept_batches.find(&db);
  if (it != kept_batches.end() && it->second.handle == handle) kept_batches.erase(it);
  return null_json();
}

Result<JsonText> mark_pushed_batches(db::Database& db, const std::vector<std::string>& bodies) {
  std::vector<SyncOperation> all;
  for (const std::string& body : bodies) {
    TRY_ASSIGN(auto ops, operations_in(body, "push body"));
    for (SyncOperation& op : ops) all.push_back(std::move(op));
  }
  return mark_operations_synced(db, all);
}

namespace {

struct StagedAnswer {
  std::string text;
  std::chrono::steady_clock::time_point touched;
};

// The answers being staged, by the page's id. Shared by every window of
// the process; the page's ids are random, so they do not meet.
std::mutex staged_mutex;
std::map<std::string, StagedAnswer> staged_answers;

}  // namespace

Result<JsonText> stage_pulled_part(const std::string& pull_id, std::string_view part) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> guard(staged_mutex);
  size_t total = 0;
  // One pull is staged at a time: the first part of another drops what an
  // interrupted one left, so that it never counts against the next.
  const bool begins = staged_answers.find(pull_id) == staged_answers.end();
  for (auto it = staged_answers.begin(); it != staged_answers.end();) {
    if (it->first != pull_id && (begins || now - it->second.touched > kStagedLifetime)) {
      it = staged_answers.erase(it);
    } else {
      total += it->first.size() + it->second.text.size();
      ++it;
    }
  }
  if (total + pull_id.size() + part.size() > kMaxStagedBytes) {
    staged_answers.erase(pull_id);
    return err("The pull answer is larger than " + std::to_string(kMaxStagedBytes >> 20) + " MiB");
  }
  StagedAnswer& answer = staged_answers[pull_id];
  answer.text.append(part);
  answer.touched = now;
  return null_json();
}

Result<JsonText> discard_pulled_answer(const std::string& pull_id) {
  std::lock_guard<std::mutex> guard(staged_mutex);
  staged_answers.erase(pull_id);
  return null_json();
}

size_t staged_bytes() {
  std::lock_guard<std::mutex> guard(staged_mutex);
  size_t total = 0;
  for (const auto& [id, answer] : staged_answers) total += id.size() + answer.text.size();
  return total;
}

Result<JsonText> apply_staged_answer(db::Database& db, const std::string& pull_id, int64_t pulled_at,
                                     std::optional<uint64_t> generation, std::optional<int64_t> next_since) {
  std::string text;
  {
    std::lock_guard<std::mutex> guard(staged_mutex);
    auto it = staged_answers.find(pull_id);
    if (it == staged_answers.end()) return err("No pull answer is staged under " + pull_id);
    text = std::move(it->second.text);
    staged_answers.erase(it);
  }
  return apply_pulled_answer(db, text, pulled_at, generation, next_since);
}

Result<JsonText> apply_pulled_answer(db::Database& db, std::string_view answer, int64_t pulled_at,
                                     std::optional<uint64_t> generation, std::optional<int64_t> next_since) {
  TRY(check_generation(db, generation, "nothing was applied"));
  TRY_ASSIGN(auto ops, operations_in(answer, "pull answer"));
  return apply_result_json(apply_pulled_batch(db, ops, next_since.value_or(pulled_at - kPullOverlapMs),
                                              session_options(generation)));
}

Result<JsonText> get_pull_since(db::Database& db) {
  auto lock = db.lock();
  auto cursor = read_meta(lock.conn(), kPullCursorKey);
  std::optional<int64_t> ms = cursor ? parse_timestamp(*cursor) : std::nullopt;
  if (!ms) {
    // Installations that pulled before the pull position was kept: from
    // their last sync, reaching back as every pull does.
    auto last = read_meta(lock.conn(), kLastSyncedAtKey);
    auto last_ms = last ? parse_timestamp(*last) : std::nullopt;
    if (last_ms) ms = *last_ms - kPullOverlapMs;
  }
  if (!ms) return null_json();
  std::string text = format_timestamp(std::max<int64_t>(*ms, 0));
  if (text.size() > 6 && text.compare(text.size() - 6, 6, "+00:00") == 0) {
    text.resize(text.size() - 6);
    if (text.find('.') == std::string::npos) text += ".000";
    text += 'Z';
  }
  JsonWriter w;
  w.string(text);
  return std::move(w).take();
}

Result<JsonText> begin_account_sync(db::Database& db, const std::string& account_id) {
  bool switched = false;
  bool renewed = false;
  // Whatever the last session left running stops at its next step.
  const uint64_t generation = new_sync_generation(db);
  {
    std::lock_guard<std::mutex> guard(kept_mutex);
    kept_batches.erase(&db);
  }
  {
    auto lock = db.lock();
    sqlite3* conn = lock.conn();
    renewed = renew_device_id_if_copied(conn);
    auto noted = read_meta(conn, kAccountKey);
    if (!noted) {
      if (!write_meta(conn, kAccountKey, account_id)) return err(db::last_error(conn));
    } else if (*noted != account_id) {
      TRY(db::exec(conn, "BEGIN IMMEDIATE"));
      Status s = Status::Ok();
      for (const SyncTable* table : sync_tables()) {
        if (!s.ok()) break;
        s = db::exec(conn, ("UPDATE " + std::string(table->name) + " SET sync_status = 'pending', remote_id = NULL").c_str());
      }
      if (s.ok()) {
        s = db::exec(conn, "UPDATE sync_conflicts SET resolved = 1, resolution = 'account_switched' WHERE resolved = 0");
      }
      // What the old account's server made this copy keep.
      for (const char* sql : {"DELETE FROM sync_held", "DELETE FROM sync_tombstones"}) {
        if (s.ok()) s = db::exec(conn, sql);
      }
      for (std::string_view key : {kPullCursorKey, kHeldOperationsKey, kLastSyncedAtKey, kLastAppliedAtKey}) {
        if (s.ok()) s = delete_meta(conn, key);
      }
      if (s.ok() && !write_meta(conn, kAccountKey, account_id)) s = err(db::last_error(conn));
      if (s.ok()) s = db::exec(conn, "COMMIT");
      if (!s.ok()) {
        if (!sqlite3_get_autocommit(conn)) (void)db::exec(conn, "ROLLBACK");
        return err(s.error());
      }
      switched = true;
    }
  }
  const SyncStatus status = read_sync_status(db);
  JsonWriter w;
  w.begin_object();
  w.field_bool("switched", switched);
  w.field("pending", status.pending_count);
  w.field("generation", static_cast<int64_t>(generation));
  w.field_bool("deviceRenewed", renewed);
  w.end_object();
  return std::move(w).take();
}

Result<JsonText> get_sync_status(db::Database& db) { return sync_status_json(read_sync_status(db)); }

Result<JsonText> get_sync_conflicts(db::Database& db) {
  TRY_ASSIGN(auto conflicts, list_open_conflicts(db));
  JsonWriter w;
  w.begin_array();
  for (const SyncConflict& c : conflicts) write_json(w, c);
  w.end_array();
  return std::move(w).take();
}

Result<JsonText> resolve_sync_conflict(db::Database& db, const std::string& conflict_id,
                                       const std::string& resolution) {
  TRY(resolve_conflict(db, conflict_id, resolution));
  return null_json();
}

}  // namespace tavelin::sync
