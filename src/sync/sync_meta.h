// The sync settings kept in the `sync_meta` table: server address, device
// id, time of the last sync, and the legacy clear-text token row.
//
// Threading: functions taking a Database lock it themselves, for their own
// statements only. Functions taking a `sqlite3*` work on a connection the
// caller has already locked and never lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.h"

struct sqlite3;

namespace tavelin::sync {

// Keys of sync_meta.
inline constexpr std::string_view kApiUrlKey = "api_url";
inline constexpr std::string_view kDeviceIdKey = "device_id";
inline constexpr std::string_view kLastSyncedAtKey = "last_synced_at";
// Where an earlier version kept the sign-in token in clear text. Only read
// (to move the token into the credential store) and deleted.
inline constexpr std::string_view kLegacyTokenKey = "auth_token";
// The time the last committed pull was applied; last_synced_at falls back
// to it when a later pull is rolled back (see apply.h).
inline constexpr std::string_view kLastAppliedAtKey = "last_applied_at";
// Where the next pull starts (decimal milliseconds of the server's `since`):
// stored with the committed batch of the pull before it.
inline constexpr std::string_view kPullCursorKey = "pull_cursor";
// Pulled operations whose parent row had not arrived, as the JSON text of
// an array of operations, tried again with the next batch.
inline constexpr std::string_view kHeldOperationsKey = "held_operations";
// The file the device id belongs to (its device and inode): a database
// found in another file is a copy, and takes a device id of its own.
inline constexpr std::string_view kDeviceAnchorKey = "device_file";
// The current sync session generation (decimal), see begin_account_sync.
inline constexpr std::string_view kSessionKey = "sync_session";
// The account this database last synced with (the server's user id).
inline constexpr std::string_view kAccountKey = "account_id";

// The value stored under `key`; nothing when there is no row, the value is
// not text, or the read fails. Nothing is reported.
std::optional<std::string> read_meta(sqlite3* conn, std::string_view key);
// INSERT OR REPLACE of `key`; the outcome is returned for callers that
// care, and most do not.
bool write_meta(sqlite3* conn, std::string_view key, std::string_view value);
// Deletes the row of `key`; a missing row is success. SQLite's message on
// failure.
Status delete_meta(sqlite3* conn, std::string_view key);

// Locking forms of read_meta and write_meta.
std::optional<std::string> get_sync_meta(db::Database& db, std::string_view key);
void set_sync_meta(db::Database& db, std::string_view key, std::string_view value);

// The device id: the stored `device_id` when it is text, otherwise a new
// version-4 UUID that is stored (a failed store is ignored: the next call
// simply makes another). A database that finds itself in another file than
// the one its id was made in first takes a new id (renew_device_id_if_copied).
std::string get_device_id_inner(sqlite3* conn);

// Two copies of one data directory would share a device id and skip each
// other's operations as their own. The file (device and inode) the id
// belongs to is noted beside it; a database opened from another file (a
// restored backup, a copied profile) takes a new id. True when it did.
// A file whose identity changes for another reason (moved to another
// disk) also takes a new id, which costs nothing: versions name the
// device that wrote them, and its earlier operations read as seen.
bool renew_device_id_if_copied(sqlite3* conn);

// Deletes the legacy clear-text token row so that its bytes survive
// nowhere: with secure_delete on (the freed cells and pages are zeroed),
// followed by a WAL checkpoint that truncates the log, which otherwise
// keeps earlier copies of the page. The connection's secure_delete
// setting is restored afterwards. With no row there, nothing is written.
// SQLite's message when the DELETE fails; a failed checkpoint (a reader
// holding the log) is not an error, the next checkpoint completes it.
Status delete_legacy_token(sqlite3* conn);

// Decimal text of a millisecond time, as last_synced_at stores it.
std::string millis_text(int64_t ms);

}  // namespace tavelin::sync
