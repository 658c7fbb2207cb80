// The twelve sync bookkeeping commands, as the command table calls them.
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

#include <string>
#include <string_view>

#include "db/database.h"
#include "base/args.h"
#include "base/credential_store.h"
#include "base/result.h"
#include "sync/operations.h"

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

// Status and conflicts.
Result<JsonText> get_sync_status(db::Database& db);
Result<JsonText> get_sync_conflicts(db::Database& db);
Result<JsonText> resolve_sync_conflict(db::Database& db, const std::string& conflict_id,
                                       const std::string& resolution);

}  // namespace tavelin::sync
