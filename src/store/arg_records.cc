// Field tables of the store's argument records, in declaration order (the
// order of the array form), and their conversion into typed records.
#include "store/arg_records.h"

#include <array>

namespace tavelin::commands {
namespace {

using args::FieldKind;
using args::FieldSpec;
using args::FieldValues;
using args::Presence;
using args::RecordSpec;

constexpr auto S = FieldKind::kString;
constexpr auto I = FieldKind::kI64;
constexpr auto B = FieldKind::kBool;
constexpr auto REQ = Presence::kRequired;
constexpr auto OPT = Presence::kOptional;

constexpr std::array<FieldSpec, 11> kAddHistory{{
    {"requestId", S, OPT}, {"workspaceId", S, REQ}, {"method", S, REQ}, {"url", S, REQ},
    {"requestHeaders", S, REQ}, {"requestBody", S, OPT}, {"responseStatus", I, REQ},
    {"responseHeaders", S, REQ}, {"responseBody", S, OPT}, {"responseSize", I, REQ}, {"duration", I, REQ},
}};

constexpr std::array<FieldSpec, 11> kUpdateRequest{{
    {"name", S, OPT}, {"method", S, OPT}, {"url", S, OPT}, {"headers", S, OPT}, {"params", S, OPT},
    {"body", S, OPT}, {"bodyType", S, OPT}, {"auth", S, OPT}, {"preScript", S, OPT},
    {"collectionId", S, OPT}, {"sortOrder", I, OPT},
}};

constexpr std::array<FieldSpec, 4> kUpdateCollection{{
    {"name", S, OPT}, {"headers", S, OPT}, {"auth", S, OPT}, {"variables", S, OPT},
}};

constexpr std::array<FieldSpec, 6> kCreateErrorTemplate{{
    {"workspaceId", S, REQ}, {"name", S, REQ}, {"statusCode", I, REQ},
    {"schema", S, OPT}, {"exampleBody", S, OPT}, {"description", S, OPT},
}};

constexpr std::array<FieldSpec, 6> kUpdateErrorTemplate{{
    {"name", S, OPT}, {"statusCode", I, OPT}, {"schema", S, OPT},
    {"exampleBody", S, OPT}, {"description", S, OPT}, {"sortOrder", I, OPT},
}};

constexpr std::array<FieldSpec, 8> kCreateResponseSchema{{
    {"requestId", S, REQ}, {"workspaceId", S, REQ}, {"name", S, REQ}, {"statusCode", I, REQ},
    {"schema", S, OPT}, {"exampleBody", S, OPT}, {"description", S, OPT}, {"isError", B, OPT},
}};

constexpr std::array<FieldSpec, 7> kUpdateResponseSchema{{
    {"name", S, OPT}, {"statusCode", I, OPT}, {"schema", S, OPT}, {"exampleBody", S, OPT},
    {"description", S, OPT}, {"isError", B, OPT}, {"sortOrder", I, OPT},
}};

constexpr std::array<FieldSpec, 2> kReorderItem{{{"id", S, REQ}, {"sortOrder", I, REQ}}};

using args::opt_bool;
using args::opt_i64;
using args::opt_string;
using args::req_i64;
using args::req_string;

}  // namespace

Result<AddHistoryData> read_add_history_data(const args::Json& v) {
  TRY_ASSIGN(FieldValues f, args::read_record(v, RecordSpec{"AddHistoryData", kAddHistory}));
  return AddHistoryData{opt_string(f[0]), req_string(f[1]), req_string(f[2]), req_string(f[3]),
                        req_string(f[4]), opt_string(f[5]), req_i64(f[6]),   req_string(f[7]),
                        opt_string(f[8]), req_i64(f[9]),    req_i64(f[10])};
}

Result<UpdateRequestData> read_update_request_data(const args::Json& v) {
  TRY_ASSIGN(FieldValues f, args::read_record(v, RecordSpec{"UpdateRequestData", kUpdateRequest}));
  return UpdateRequestData{opt_string(f[0]), opt_string(f[1]), opt_string(f[2]), opt_string(f[3]),
                           opt_string(f[4]), opt_string(f[5]), opt_string(f[6]), opt_string(f[7]),
                           opt_string(f[8]), opt_string(f[9]), opt_i64(f[10])};
}

Result<UpdateCollectionData> read_update_collection_data(const args::Json& v) {
  TRY_ASSIGN(FieldValues f, args::read_record(v, RecordSpec{"UpdateCollectionData", kUpdateCollection}));
  return UpdateCollectionData{opt_string(f[0]), opt_string(f[1]), opt_string(f[2]), opt_string(f[3])};
}

Result<CreateErrorTemplateData> read_create_error_template_data(const args::Json& v) {
  TRY_ASSIGN(FieldValues f, args::read_record(v, RecordSpec{"CreateErrorTemplateData", kCreateErrorTemplate}));
  return CreateErrorTemplateData{req_string(f[0]), req_string(f[1]), req_i64(f[2]),
                                 opt_string(f[3]), opt_string(f[4]), opt_string(f[5])};
}

Result<UpdateErrorTemplateData> read_update_error_template_data(const args::Json& v) {
  TRY_ASSIGN(FieldValues f, args::read_record(v, RecordSpec{"UpdateErrorTemplateData", kUpdateErrorTemplate}));
  return UpdateErrorTemplateData{opt_string(f[0]), opt_i64(f[1]),    opt_string(f[2]),
                                 opt_string(f[3]), opt_string(f[4]), opt_i64(f[5])};
}

Result<CreateResponseSchemaData> read_create_response_schema_data(const args::Json& v) {
  TRY_ASSIGN(FieldValues f, args::read_record(v, RecordSpec{"CreateResponseSchemaData", kCreateResponseSchema}));
  return CreateResponseSchemaData{req_string(f[0]), req_string(f[1]), req_string(f[2]), req_i64(f[3]),
                                  opt_string(f[4]), opt_string(f[5]), opt_string(f[6]), opt_bool(f[7])};
}

Result<UpdateResponseSchemaData> read_update_response_schema_data(const args::Json& v) {
  TRY_ASSIGN(FieldValues f, args::read_record(v, RecordSpec{"UpdateResponseSchemaData", kUpdateResponseSchema}));
  return UpdateResponseSchemaData{opt_string(f[0]), opt_i64(f[1]),    opt_string(f[2]), opt_string(f[3]),
                                  opt_string(f[4]), opt_bool(f[5]),   opt_i64(f[6])};
}

Result<ReorderItem> read_reorder_item(const args::Json& v) {
  TRY_ASSIGN(FieldValues f, args::read_record(v, RecordSpec{"ReorderItem", kReorderItem}));
  return ReorderItem{req_string(f[0]), req_i64(f[1])};
}

}  // namespace tavelin::commands
