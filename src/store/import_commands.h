// The window's own import command: a converted import stored as one batch.
//
// The rows are the ones the sequence of single creates would leave (each
// collection under its parent, then its requests created and filled in,
// then its sub-collections, depth first in list order; then the
// environment), with the same names, fields and sort orders, but written in
// one transaction under one hold of the lock: either every row is stored or
// none is, and the error is the database's message unchanged.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/args.h"
#include "base/result.h"
#include "db/database.h"

namespace tavelin::store {

using Json = std::string;  // JSON text of a command's answer

// One request as the importer fills it in; the lists and the
// authentication are JSON text, as update_request takes them.
struct ImportRequest {
  std::string name, method, url, headers, params, body, body_type, auth;
};

struct ImportCollection {
  std::string name;
  std::vector<ImportRequest> requests;
  std::vector<ImportCollection> sub_collections;
};

struct ImportEnvironment {
  std::string name;
  std::string variables;  // JSON text of {key, value, enabled} rows
};

// Readers of the argument values: `collections`, a list of {name, requests:
// [{name, method, url, headers, params, body, bodyType, auth}],
// subCollections (optional)}, every field text; `environment`, null or
// {name, variables}, or a list of those (stored in list order). Errors are
// the detail texts of base/args.h.
Result<std::vector<ImportCollection>> read_import_collections(const args::Json& v);
Result<std::optional<ImportEnvironment>> read_import_environment(const args::Json& v);
Result<std::vector<ImportEnvironment>> read_import_environments(const args::Json& v);

// Stores the batch in `workspace_id`, or, with `new_workspace`, in a new
// workspace of that name created in the same transaction (so that a batch
// that fails, or never commits, leaves no empty workspace behind).
// The transaction takes the write lock before it reads, so that another
// connection's writes make it wait within the busy timeout rather than
// fail. Answers {"collectionIds": "id,id,...", "requestIds": "id,id,...",
// "environmentId": the first environment's id or null, "storedAt",
// "firstCollectionOrder", "firstRequestOrder", "environmentIds":
// "id,id,...", "workspaceId"}: each list of ids is one text, the ids in
// creation order joined by commas ("" when there are none).
Result<Json> store_import(db::Database& db, const std::string& workspace_id,
                          const std::vector<ImportCollection>& collections,
                          const std::vector<ImportEnvironment>& environments,
                          const std::optional<std::string>& new_workspace = std::nullopt);
Result<Json> store_import(db::Database& db, const std::string& workspace_id,
                          const std::vector<ImportCollection>& collections,
                          const std::optional<ImportEnvironment>& environment);

}  // namespace tavelin::store
