// The six synchronised tables as the sync bookkeeping sees them: the
// record tables of db/record_tables.h that carry an entity kind.
//
// These are the only table and column names the bookkeeping uses. Nothing
// read from an operation ever becomes part of SQL text: an entity kind
// selects one of these tables, and a key of operation data is written only
// when it names one of the table's synced columns, in which case the
// column name from the table (never the key) goes into the statement.
//
// Constant data; safe from any thread.
#pragma once

#include <span>
#include <string_view>

#include "db/record_tables.h"

namespace tavelin::sync {

using SyncTable = db::tables::Table;

// The six tables in the order they are collected and counted: workspaces,
// collections, requests, environments, response schemas, error templates.
inline std::span<const SyncTable* const> sync_tables() { return db::tables::kSynchronisedTables; }

// The table of an entity kind (exact, case-sensitive), or nullptr.
inline const SyncTable* find_sync_table(std::string_view kind) { return db::tables::table_for_kind(kind); }

}  // namespace tavelin::sync
