// ASCII for protocol words and escapes: case folding (header names,
// charset labels), hex digits and percent escapes. Only ASCII bytes are
// read as such; every other byte, those of UTF-8 sequences included, stays
// as it is. Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tavelin {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The value of the hex digit `c` (either case), or -1.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What a `%` that does not begin an escape of two hex digits does.
enum class BadEscape {
  kFail,  // the decoding fails
  kKeep,  // it stands for itself
};

// `in` with each %XX escape replaced by its byte, into `out`. False (and
// `out` unspecified) only when `bad` is kFail and an escape is broken.
inline bool percent_decode(std::string_view in, std::string& out, BadEscape bad) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%') {
      const int hi = i + 2 < in.size() ? hex_value(in[i + 1]) : -1;
      const int lo = hi >= 0 ? hex_value(in[i + 2]) : -1;
      if (lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
      if (bad == BadEscape::kFail) return false;
    }
    out.push_back(in[i]);
  }
  return true;
}

}  // namespace tavelin
