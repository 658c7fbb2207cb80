// The argument records of the store commands and their readers.
//
// Each reader takes the JSON value found under the argument's key and
// returns the record or the decoding detail text (see lib/args.h for the
// rules and texts). An optional field that was not given is nullopt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/args.h"

namespace tavelin::commands {

struct AddHistoryData {
  std::optional<std::string> request_id;
  std::string workspace_id;
  std::string method;
  std::string url;
  std::string request_headers;
  std::optional<std::string> request_body;
  int64_t response_status = 0;
  std::string response_headers;
  std::optional<std::string> response_body;
  int64_t response_size = 0;
  int64_t duration = 0;
};

struct UpdateRequestData {
  std::optional<std::string> name, method, url, headers, params, body, body_type, auth, pre_script, collection_id;
  std::optional<int64_t> sort_order;
};

struct UpdateCollectionData {
  std::optional<std::string> name, headers, auth, variables;
};

struct CreateErrorTemplateData {
  std::string workspace_id;
  std::string name;
  int64_t status_code = 0;
  std::optional<std::string> schema, example_body, description;
};

struct UpdateErrorTemplateData {
  std::optional<std::string> name;
  std::optional<int64_t> status_code;
  std::optional<std::string> schema, example_body, description;
  std::optional<int64_t> sort_order;
};

struct CreateResponseSchemaData {
  std::string request_id;
  std::string workspace_id;
  std::string name;
  int64_t status_code = 0;
  std::optional<std::string> schema, example_body, description;
  std::optional<bool> is_error;
};

struct UpdateResponseSchemaData {
  std::optional<std::string> name;
  std::optional<int64_t> status_code;
  std::optional<std::string> schema, example_body, description;
  std::optional<bool> is_error;
  std::optional<int64_t> sort_order;
};

struct ReorderItem {
  std::string id;
  int64_t sort_order = 0;
};

Result<AddHistoryData> read_add_history_data(const args::Json& v);
Result<UpdateRequestData> read_update_request_data(const args::Json& v);
Result<UpdateCollectionData> read_update_collection_data(const args::Json& v);
Result<CreateErrorTemplateData> read_create_error_template_data(const args::Json& v);
Result<UpdateErrorTemplateData> read_update_error_template_data(const args::Json& v);
Result<CreateResponseSchemaData> read_create_response_schema_data(const args::Json& v);
Result<UpdateResponseSchemaData> read_update_response_schema_data(const args::Json& v);
Result<ReorderItem> read_reorder_item(const args::Json& v);

}  // namespace tavelin::commands
