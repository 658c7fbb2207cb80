// The column lists follow the schema: each list is the table's columns in
// file order, without the three bookkeeping columns.
#include "sync/sync_tables.h"

#include <array>

namespace tavelin::sync {
namespace {

using C = std::string_view;

// Each array's size must equal its count of names: a larger size fills the rest with empty names,
// and a smaller one does not compile.
constexpr std::array<C, 6> kWorkspaces{"id", "name", "description", "created_at", "updated_at", "deleted_at"};

// headers, auth and variables come after deleted_at because the schema adds them last in file
// order.
constexpr std::array<C, 11> kCollections{"id",         "workspace_id", "name",       "parent_id",
                                         "sort_order", "created_at",   "updated_at", "deleted_at",
                                         "headers",    "auth",         "variables"};

// pre_script likewise follows deleted_at, as the schema's last column.
constexpr std::array<C, 16> kRequests{"id",        "collection_id", "workspace_id", "name",
                                      "method",    "url",           "headers",      "params",
                                      "body",      "body_type",     "auth",         "sort_order",
                                      "created_at", "updated_at",   "deleted_at",   "pre_script"};

constexpr std::array<C, 8> kEnvironments{"id",        "workspace_id", "name",       "variables",
                                         "is_active", "created_at",   "updated_at", "deleted_at"};

constexpr std::array<C, 13> kResponseSchemas{"id",           "request_id",  "workspace_id", "name",
                                             "status_code",  "schema",      "example_body", "description",
                                             "is_error",     "sort_order",  "created_at",   "updated_at",
                                             "deleted_at"};

constexpr std::array<C, 11> kErrorTemplates{"id",          "workspace_id", "name",       "status_code",
                                            "schema",      "example_body", "description", "sort_order",
                                            "created_at",  "updated_at",   "deleted_at"};

// Entries pair the entity kind an operation names with its table and synced columns; this order is
// the order sync_tables() yields them.
const std::array<SyncTable, 6> kTables{{
    {"workspace", "workspaces", kWorkspaces},
    {"collection", "collections", kCollections},
    {"request", "requests", kRequests},
    {"environment", "environments", kEnvironments},
    {"response_schema", "response_schemas", kResponseSchemas},
    {"error_template", "error_templates", kErrorTemplates},
}};

}  // namespace

// The span views the static array, so it stays valid for the whole run of the program.
std::span<const SyncTable> sync_tables() { return kTables; }

// Linear scan of the six entries; the returned pointer points into kTables, and an unknown or
// differently cased kind gives nullptr.
const SyncTable* find_sync_table(std::string_view kind) {
  for (const SyncTable& t : kTables) {
    if (t.kind == kind) return &t;
  }
  return nullptr;
}

}  // namespace tavelin::sync
