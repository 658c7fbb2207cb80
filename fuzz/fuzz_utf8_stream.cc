// The assistant's stream decoder: the bytes of an event stream cut into
// pieces wherever the fuzzer likes, decoded piece by piece, must give the
// text a plain reading of the whole stream gives (one U+FFFD per maximal
// invalid subsequence), and each piece must go out as a JSON string that
// reads back as itself.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "assistant/utf8_stream.h"
#include "base/json_writer.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool in(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

// Table 3-7 of the Unicode standard, read byte by byte.
std::string reference(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    size_t length = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (in(b, 0xC2, 0xDF)) {
      length = 2;
    } else if (b == 0xE0) {
      length = 3, lo = 0xA0;
    } else if (in(b, 0xE1, 0xEC) || in(b, 0xEE, 0xEF)) {
      length = 3;
    } else if (b == 0xED) {
      length = 3, hi = 0x9F;
    } else if (b == 0xF0) {
      length = 4, lo = 0x90;
    } else if (in(b, 0xF1, 0xF3)) {
      length = 4;
    } else if (b == 0xF4) {
      length = 4, hi = 0x8F;
    }
    if (length == 0) {
      out.append(kReplacement);
      ++i;
      continue;
    }
    size_t k = 1;
    while (k < length && i + k < s.size()) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if (!(k == 1 ? in(c, lo, hi) : in(c, 0x80, 0xBF))) break;
      ++k;
    }
    if (k == length) {
      out.append(s.substr(i, length));
    } else {
      out.append(kReplacement);
    }
    i += k;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string stream = in.ConsumeRandomLengthString(size);
  tavelin::assistant::Utf8StreamDecoder decoder;
  std::string text;
  size_t at = 0;
  while (at < stream.size()) {
    const size_t piece = in.remaining_bytes() > 0 ? in.ConsumeIntegralInRange<size_t>(0, 16) : stream.size() - at;
    const std::string out = decoder.decode(std::string_view(stream).substr(at, piece));
    at += std::min(piece, stream.size() - at);
    std::string json;
    tavelin::append_json_string(json, out);
    const auto back = nlohmann::json::parse(json, nullptr, false);
    if (!back.is_string() || back.get<std::string>() != out) __builtin_trap();
    text += out;
  }
  text += decoder.finish();
  if (text != reference(stream)) __builtin_trap();
  if (!decoder.finish().empty()) __builtin_trap();
  return 0;
}
