// The field table of RequestConfig and its conversion into the record.
#include "http/request_config.h"

#include <array>

namespace tavelin::http {
namespace {

using args::FieldKind;
using args::FieldSpec;
using args::Presence;

// This order fixes the element order of the array form and the f[] indices read below: method,
// url, headers, body, timeout.
constexpr std::array<FieldSpec, 5> kFields{{
    {"method", FieldKind::kString, Presence::kRequired},
    {"url", FieldKind::kString, Presence::kRequired},
    {"headers", FieldKind::kStringMap, Presence::kRequired},
    {"body", FieldKind::kString, Presence::kOptional},
    {"timeout", FieldKind::kU64, Presence::kOptional},
}};

}  // namespace

Result<RequestConfig> read_request_config(const args::Json& v) {
  TRY_ASSIGN(args::FieldValues f, args::read_record(v, args::RecordSpec{"RequestConfig", kFields}));
  RequestConfig config;
  config.method = args::req_string(f[0]);
  config.url = args::req_string(f[1]);
  // This relies on read_record having accepted headers only as a map whose values are strings
  // (kStringMap). The names come out in the object's ascending byte order.
  config.headers.reserve(f[2]->size());
  for (const auto& [name, value] : f[2]->items()) {
    config.headers.emplace_back(name, value.get_ref<const std::string&>());
  }
  // An optional field that is null or absent becomes nullopt. keep_binary stays false because it
  // is never taken from arguments.
  config.body = args::opt_string(f[3]);
  config.timeout_ms = args::opt_u64(f[4]);
  return config;
}

}  // namespace tavelin::http
