// Applying a pulled batch of remote operations, a transaction per chunk, with
// conflict detection, and the row writer it shares with conflict
// resolution.
//
// A chunk is applied whole or not at all (a short batch is one chunk):
// one failed operation rolls back its chunk, the conflicts it recorded
// included, and stops the batch; the pull position moves only with the
// last chunk. A remote
// create or update of a row that is 'pending' here is not applied but held
// back as a conflict; a remote delete is always applied.
//
// Threading: apply_remote_operations and apply_remote_sync lock the
// Database for each chunk, from its BEGIN to its COMMIT or ROLLBACK;
// upsert_row works on a connection the caller has locked.
#pragma once

#include <cstdint>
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
// calls on the same locked connection.
Status upsert_row(sqlite3* conn, const SyncTable& table, std::string_view id, const Json& data,
                  RowState state = RowState::kSynced, StatementCache* cache = nullptr);

struct BatchOutcome {
  bool committed = false;
  // One text per failed operation in batch order ("Unknown entity type:
  // {kind}", "Unknown action: {action}", "Failed to upsert
  // {table}/{id}: {reason}", "Failed to delete {table}/{id}: {reason}"),
  // plus "Failed to begin transaction: {reason}" or "Failed to commit
  // transaction: {reason}".
  std::vector<std::string> errors;
  // The conflicts recorded by the chunks that committed, in batch order.
  std::vector<SyncConflict> conflicts;
  // Operations whose parent row has not arrived, kept for the next batch;
  // 0 unless committed.
  size_t held = 0;
  // The operations looked at: the batch and those held from before.
  size_t considered = 0;
  // The rows written or deleted by the chunks that committed (a failed
  // batch keeps those of the chunks before the failure). Operations skipped as
  // this device's own or as already seen change nothing, and do not count.
  size_t changed = 0;
};

// Applies `ops` at `batch_time` (the deletion time of remote deletes and
// the creation time of conflicts). The batch is planned without the lock,
// then applied in chunks, each one transaction under the lock: a chunk
// ends after about 20 ms of work (never before 64 operations), and the
// lock is left free between chunks, so that store commands answer during
// a pull of tens of thousands of operations. Each transaction begins
// IMMEDIATE, so beside another writer it waits within the busy timeout.
// A batch holding an operation of an unknown kind or action runs as one
// transaction (it fails as a whole). Killed between chunks, the copy
// keeps the chunks before: the pull position has not moved, so the batch
// is pulled again and what was applied is skipped as seen.
//
// What is applied, and in which order:
//   - operations this device wrote (its own clientId) are skipped: it
//     holds them already, possibly changed since;
//   - of several operations for one row only the newest timestamp counts;
//   - parents go first (workspaces, collections, requests, ...); an
//     operation whose parent row is missing (a foreign key names no row)
//     waits for the rest of the batch and, still missing it, is kept
//     (sync_meta `held_operations`) and tried again with the next batch
//     instead of failing this one;
//   - a create or update no newer than the version last exchanged with the
//     server for that row (its remote_id: the timestamp of the operation
//     last applied here or pushed from here) is skipped, so an operation
//     pulled twice is harmless and an older one never overwrites a newer;
//   - a create or update of a pending row whose content equals the local
//     row is no conflict and changes nothing; any other is a conflict.
// Every other failure is an error of the batch: its chunk runs on to the
// end of the batch (every error is reported) unless the failure ended
// the transaction, in which case nothing more runs; the chunk is rolled
// back and no later chunk runs. `committed` means the whole batch
// committed; the outcome of COMMIT and ROLLBACK is checked. When
// `pull_cursor` is given it is stored as `pull_cursor` in the transaction
// of the last chunk, with the operations kept for later.
// With `record_sync_time` the last chunk also stores the time of the sync
// (last_synced_at) and of the last applied batch.
BatchOutcome apply_remote_operations(db::Database& db, const std::vector<SyncOperation>& ops, int64_t batch_time,
                                     std::optional<int64_t> pull_cursor = std::nullopt, bool record_sync_time = false);

struct ApplyRemoteResult {
  uint64_t applied_count = 0;  // operations applied or found already applied: 0 unless committed
  uint64_t held_count = 0;     // operations kept for a later batch (answered as heldCount when above 0)
  uint64_t changed_count = 0;  // rows written or deleted here, by the chunks that committed (answered as changedCount where it differs)
  std::vector<std::string> errors;
  std::vector<SyncConflict> conflicts;
};

// The command: applies the batch, then records the time of the sync.
// last_synced_at (the time from which the interface pulls next) moves to
// now only when the batch committed. When it did not, last_synced_at goes
// back to the time of the last committed batch (pushes marked since then
// may have moved it past the operations of this batch), or is removed when
// no batch ever committed, so that the next pull fetches this batch again.
ApplyRemoteResult apply_pulled_batch(db::Database& db, const std::vector<SyncOperation>& ops,
                                     std::optional<int64_t> pull_cursor = std::nullopt);

// {appliedCount, errors, conflicts}, with heldCount when above 0 and
// changedCount where it differs from appliedCount.
std::string apply_result_json(const ApplyRemoteResult& r);

}  // namespace tavelin::sync
