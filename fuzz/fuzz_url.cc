// URL handling: parsing an address as a send does, and resolving a
// redirect's Location against it. The input is the address, a line feed,
// then the reference.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t newline = text.find('\n');
  const std::string_view address = text.substr(0, newline);
  const std::string_view reference = newline == std::string_view::npos ? "" : text.substr(newline + 1);
  auto base = tavelin::http::parse_url(address);
  if (!base.ok()) return 0;
  // What parse_url gives back parses again to the same address.
  auto again = tavelin::http::parse_url(base->text);
  if (!again.ok() || again->text != base->text) __builtin_trap();
  (void)tavelin::http::resolve_url(*base, reference);
  return 0;
}
