// The six synchronised tables: the entity kind each one answers to, and
// the columns that a remote operation may write.
//
// This is the only place where the sync bookkeeping finds table and column
// names. Nothing read from an operation ever becomes part of SQL text: an
// entity kind selects one of these entries, and a key of operation data is
// written only when it names one of the entry's columns, in which case the
// column name from this list (never the key) goes into the statement.
//
// Constant data; safe from any thread.
#pragma once

#include <span>
#include <string_view>

namespace tavelin::sync {

struct SyncTable {
  std::string_view kind;   // entity kind of operations: "workspace", ...
  std::string_view table;  // "workspaces", ...
  // Every column that carries the row's content, in the table's order:
  // all columns except the bookkeeping ones (sync_status, version,
  // remote_id). A remote operation may write exactly these.
  std::span<const std::string_view> columns;
};

// The six tables in the order they are collected and counted: workspaces,
// collections, requests, environments, response schemas, error templates.
std::span<const SyncTable> sync_tables();

// The table of an entity kind (exact, case-sensitive), or nullptr.
const SyncTable* find_sync_table(std::string_view kind);

}  // namespace tavelin::sync
