// The argument records of the store commands and their readers.
//
// Each record is a list of columns of one table (db/record_tables.h) with,
// for each, whether it must be given:
//
//   X(column, presence)    presence: Required or Optional
//
// in declaration order, which is also the order of the array form. A
// field's key and type are its column's: the key is the column's JSON
// name, a text column takes a string, an integer column an i64, a flag a
// boolean. A required field is the plain value; an optional one is a
// std::optional, nullopt when the field was left out or given as null.
//
// Each reader takes the JSON value found under the argument's key and
// returns the record or the decoding detail text (see base/args.h for the
// rules and texts).
//
// `apply_to(record)` copies every given field into the record member of
// the same name; `visit` hands each field with its column to a callback,
// in order.
//
// The interface's types of these records (ui/shell/data/records.ts) are
// written from the TAVELIN_ARGUMENT_RECORD lines and their lists below by
// ui/scripts/record-types.mjs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/args.h"
#include "db/record_tables.h"

namespace tavelin::store {

namespace tables = db::tables;

#define TAVELIN_ADD_HISTORY_FIELDS(X)                                                                             \
  X(request_id, Optional) X(workspace_id, Required) X(method, Required) X(url, Required)                         \
  X(request_headers, Required) X(request_body, Optional) X(response_status, Required) X(response_headers, Required) \
  X(response_body, Optional) X(response_size, Required) X(duration, Required)

// collection_id given as null counts as not given: an update cannot take a
// request out of its collection.
#define TAVELIN_UPDATE_REQUEST_FIELDS(X)                                                                        \
  X(name, Optional) X(method, Optional) X(url, Optional) X(headers, Optional) X(params, Optional)              \
  X(body, Optional) X(body_type, Optional) X(auth, Optional) X(pre_script, Optional) X(collection_id, Optional) \
  X(sort_order, Optional)

#define TAVELIN_UPDATE_COLLECTION_FIELDS(X) X(name, Optional) X(headers, Optional) X(auth, Optional) X(variables, Optional)

#define TAVELIN_CREATE_ERROR_TEMPLATE_FIELDS(X)                                                     \
  X(workspace_id, Required) X(name, Required) X(status_code, Required) X(schema, Optional) \
  X(example_body, Optional) X(description, Optional)

#define TAVELIN_UPDATE_ERROR_TEMPLATE_FIELDS(X)                                                          \
  X(name, Optional) X(status_code, Optional) X(schema, Optional) X(example_body, Optional) \
  X(description, Optional) X(sort_order, Optional)

#define TAVELIN_CREATE_RESPONSE_SCHEMA_FIELDS(X)                                                        \
  X(request_id, Required) X(workspace_id, Required) X(name, Required) X(status_code, Required) \
  X(schema, Optional) X(example_body, Optional) X(description, Optional) X(is_error, Optional)

#define TAVELIN_UPDATE_RESPONSE_SCHEMA_FIELDS(X)                                                          \
  X(name, Optional) X(status_code, Optional) X(schema, Optional) X(example_body, Optional) \
  X(description, Optional) X(is_error, Optional) X(sort_order, Optional)

// One element of the reorder lists of collections and of requests alike.
#define TAVELIN_REORDER_ITEM_FIELDS(X) X(id, Required) X(sort_order, Required)

// The column `name` of `table`; a name that is no column does not compile.
consteval const tables::Column& column_of(const tables::Table& table, std::string_view name) {
  const tables::Column* c = table.find(name);
  if (!c) throw "no such column";
  return *c;
}

// The C++ type of a field of column type `type`.
template <tables::ColumnType column_type, args::Presence presence>
struct FieldType {
  using Value =
      std::conditional_t<column_type == tables::ColumnType::kText || column_type == tables::ColumnType::kTextOrNull,
                         std::string, std::conditional_t<column_type == tables::ColumnType::kFlag, bool, int64_t>>;
  using type = std::conditional_t<presence == args::Presence::kRequired, Value, std::optional<Value>>;
};

consteval args::FieldKind field_kind(tables::ColumnType type) {
  switch (type) {
    case tables::ColumnType::kText:
    case tables::ColumnType::kTextOrNull: return args::FieldKind::kString;
    case tables::ColumnType::kFlag: return args::FieldKind::kBool;
    default: return args::FieldKind::kI64;
  }
}

template <class T>
void assign_given(T& to, const T& from) {
  to = from;
}
template <class T>
void assign_given(T& to, const std::optional<T>& from) {
  if (from) to = *from;
}

#define TAVELIN_ARG_MEMBER(column, presence) \
  typename FieldType<column_of(kTable, #column).type, args::Presence::k##presence>::type column{};
#define TAVELIN_ARG_SPEC(column, presence)                                                       \
  args::FieldSpec{column_of(kTable, #column).json, field_kind(column_of(kTable, #column).type), \
                  args::Presence::k##presence},
#define TAVELIN_ARG_VISIT(column, presence) f(column_of(kTable, #column), self.column);
#define TAVELIN_ARG_APPLY(column, presence) assign_given(record.column, column);

#define TAVELIN_ARGUMENT_RECORD(name, table, FIELDS)                             \
  static constexpr const tables::Table& kTable = tables::table;                 \
  static constexpr std::string_view kName = name;                                \
  FIELDS(TAVELIN_ARG_MEMBER)                                                     \
  static constexpr args::FieldSpec kFields[] = {FIELDS(TAVELIN_ARG_SPEC)};       \
  template <class Self, class F>                                                 \
  static void visit(Self& self, F&& f) {                                         \
    FIELDS(TAVELIN_ARG_VISIT)                                                    \
  }                                                                              \
  template <class Record>                                                        \
  void apply_to(Record& record) const {                                          \
    FIELDS(TAVELIN_ARG_APPLY)                                                    \
  }

struct AddHistoryData {
  TAVELIN_ARGUMENT_RECORD("AddHistoryData", kHistory, TAVELIN_ADD_HISTORY_FIELDS)
};

struct UpdateRequestData {
  TAVELIN_ARGUMENT_RECORD("UpdateRequestData", kRequests, TAVELIN_UPDATE_REQUEST_FIELDS)
};

struct UpdateCollectionData {
  TAVELIN_ARGUMENT_RECORD("UpdateCollectionData", kCollections, TAVELIN_UPDATE_COLLECTION_FIELDS)
};

struct CreateErrorTemplateData {
  TAVELIN_ARGUMENT_RECORD("CreateErrorTemplateData", kErrorTemplates, TAVELIN_CREATE_ERROR_TEMPLATE_FIELDS)
};

struct UpdateErrorTemplateData {
  TAVELIN_ARGUMENT_RECORD("UpdateErrorTemplateData", kErrorTemplates, TAVELIN_UPDATE_ERROR_TEMPLATE_FIELDS)
};

struct CreateResponseSchemaData {
  TAVELIN_ARGUMENT_RECORD("CreateResponseSchemaData", kResponseSchemas, TAVELIN_CREATE_RESPONSE_SCHEMA_FIELDS)
};

struct UpdateResponseSchemaData {
  TAVELIN_ARGUMENT_RECORD("UpdateResponseSchemaData", kResponseSchemas, TAVELIN_UPDATE_RESPONSE_SCHEMA_FIELDS)
};

struct ReorderItem {
  TAVELIN_ARGUMENT_RECORD("ReorderItem", kCollections, TAVELIN_REORDER_ITEM_FIELDS)
};

#undef TAVELIN_ARGUMENT_RECORD
#undef TAVELIN_ARG_APPLY
#undef TAVELIN_ARG_VISIT
#undef TAVELIN_ARG_SPEC
#undef TAVELIN_ARG_MEMBER

Result<AddHistoryData> read_add_history_data(const args::Json& v);
Result<UpdateRequestData> read_update_request_data(const args::Json& v);
Result<UpdateCollectionData> read_update_collection_data(const args::Json& v);
Result<CreateErrorTemplateData> read_create_error_template_data(const args::Json& v);
Result<UpdateErrorTemplateData> read_update_error_template_data(const args::Json& v);
Result<CreateResponseSchemaData> read_create_response_schema_data(const args::Json& v);
Result<UpdateResponseSchemaData> read_update_response_schema_data(const args::Json& v);
Result<ReorderItem> read_reorder_item(const args::Json& v);

}  // namespace tavelin::store
