// Conflicts between a pulled operation and a row changed locally, their
// resolution, and the status summary the interface shows.
//
// A conflict is recorded when a pulled create or update meets a row that is
// still 'pending' here (apply.h). It stays open until resolved: keep the
// local version, take the remote one, or keep both. While a row has an
// open conflict it is not pushed (operations.h). Conflict rows are never
// deleted; resolving marks them resolved.
//
// Threading: each function locks the Database for its whole run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "base/json_writer.h"
#include "base/result.h"
#include "sync/operations.h"

namespace tavelin::sync {

struct SyncConflict {
  std::string id;  // the conflict's own id
  std::string entity_type;
  std::string entity_id;
  std::string entity_name;  // the local row's name, or "Unknown"
  Json local_data;          // the local row as operation data, or null
  Json remote_data;         // the remote operation's data, or null
  int64_t local_timestamp = 0;  // the local row's updated_at, 0 when unknown
  std::string remote_timestamp;  // the remote operation's timestamp text
  int64_t created_at = 0;
};

// Writes the conflict with its nine keys in order.
void write_json(JsonWriter& w, const SyncConflict& c);

// The open conflicts, newest first. Rows whose columns cannot be read are
// left out; stored data that does not parse comes back as null. SQLite's
// message when the query fails.
Result<std::vector<SyncConflict>> list_open_conflicts(db::Database& db);

// Resolves the conflict `conflict_id` (read whether open or not):
//   "keep_local":  the row is set 'pending' again, as it is now;
//   "keep_remote": the stored remote data is written over the row, which
//                  becomes 'synced';
//   "keep_both":   the row is set 'pending' again, and the remote data is
//                  added as a new row (new id, "{name} (remote)") that is
//                  itself 'pending', so the remote version also reaches the
//                  server under its new id;
// then the conflict is marked resolved with the resolution's name. Errors:
// "Query returned no rows" (unknown id) or SQLite's message, "Unknown
// entity type: {kind}", "Unknown resolution: {text}" (nothing written),
// the JSON parser's message, "Failed to apply remote: {reason}", "Failed to
// create copy: {reason}". A failure leaves the conflict open and keeps
// what the steps before it wrote (no transaction).
Status resolve_conflict(db::Database& db, std::string_view conflict_id, std::string_view resolution);

struct SyncStatus {
  int64_t pending_count = 0;                  // live pending rows of the six tables
  std::optional<std::string> last_synced_at;  // as stored
};

// Never fails: a count that cannot be read adds nothing, an unreadable
// setting is none.
SyncStatus read_sync_status(db::Database& db);

// {pendingCount, lastSyncedAt, isSyncing: false}.
std::string sync_status_json(const SyncStatus& s);

}  // namespace tavelin::sync
