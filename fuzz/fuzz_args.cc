// The argument decoder: argument text as it comes from the page or the
// command line, parsed under the shared limits, then read as every kind of
// single value and as a request's configuration.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/args.h"
#include "http/request_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = tavelin::args::parse_text("fuzz", text);
  if (!parsed.ok()) return 0;
  const tavelin::args::Json& v = *parsed;
  (void)tavelin::args::describe(v);
  (void)tavelin::args::as_string(v);
  (void)tavelin::args::as_i64(v);
  (void)tavelin::args::as_u64(v);
  (void)tavelin::args::as_u32(v);
  (void)tavelin::http::read_request_config(v);
  if (v.is_object()) {
    for (const auto& [key, member] : v.items()) {
      (void)key;
      (void)tavelin::args::describe(member);
      (void)tavelin::args::as_u64(member);
    }
  }
  return 0;
}
