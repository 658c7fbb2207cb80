// The bridge's wire decoder: a page message (header line and arguments),
// its channel handles, and the splitting of large payloads into parts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/utf8.h"
#include "shell/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace wire = tavelin::shell::wire;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = wire::parse_message(text);
  if (message) {
    auto args = wire::decode_args(message->command, message->args_text);
    if (args.ok() && args->is_object()) {
      for (const auto& [key, value] : args->items()) {
        (void)key;
        (void)wire::parse_channel_handle(value);
      }
    }
  }
  (void)wire::parse_channel_handle(wire::Json(std::string(text.substr(0, 64))));
  if (tavelin::utf8::valid(text)) {
    size_t total = 0;
    for (const size_t part : wire::utf8_part_sizes(text, 7)) total += part;
    if (total != text.size()) __builtin_trap();
  }
  return 0;
}
