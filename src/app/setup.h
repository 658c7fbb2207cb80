// Preparing the data directory and the store, as every start does it.
//
// Shared by the program's setup hook and by tavelin-cmd, so that both see
// the same directory, the same file and the same seed.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "db/database.h"
#include "base/result.h"

namespace tavelin {

// $XDG_DATA_HOME/<identifier> when XDG_DATA_HOME is set and absolute, else
// <home>/.local/share/<identifier>, the home taken from HOME when set and
// not empty, else from the account record. nullopt when there is no home.
std::optional<std::string> default_data_dir();

// Creates `data_dir` (mode 0700, parents as needed; an existing directory
// is set to 0700, its parents left alone), opens `tavelin.db` inside it
// (mode 0600: it holds tokens and passwords; it, its -wal and its -shm
// must be regular files with one name each: symbolic and hard links are
// refused before anything is created, while links among the folders above
// them are followed) and seeds "My Workspace" when no live workspace exists. Any
// number of starts may run at once on one directory, in threads or
// processes: one seeds, the others wait for it (up to the busy wait) and
// find its workspace. The error text begins with the step's fixed message:
// "Failed to resolve app data directory" (no directory given),
// "Failed to create app data directory", "Failed to initialize SQLite
// database" or "Failed to seed default workspace", then ": " and the cause.
Result<std::shared_ptr<db::Database>> prepare_store(const std::optional<std::string>& data_dir);

// In one immediate transaction, counts the live workspaces (a failing
// count counts as 0) and inserts "My Workspace" when there is none.
// Returns the database error of a failing begin, insert or commit; nothing
// is written then.
Status seed_default_workspace(db::Database& db);

}  // namespace tavelin
