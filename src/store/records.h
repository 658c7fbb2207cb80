// The seven records the store commands answer with, how each is read from
// a row and how it is written as JSON.
//
// JSON form: one object with every key present, in the order of the
// struct's fields, a missing optional value written as null, flags as
// booleans. Text is written as stored; bytes that are not valid UTF-8 come
// out as U+FFFD, so writing never fails.
//
// Reading: `read_row` fills a record from the current row of a SELECT whose
// columns are exactly the record's columns in field order. Text columns are
// taken as their stored bytes, integer columns must hold integers, and a
// value of another type (or NULL in a column that has no null) is an error
// naming the column. `out` may be reused from row to row: its strings keep
// their capacity.
//
// Plain data; no threading concerns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/statement.h"
#include "base/json_writer.h"
#include "base/result.h"

namespace tavelin::commands {

struct Workspace {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  int64_t created_at = 0;
  int64_t updated_at = 0;
};

struct Collection {
  std::string id;
  std::string workspace_id;
  std::string name;
  std::optional<std::string> parent_id;  // nullopt: top level
  std::string headers;                   // JSON text, stored unread
  std::string auth;
  std::string variables;
  int64_t sort_order = 0;
  int64_t created_at = 0;
  int64_t updated_at = 0;
};

struct SavedRequest {
  std::string id;
  std::optional<std::string> collection_id;  // nullopt: not in a collection
  std::string workspace_id;
  std::string name;
  std::string method;
  std::string url;
  std::string headers;
  std::string params;
  std::string body;
  std::string body_type;
  std::string auth;
  std::string pre_script;
  int64_t sort_order = 0;
  int64_t created_at = 0;
  int64_t updated_at = 0;
};

struct Environment {
  std::string id;
  std::string workspace_id;
  std::string name;
  std::string variables;
  bool is_active = false;  // column not 0
  int64_t created_at = 0;
  int64_t updated_at = 0;
};

struct HistoryEntry {
  std::string id;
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
  int64_t created_at = 0;
};

struct ErrorTemplate {
  std::string id;
  std::string workspace_id;
  std::string name;
  int64_t status_code = 0;
  std::string schema;
  std::string example_body;
  std::string description;
  int64_t sort_order = 0;
  int64_t created_at = 0;
  int64_t updated_at = 0;
};

struct ResponseSchema {
  std::string id;
  std::string request_id;
  std::string workspace_id;
  std::string name;
  int64_t status_code = 0;
  std::string schema;
  std::string example_body;
  std::string description;
  bool is_error = false;  // column not 0
  int64_t sort_order = 0;
  int64_t created_at = 0;
  int64_t updated_at = 0;
};

Status read_row(const db::Statement& row, Workspace& out);
Status read_row(const db::Statement& row, Collection& out);
Status read_row(const db::Statement& row, SavedRequest& out);
Status read_row(const db::Statement& row, Environment& out);
Status read_row(const db::Statement& row, HistoryEntry& out);
Status read_row(const db::Statement& row, ErrorTemplate& out);
Status read_row(const db::Statement& row, ResponseSchema& out);

// The JSON form of a history entry from any record with the fields of
// AddHistoryData (HistoryEntry has them too), plus the id and creation time:
// lets a new entry be answered without copying megabytes of body first.
template <class Fields>
void write_history_json(JsonWriter& w, std::string_view id, const Fields& f, int64_t created_at) {
  w.begin_object()
      .field("id", id)
      .field("requestId", f.request_id)
      .field("workspaceId", f.workspace_id)
      .field("method", f.method)
      .field("url", f.url)
      .field("requestHeaders", f.request_headers)
      .field("requestBody", f.request_body)
      .field("responseStatus", f.response_status)
      .field("responseHeaders", f.response_headers)
      .field("responseBody", f.response_body)
      .field("responseSize", f.response_size)
      .field("duration", f.duration)
      .field("createdAt", created_at)
      .end_object();
}

void write_json(JsonWriter& w, const Workspace& r);
void write_json(JsonWriter& w, const Collection& r);
void write_json(JsonWriter& w, const SavedRequest& r);
void write_json(JsonWriter& w, const Environment& r);
void write_json(JsonWriter& w, const HistoryEntry& r);
void write_json(JsonWriter& w, const ErrorTemplate& r);
void write_json(JsonWriter& w, const ResponseSchema& r);

}  // namespace tavelin::commands
