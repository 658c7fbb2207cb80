// Applying a pulled batch of remote operations, a transaction per chunk, with
// conflict detection, and the row writer it shares with conflict
// resolution.
//
// A chunk is applied whole or not at all (a short batch is one chunk):
// one failed operation rolls back its chunk, the conflicts it recorded
// included, and stops the batch; the pull position moves only with the
// last chunk. A remote change of a row that is 'pending' here is held
// back as a conflict (a delete only against a newer local change).
//
// Threading: apply_remote_operations and apply_remote_sync lock the
// Database for each chunk, from its BEGIN to its COMMIT or ROLLBACK;
// upsert_row works on a connection the caller has locked.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "base/result.h"
#include "sync/conflicts.h"
#include "sync/operations.h"
#include "sync/sync_tables.h"

struct sqlite3;

namespace tavelin::sync {

// The sync status a row written by upsert_row takes.
enum class RowState { kSynced, kPending };

class StatementCache;

// Writes `data`, which must be a JSON object, as the row `id` of `table`.
// Keys name the table's synced columns either exactly ("workspace_id") or
// by their JSON key, the camelCase form rows are pushed in
// ("workspaceId"); when a column is named both ways the exact name wins.
// Other keys (the bookkeeping columns included) are ignored, so nothing of
// the data ever reaches SQL text. Values: null
// to NULL, booleans to 1 and 0, integers to INTEGER (unsigned values above
// the signed range to REAL), other numbers to REAL, strings as text,
// arrays and objects as their compact JSON text.
//   - an existing row is updated with the given columns (never its id);
//   - a missing row is inserted; its id is the data's own "id" when given,
//     otherwise `id`.
// Either way the row's sync_status becomes `state`. A table without
// synced columns writes nothing. Errors: "Data is not an object", or SQLite's
// message (a NOT NULL column missing from an insert, a foreign key naming
// no row, ...). `cache`, when given, keeps prepared statements across
// calls on the same locked connection. `seen`, when given, is written as
// the row's remote_id in the same statement.
Status upsert_row(sqlite3* conn, const SyncTable& table, std::string_view id, const Json& data,
                  RowState state = RowState::kSynced, StatementCache* cache = nullptr,
                  std::optional<std::string_view> seen = std::nullopt);

// Bounds of what a server can make this copy keep: operations waiting for
// a parent row (beyond it the oldest are dropped, and counted), and deletes
// of rows this copy never had.
inline constexpr size_t kMaxHeldOperations = 10000;
inline constexpr size_t kMaxTombstones = 100000;
inline constexpr size_t kMaxSkippedTexts = 20;

struct ApplyOptions {
  // Stored as `pull_cursor` with the last chunk.
  std::optional<int64_t> pull_cursor;
  // The last chunk also stores the time of the sync (last_synced_at) and
  // of the last applied batch.
  bool record_sync_time = false;
  // One transaction for the whole batch: applied wholly or not at all.
  bool whole = false;
  // Asked under the lock (with its connection) before each chunk: false
  // once the session that pulled the batch has ended (another account
  // signed in). The batch then stops: nothing more is written, the pull
  // position stays.
  std::function<bool(sqlite3*)> still_current;
  // Operations of an unknown kind or action are passed over (counted in
  // BatchOutcome::skipped) instead of failing the batch.
  bool skip_unknown = false;
  // apply_pulled_batch leaves last_synced_at alone (the sync cycle writes
  // it when a whole cycle has completed).
  bool leave_sync_time = false;
};

struct BatchOutcome {
  // The whole batch committed.
  bool committed = false;
  // Stopped before a chunk because the session ended.
  bool stopped = false;
  // One text per failed operation in batch order ("Unknown entity type:
  // {kind}", "Unknown action: {action}", "Failed to upsert
  // {table}/{id}: {reason}", "Failed to delete {table}/{id}: {reason}"),
  // plus "Failed to begin transaction: {reason}" or "Failed to commit
  // transaction: {reason}"; when chunks before a failure stay, a last text
  // says how many operations they applied.
  std::vector<std::string> errors;
  // The conflicts recorded by the chunks that committed, in batch order.
  std::vector<SyncConflict> conflicts;
  // Operations of the batch applied or found already applied by the
  // chunks that committed (neither conflicts nor held nor dropped).
  size_t applied = 0;
  // Operations waiting for a parent row after the batch (all of them,
  // also those kept by earlier batches); 0 unless committed.
  size_t held = 0;
  // Operations dropped: children of a deleted row, and those held beyond
  // kMaxHeldOperations.
  size_t dropped = 0;
  // Operations of the batch that carry this device's own clientId.
  size_t own = 0;
  // Operations passed over as of an unknown kind or action (skip_unknown),
  // and the texts of the first kMaxSkippedTexts of them.
  size_t skipped = 0;
  std::vector<std::string> skipped_texts;
  // The rows written or deleted by the chunks that committed. Operations
  // skipped as this device's own or as already seen change nothing, and do
  // not count.
  size_t changed = 0;
};

// Applies `ops` at `batch_time` (the deletion time of remote deletes and
// the creation time of conflicts). The batch is planned without the lock,
// then applied in chunks, each one transaction under the lock: a chunk
// ends after about 20 ms of work (never before 64 operations), or after
// some megabytes of data, and the lock is left free between chunks, so
// that store commands answer during a pull of tens of thousands of
// operations. Each transaction begins IMMEDIATE, so beside another writer
// it waits within the busy timeout. A batch holding an operation of an
// unknown kind or action, or asked to be `whole`, runs as one transaction
// (it fails as a whole). Killed between chunks, the copy keeps the chunks
// before: the pull position has not moved, so the batch is pulled again
// and what was applied is skipped as seen.
//
// What is applied, and in which order (versions.h orders two versions):
//   - operations this device wrote (its own clientId) are skipped: it
//     holds them already, possibly changed since;
//   - of several operations for one row only the newest version counts;
//   - parents go first (workspaces, collections, requests, ...); an
//     operation whose parent row is missing waits for the rest of the
//     batch and, still missing it, is kept (sync_held, under the missing
//     parent's id) and tried again when a later batch writes that parent;
//     one whose parent is known deleted is dropped;
//   - an operation no newer than the version last exchanged with the
//     server for that row (its remote_id) is skipped, deletes included,
//     so an operation pulled twice is harmless and an older one never
//     overwrites a newer;
//   - a delete of a row this copy never had is kept as a tombstone, so
//     that an older version of the row and its children do not bring it
//     back;
//   - on a pending row: an update whose content equals the local row
//     changes nothing, any other update is a conflict; a delete is a
//     conflict when the local change is newer, and wins when it is older.
// Every other failure is an error of the batch: its chunk runs on to the
// end of the batch (every error is reported) unless the failure ended
// the transaction, in which case nothing more runs; the chunk is rolled
// back and no later chunk runs.
BatchOutcome apply_remote_operations(db::Database& db, const std::vector<SyncOperation>& ops, int64_t batch_time,
                                     const ApplyOptions& options = {});

struct ApplyRemoteResult {
  uint64_t applied_count = 0;  // operations applied and kept (see BatchOutcome::applied)
  bool complete = true;        // the whole batch was applied (answered as complete: false when not)
  uint64_t held_count = 0;     // operations kept for a later batch (answered as heldCount when above 0)
  uint64_t dropped_count = 0;  // operations dropped (droppedCount when above 0)
  uint64_t own_count = 0;      // operations of the batch this device wrote (ownCount when above 0)
  uint64_t skipped_count = 0;  // operations of an unknown kind or action passed over (skippedCount, skipped)
  std::vector<std::string> skipped;
  uint64_t changed_count = 0;  // rows written or deleted here, by the chunks that committed (answered as changedCount where it differs)
  std::vector<std::string> errors;
  std::vector<SyncConflict> conflicts;
};

// A pulled batch: applies it (in chunks unless `options.whole`), then
// records the time of the sync. last_synced_at (the time from which the
// interface pulls next) moves to now only when the batch committed. When
// it did not, last_synced_at goes back to the time of the last committed
// batch (pushes marked since then may have moved it past the operations
// of this batch), or is removed when no batch ever committed, so that the
// next pull fetches this batch again.
ApplyRemoteResult apply_pulled_batch(db::Database& db, const std::vector<SyncOperation>& ops,
                                     std::optional<int64_t> pull_cursor = std::nullopt, ApplyOptions options = {});

// {appliedCount, errors, conflicts}, with heldCount, droppedCount,
// ownCount and skippedCount (with the texts `skipped`) when above 0, changedCount where it differs from appliedCount, and complete:
// false when the batch was not applied whole.
std::string apply_result_json(const ApplyRemoteResult& r);

}  // namespace tavelin::sync
