// The 34 store commands.
//
// Each runs on the calling thread (the main thread, through the router),
// takes the Database lock for its whole run and answers the JSON text of
// its result (records with their fixed key order; null for none) or the
// database's error message unchanged ("Query returned no rows",
// "FOREIGN KEY constraint failed", ...).
//
// Every statement binds its values as positional parameters. Rows of the
// six synchronised tables that a command changes, moves, reorders or
// deletes are set back to 'pending' in the same statement. Deletes are
// soft (history excepted) and succeed for ids that name nothing.
//
// Commands that write with several statements (delete_collection with its
// requests, reorder_collections, reorder_requests, set_active_environment)
// run them in one transaction: on failure nothing of the command stays.
// move_collection refuses a parent that is the collection itself or lies
// below it. A new sort order is the scope's largest plus one, held at the
// largest 64-bit value.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/arg_records.h"
#include "db/database.h"
#include "base/result.h"

namespace tavelin::store {

using db::Database;
using Json = std::string;  // JSON text of a command's answer

// Workspaces and collections.
Result<Json> list_workspaces(Database& db);
Result<Json> create_workspace(Database& db, const std::string& name);
Result<Json> update_workspace(Database& db, const std::string& id, const std::string& name);
Result<Json> delete_workspace(Database& db, const std::string& id);
Result<Json> list_collections(Database& db, const std::string& workspace_id);
Result<Json> create_collection(Database& db, const std::string& workspace_id, const std::string& name,
                               const std::optional<std::string>& parent_id);
Result<Json> update_collection(Database& db, const std::string& id, const UpdateCollectionData& data);
Result<Json> delete_collection(Database& db, const std::string& id);
Result<Json> move_collection(Database& db, const std::string& id, const std::optional<std::string>& parent_id,
                             int64_t sort_order);
Result<Json> reorder_collections(Database& db, const std::vector<ReorderItem>& items);

// Saved requests.
Result<Json> list_requests(Database& db, const std::string& workspace_id,
                           const std::optional<std::string>& collection_id);
Result<Json> create_request(Database& db, const std::string& workspace_id,
                            const std::optional<std::string>& collection_id, const std::string& name,
                            const std::string& method);
Result<Json> get_request(Database& db, const std::string& id);
Result<Json> update_request(Database& db, const std::string& id, const UpdateRequestData& data);
Result<Json> delete_request(Database& db, const std::string& id);
Result<Json> duplicate_request(Database& db, const std::string& id);
Result<Json> reorder_requests(Database& db, const std::vector<ReorderItem>& items);

// Environments and history.
Result<Json> list_environments(Database& db, const std::string& workspace_id);
Result<Json> create_environment(Database& db, const std::string& workspace_id, const std::string& name);
Result<Json> update_environment(Database& db, const std::string& id, const std::string& name,
                                const std::string& variables);
Result<Json> delete_environment(Database& db, const std::string& id);
Result<Json> set_active_environment(Database& db, const std::string& workspace_id,
                                    const std::optional<std::string>& environment_id);
Result<Json> get_active_environment(Database& db, const std::string& workspace_id);
Result<Json> list_history(Database& db, const std::string& workspace_id, std::optional<uint32_t> limit);
Result<Json> add_history_entry(Database& db, const AddHistoryData& data);
Result<Json> clear_history(Database& db, const std::string& workspace_id);

// The window's own history commands, for answers of many megabytes: the
// list without response bodies (`responseBody` null), one entry's body (a
// JSON string or null; "History entry not found"), and a write that
// answers null instead of echoing the entry back.
Result<Json> list_history_heads(Database& db, const std::string& workspace_id, std::optional<uint32_t> limit);
Result<Json> get_history_body(Database& db, const std::string& id);
Result<Json> record_history_entry(Database& db, const AddHistoryData& data);
// As record_history_entry, with `response_body` stored in place of
// `data.response_body` (the window names a body it already holds).
Result<Json> record_history_entry(Database& db, const AddHistoryData& data, std::string_view response_body);
// One entry's response body as text (nullopt for NULL); "History entry not
// found" when no entry has the id.
Result<std::optional<std::string>> read_history_body(Database& db, const std::string& id);

// Response schemas and error templates.
Result<Json> list_response_schemas(Database& db, const std::string& request_id);
Result<Json> create_response_schema(Database& db, const CreateResponseSchemaData& data);
Result<Json> update_response_schema(Database& db, const std::string& id, const UpdateResponseSchemaData& data);
Result<Json> delete_response_schema(Database& db, const std::string& id);
Result<Json> list_error_templates(Database& db, const std::string& workspace_id);
Result<Json> create_error_template(Database& db, const CreateErrorTemplateData& data);
Result<Json> update_error_template(Database& db, const std::string& id, const UpdateErrorTemplateData& data);
Result<Json> delete_error_template(Database& db, const std::string& id);

}  // namespace tavelin::store
