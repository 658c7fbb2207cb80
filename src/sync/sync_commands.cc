// The command entry points: each one locks, calls the bookkeeping routine
// and writes the answer.
#include "sync/sync_commands.h"

#include "base/ids.h"
#include "base/json_writer.h"
#include "sync/apply.h"
#include "sync/conflicts.h"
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
  return apply_result_json(apply_pulled_batch(db, ops));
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
