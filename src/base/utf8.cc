/*
 * Validates and encodes UTF-8 by the standard's well-formedness ranges. sequence_length checks one
 * sequence from its lead byte, narrowing the second byte's range for the lead bytes where overlong
 * forms, surrogates or values past U+10FFFF would otherwise slip through. valid_prefix walks a
 * string with it, skipping pure-ASCII stretches eight bytes at a time, and valid compares that
 * prefix with the whole length. append encodes one code point in one to four bytes. No state is
 * shared between calls.
 */
#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace tavelin::utf8 {

size_t sequence_length(std::string_view s, size_t i, size_t& bad) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  // `bad` starts at 1, so a bad lead byte, or a bad or missing first continuation byte, reports
  // one byte for replacement.
  const unsigned char c = b(i);
  bad = 1;
  if (c < 0x80) return 1;
  size_t need;
  // Only the first continuation byte uses lo and hi; later ones always take 80..BF. Lead E0 needs
  // A0 or more (no overlong), ED at most 9F (no surrogate), F0 at least 90 (no overlong), and F4
  // at most 8F (nothing above U+10FFFF).
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // C0, C1, F5..FF and stray continuation bytes 80..BF land here.
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    // A sequence cut off by the end of `s` is invalid; for "\xe2\x82" at the end, `bad` is left at
    // 2.
    if (i + k >= s.size()) return 0;
    const unsigned char t = b(i + k);
    if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF)) return 0;
    // `bad` grows with each accepted continuation byte, so E2 82 followed by 41 yields 0 with
    // `bad` 2.
    bad = k + 1;
  }
  return need + 1;
}

size_t valid_prefix(std::string_view s, size_t from) {
  // Plain ASCII is skipped a word at a time: most text is mostly ASCII.
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  size_t i = from;
  const size_t n = s.size();
  while (i < n) {
    // Fewer than eight bytes left, or a word holding a high bit, falls through to the per-sequence
    // check. memcpy reads the word without needing alignment.
    if (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if ((word & kHighBits) == 0) {
        i += 8;
        continue;
      }
    }
    size_t bad;
    const size_t len = sequence_length(s, i, bad);
    // Stops at the first invalid sequence. The result is measured from `from`, so "ab\xff" from 0
    // gives 2.
    if (len == 0) break;
    i += len;
  }
  return i - from;
}

bool valid(std::string_view s) { return valid_prefix(s) == s.size(); }

void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and 0xE9 & 0x3F is 0x29.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace tavelin::utf8
