// The Postman carver against a plain reading: from every "{" the text is
// read afresh, character by character, for at most the window, and the
// candidates must be the same stretches in the same order. The plain
// reading costs the window for every brace, so the text is kept short
// enough for it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "postman/carve.h"

namespace {

constexpr size_t kWindows[] = {1, 2, 3, 4, 5, 8, 16, 31, 64, 100, 1000, 50000};

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::vector<std::string_view> reference(std::string_view text, size_t window) {
  std::vector<std::string_view> out;
  size_t p = 0;
  while (p < text.size()) {
    if (text[p] != '{') {
      ++p;
      continue;
    }
    size_t depth = 0, characters = 0;
    bool in_string = false, escaped = false;
    size_t close = std::string_view::npos;
    for (size_t x = p; x < text.size(); ++x) {
      const char c = text[x];
      if (!continuation(c) && ++characters > window) break;
      if (escaped) {
        escaped = false;
      } else if (in_string) {
        if (c == '\\') escaped = true;
        if (c == '"') in_string = false;
      } else if (c == '"') {
        in_string = true;
      } else if (c == '{') {
        ++depth;
      } else if (c == '}' && --depth == 0) {
        close = x;
        break;
      }
    }
    if (close == std::string_view::npos) {
      ++p;
      continue;
    }
    out.push_back(text.substr(p, close + 1 - p));
    p = close + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t window = kWindows[data[0] % std::size(kWindows)];
  // The carver takes valid UTF-8; the plain reading's cost is the window
  // for each brace.
  const size_t keep = std::min<size_t>(16384, std::max<size_t>(1024, 400'000 / window));
  const std::string text =
      tavelin::repair_utf8(std::string_view(reinterpret_cast<const char*>(data + 1), std::min(size - 1, keep)));
  std::vector<std::string_view> carved;
  tavelin::postman::carve(text, [&](std::string_view c) { carved.push_back(c); }, window);
  const std::vector<std::string_view> expected = reference(text, window);
  if (carved.size() != expected.size()) __builtin_trap();
  for (size_t i = 0; i < carved.size(); ++i) {
    if (carved[i].data() != expected[i].data() || carved[i].size() != expected[i].size()) __builtin_trap();
  }
  return 0;
}
