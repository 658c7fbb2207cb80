// Column migrations: the ALTER TABLE statements that bring a file written
// by an earlier version up to the current columns.
//
// There is no record of which ones already ran. Each statement is simply
// run; when the column is already there SQLite refuses it with "duplicate
// column name: ...", and that refusal counts as done. Any other failure
// stops the sequence; the statements before it stay applied and the next
// start runs the whole sequence again.
#pragma once

#include <span>
#include <string>

#include "base/result.h"

struct sqlite3;

namespace tavelin::db {

// The 24 statements in the order they run.
std::span<const std::string> column_migrations();

// Runs every statement of column_migrations() under the rule above.
Status apply_column_migrations(sqlite3* conn);

// Index migrations: an index whose columns changed since an earlier
// version is built again under its name when a file still holds its
// earlier form. The name stays, so an earlier version opening the file
// finds the index it expects and uses it as before.
//
// History is listed newest first within a workspace: its workspace index
// also holds the creation time, so that the newest rows are read straight
// from the index instead of sorting every row of the workspace. Requests are
// listed by sort order, then creation time, and their workspace index holds
// both for the same reason.
Status apply_index_migrations(sqlite3* conn);

}  // namespace tavelin::db
