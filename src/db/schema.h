// The schema of tavelin.db as SQL batches, in the order Database::New runs
// them. Every CREATE carries IF NOT EXISTS, so running a batch again on a
// current file changes nothing; the file keeps no schema version.
//
// The tables are created here without the columns that later versions
// added; migrations.h appends those, so a new file and an upgraded old one
// end with the same columns in the same order.
#pragma once

namespace tavelin::db::schema {

// The seven store tables, each followed by its indexes (twelve in all).
extern const char* const kTables;

// The sync bookkeeping's settings table.
extern const char* const kSyncMeta;

// The sync conflicts table and its index.
extern const char* const kSyncConflicts;

// sync_changes, sync_held and sync_tombstones (see schema.cc).
extern const char* const kSyncRows;

}  // namespace tavelin::db::schema
