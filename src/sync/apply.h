// Applying a pulled batch of remote operations in one transaction, with
// conflict detection, and the row writer it shares with conflict
// resolution.
//
// A batch is applied whole or not at all: one failed operation rolls back
// every write of the batch, the conflicts it recorded included. A remote
// create or update of a row that is 'pending' here is not applied but held
// back as a conflict; a remote delete is always applied.
//
// Threading: apply_remote_operations and apply_remote_sync lock the
// Database (the batch holds it from BEGIN to COMMIT or ROLLBACK);
// upsert_row works on a connection the caller has locked.
#pragma once

#include <cstdint>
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
  // The conflicts recorded, in batch order; empty unless committed.
  std::vector<SyncConflict> conflicts;
};

// Applies `ops` in one transaction at `batch_time` (the deletion time of
// remote deletes and the creation time of conflicts). All operations are
// visited even after the first error, so every error is reported.
BatchOutcome apply_remote_operations(db::Database& db, const std::vector<SyncOperation>& ops, int64_t batch_time);

struct ApplyRemoteResult {
  uint64_t applied_count = 0;  // operations applied: 0 unless committed
  std::vector<std::string> errors;
  std::vector<SyncConflict> conflicts;
};

// The command: applies the batch, then records the time of the sync.
// last_synced_at (the time from which the interface pulls next) moves to
// now only when the batch committed. When it did not, last_synced_at goes
// back to the time of the last committed batch (pushes marked since then
// may have moved it past the operations of this batch), or is removed when
// no batch ever committed, so that the next pull fetches this batch again.
ApplyRemoteResult apply_pulled_batch(db::Database& db, const std::vector<SyncOperation>& ops);

// {appliedCount, errors, conflicts}.
std::string apply_result_json(const ApplyRemoteResult& r);

}  // namespace tavelin::sync
