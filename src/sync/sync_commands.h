// The sixteen sync bookkeeping commands, as the command table calls them.
//
// Each answers the JSON text of its result or an error text. They run as
// tasks on worker threads and take the Database lock only for their own
// statements (a batch, a listing, one resolution hold it throughout).
//
// The sign-in token lives in the credential store under the entry
// kSyncTokenEntry, never in the database: a token that an earlier version
// kept in clear text in sync_meta is moved into the store when first read,
// and the row is wiped (see delete_legacy_token).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "base/args.h"
#include "base/credential_store.h"
#include "base/result.h"
#include "sync/operations.h"

struct sqlite3;

namespace tavelin::sync {

using JsonText = std::string;

// The credential-store entry of the sync server's sign-in token.
inline constexpr std::string_view kSyncTokenEntry = "sync-token";

// Settings: the address as stored (text or null); stored exactly as given.
Result<JsonText> get_api_url(db::Database& db);
Result<JsonText> set_api_url(db::Database& db, const std::string& url);

// The token (text or null): the store's entry, else a legacy row moved
// into the store. Never fails; a store that cannot be read counts as empty.
Result<JsonText> get_auth_token(db::Database& db, CredentialStore& store);
// Stores the token (replacing any earlier one) and wipes a legacy row;
// answers null and never fails.
Result<JsonText> set_auth_token(db::Database& db, CredentialStore& store, const std::string& token);
// Removes the token from the store (a missing entry is fine) and wipes a
// legacy row. Fails with the store's message when the entry cannot be
// removed (the token would otherwise outlive a sign-out reported as done),
// or with SQLite's message when the row cannot be deleted.
Result<JsonText> clear_auth_token(db::Database& db, CredentialStore& store);

// The device id, made on first use. Never fails.
Result<JsonText> get_device_id(db::Database& db);

// Pending operations and marking them pushed (the time of the push is
// stored as last_synced_at, also for an empty list).
Result<JsonText> get_pending_operations(db::Database& db);
Result<JsonText> mark_operations_synced(db::Database& db, const std::vector<SyncOperation>& ops);

// Applying a pulled batch: ApplyRemoteResult (see apply.h).
Result<JsonText> apply_remote_sync(db::Database& db, const std::vector<SyncOperation>& ops);

// The sync cycle's own forms of the three above. Operation data never
// leaves the back end as parsed numbers: the page would round integers
// beyond 2^53, so it carries push bodies and pull answers as text.
//
// get_push_batches: {count, batches}, `batches` the request bodies of the
// pending operations ({"operations": [...]} as JSON text) in slices of at
// most `batch_size`, in the order of get_pending_operations.
//
// `handle` names the set: what marking needs of each batch is kept here, so
// that the page answers mark_kept_batches with the numbers of the batches
// the server took instead of sending their bodies back. One set per
// database is kept, replaced by the next (and by a new session); null when
// nothing is pending.
Result<JsonText> get_push_batches(db::Database& db, size_t batch_size,
                                  std::optional<uint64_t> generation = std::nullopt);
// mark_kept_batches: marks the rows of the batches numbered `numbers`
// (from 1) of the set `handle` synced, each batch once, only rows still as
// pushed; answers {marked}: the rows marked now. It leaves last_synced_at
// alone: the cycle stores it once a whole cycle completed (with
// mark_operations_synced of no operations), so that a cycle whose pushes
// fail does not move it.
// Fails, marking nothing, when the set is no longer kept ("The push
// batches {handle} are no longer kept") or a number names no batch
// ("There is no push batch {b}").
Result<JsonText> mark_kept_batches(db::Database& db, const std::string& handle, const std::vector<int64_t>& numbers,
                                   std::optional<uint64_t> generation = std::nullopt);
// Drops the set `handle` now; any other handle is left alone. Null.
Result<JsonText> release_push_batches(db::Database& db, const std::string& handle);
// mark_pushed_batch: marks the operations of one such body, as
// mark_operations_synced. Fails when the body is no push body.
Result<JsonText> mark_pushed_batch(db::Database& db, std::string_view body);
// apply_pulled_answer: applies the `operations` of the server's pull answer
// `answer` (its text exactly as received) as apply_remote_sync does, and
// with the batch stores where the next pull starts: `pulled_at` (the
// time, on this device's clock, at which the pull was sent) less
// kPullOverlapMs. Fails, touching nothing, when the answer is not JSON or
// holds no list of operations.
//
// With `generation` (see begin_account_sync) the apply belongs to that
// session: it fails at once when another session has begun ("Signed in to
// another account meanwhile: nothing was applied"), and stops before its
// next chunk when one begins while it runs (pull position unmoved).
// `next_since`, when given, is the position stored with a complete apply
// in place of `pulled_at` less kPullOverlapMs. Unlike apply_remote_sync it
// leaves last_synced_at alone (see mark_kept_batches), and passes over
// operations of a kind or action this version does not know (a newer
// version's), answering how many as skippedCount and naming the first few
// in `skipped`, instead of failing the batch: the pull position moves past
// them.
Result<JsonText> apply_pulled_answer(db::Database& db, std::string_view answer, int64_t pulled_at,
                                     std::optional<uint64_t> generation = std::nullopt,
                                     std::optional<int64_t> next_since = std::nullopt);
// A pull answer of tens of megabytes crosses from the page in parts, so
// that the page never holds it as one text (a copy of it would freeze the
// window for a moment). stage_pulled_part appends `part` to the answer
// staged under `pull_id` (the page's own random id), begun by its first
// part, and answers null. One answer is staged at a time: the first part
// of another pull id drops what an interrupted pull left. Staged answers
// (ids and text) hold at most kMaxStagedBytes in all; one untouched for
// kStagedLifetime is dropped. Fails, dropping the answer, when it would
// grow beyond the limit.
Result<JsonText> stage_pulled_part(const std::string& pull_id, std::string_view part);
// apply_staged_answer: apply_pulled_answer with the answer staged under
// `pull_id`, which is dropped. Fails when nothing is staged under it.
Result<JsonText> apply_staged_answer(db::Database& db, const std::string& pull_id, int64_t pulled_at,
                                     std::optional<uint64_t> generation = std::nullopt,
                                     std::optional<int64_t> next_since = std::nullopt);
// Drops the answer staged under `pull_id` (a pull given up); null, also
// when nothing is staged under it.
Result<JsonText> discard_pulled_answer(const std::string& pull_id);
// The bytes staged now, ids included.
size_t staged_bytes();
inline constexpr size_t kMaxStagedBytes = args::kMaxArgsBytes;
inline constexpr std::chrono::minutes kStagedLifetime{10};
// mark_pushed_batches: mark_pushed_batch for several bodies at once (one
// pass over their rows, one last_synced_at). Fails, marking nothing, when
// one of them is no push body.
Result<JsonText> mark_pushed_batches(db::Database& db, const std::vector<std::string>& bodies);
// get_pull_since: the `since` text of the next pull (ISO 8601 UTC with
// milliseconds and "Z"), or null when nothing was ever pulled.
Result<JsonText> get_pull_since(db::Database& db);

// begin_account_sync: called with the signed-in account's id before its
// first cycle. The first account a database syncs with is only noted. When
// another account than the noted one signs in, every row of the six tables
// becomes pending again (this device's records are sent to the new account
// rather than looking synced with it), what was known of the old account's
// server is forgotten (pull position, versions seen, held operations), its
// open conflicts are closed as "account_switched", and the new account is
// noted. Every call begins a new session generation: an apply or a set of
// push batches of an earlier session stops at its next step. A data
// directory found to be a copy takes a new device id first
// (renew_device_id_if_copied). Answers {switched, pending, generation,
// deviceRenewed}.
Result<JsonText> begin_account_sync(db::Database& db, const std::string& account_id);

// How far back each pull reaches before the time the previous one was
// sent. It covers clocks of this device and the server that differ (by
// minutes, not hours) and operations the server stored while an answer
// travelled; what comes twice is recognised and skipped (see apply.h).
// Operations per push request.
inline constexpr size_t kPushBatchSize = 25;

inline constexpr int64_t kPullOverlapMs = 10 * 60 * 1000;

// Session generations, kept in sync_meta (every process on one data
// directory sees the same): begin_account_sync and clear_auth_token begin
// a new one; is_current_generation is true for the current one and for
// none given. The _inner form works on a connection the caller locked.
uint64_t new_sync_generation(db::Database& db);
bool is_current_generation(db::Database& db, std::optional<uint64_t> generation);
bool is_current_generation_inner(sqlite3* conn, std::optional<uint64_t> generation);

// Status and conflicts.
Result<JsonText> get_sync_status(db::Database& db);
Result<JsonText> get_sync_conflicts(db::Database& db);
Result<JsonText> resolve_sync_conflict(db::Database& db, const std::string& conflict_id,
                                       const std::string& resolution);

}  // namespace tavelin::sync
