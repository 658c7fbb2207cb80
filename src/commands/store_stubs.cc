// Placeholders until the store commands are built; each answers an error.
#include "commands/store_commands.h"

namespace tavelin::commands {

// The parameters are unnamed, so neither the Database nor any argument is read. The result is
// always the err value, whose text names the function that was called. Every function down to
// delete_error_template follows this same pattern, so a caller sees a failed Result whatever it
// passes.
Result<Json> list_workspaces(Database&) { return err("list_workspaces is not available in this version of Tavelin (local store)"); }
Result<Json> create_workspace(Database&, const std::string&) { return err("create_workspace is not available in this version of Tavelin (local store)"); }
Result<Json> update_workspace(Database&, const std::string&, const std::string&) { return err("update_workspace is not available in this version of Tavelin (local store)"); }
Result<Json> delete_workspace(Database&, const std::string&) { return err("delete_workspace is not available in this version of Tavelin (local store)"); }
// The collection functions take the workspace or collection id as a string. The optional in
// create_collection (a parent, going by its position) is ignored like the rest.
Result<Json> list_collections(Database&, const std::string&) { return err("list_collections is not available in this version of Tavelin (local store)"); }
Result<Json> create_collection(Database&, const std::string&, const std::string&, const std::optional<std::string>&) { return err("create_collection is not available in this version of Tavelin (local store)"); }
Result<Json> update_collection(Database&, const std::string&, const UpdateCollectionData&) { return err("update_collection is not available in this version of Tavelin (local store)"); }
Result<Json> delete_collection(Database&, const std::string&) { return err("delete_collection is not available in this version of Tavelin (local store)"); }
// The int64_t argument is dropped unchecked, so any value, negative included, gets the same error.
Result<Json> move_collection(Database&, const std::string&, const std::optional<std::string>&, int64_t) { return err("move_collection is not available in this version of Tavelin (local store)"); }
Result<Json> reorder_collections(Database&, const std::vector<ReorderItem>&) { return err("reorder_collections is not available in this version of Tavelin (local store)"); }
// The request functions likewise never touch the store. get_request answers an error even for an
// id that might exist.
Result<Json> list_requests(Database&, const std::string&, const std::optional<std::string>&) { return err("list_requests is not available in this version of Tavelin (local store)"); }
Result<Json> create_request(Database&, const std::string&, const std::optional<std::string>&, const std::string&, const std::string&) { return err("create_request is not available in this version of Tavelin (local store)"); }
Result<Json> get_request(Database&, const std::string&) { return err("get_request is not available in this version of Tavelin (local store)"); }
Result<Json> update_request(Database&, const std::string&, const UpdateRequestData&) { return err("update_request is not available in this version of Tavelin (local store)"); }
Result<Json> delete_request(Database&, const std::string&) { return err("delete_request is not available in this version of Tavelin (local store)"); }
Result<Json> duplicate_request(Database&, const std::string&) { return err("duplicate_request is not available in this version of Tavelin (local store)"); }
Result<Json> reorder_requests(Database&, const std::vector<ReorderItem>&) { return err("reorder_requests is not available in this version of Tavelin (local store)"); }
// set_active_environment's optional argument is ignored whether or not it holds a value.
Result<Json> list_environments(Database&, const std::string&) { return err("list_environments is not available in this version of Tavelin (local store)"); }
Result<Json> create_environment(Database&, const std::string&, const std::string&) { return err("create_environment is not available in this version of Tavelin (local store)"); }
Result<Json> update_environment(Database&, const std::string&, const std::string&, const std::string&) { return err("update_environment is not available in this version of Tavelin (local store)"); }
Result<Json> delete_environment(Database&, const std::string&) { return err("delete_environment is not available in this version of Tavelin (local store)"); }
Result<Json> set_active_environment(Database&, const std::string&, const std::optional<std::string>&) { return err("set_active_environment is not available in this version of Tavelin (local store)"); }
Result<Json> get_active_environment(Database&, const std::string&) { return err("get_active_environment is not available in this version of Tavelin (local store)"); }
// The optional uint32_t of list_history is not read; an empty optional and zero answer alike.
Result<Json> list_history(Database&, const std::string&, std::optional<uint32_t>) { return err("list_history is not available in this version of Tavelin (local store)"); }
Result<Json> add_history_entry(Database&, const AddHistoryData&) { return err("add_history_entry is not available in this version of Tavelin (local store)"); }
Result<Json> clear_history(Database&, const std::string&) { return err("clear_history is not available in this version of Tavelin (local store)"); }
// Response schema and error template functions take their data structs by const reference and
// leave them untouched.
Result<Json> list_response_schemas(Database&, const std::string&) { return err("list_response_schemas is not available in this version of Tavelin (local store)"); }
Result<Json> create_response_schema(Database&, const CreateResponseSchemaData&) { return err("create_response_schema is not available in this version of Tavelin (local store)"); }
Result<Json> update_response_schema(Database&, const std::string&, const UpdateResponseSchemaData&) { return err("update_response_schema is not available in this version of Tavelin (local store)"); }
Result<Json> delete_response_schema(Database&, const std::string&) { return err("delete_response_schema is not available in this version of Tavelin (local store)"); }
Result<Json> list_error_templates(Database&, const std::string&) { return err("list_error_templates is not available in this version of Tavelin (local store)"); }
Result<Json> create_error_template(Database&, const CreateErrorTemplateData&) { return err("create_error_template is not available in this version of Tavelin (local store)"); }
Result<Json> update_error_template(Database&, const std::string&, const UpdateErrorTemplateData&) { return err("update_error_template is not available in this version of Tavelin (local store)"); }
Result<Json> delete_error_template(Database&, const std::string&) { return err("delete_error_template is not available in this version of Tavelin (local store)"); }

}  // namespace tavelin::commands
