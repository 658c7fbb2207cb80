// Upper-casing over the generated tables: runs of constant offset for the
// single code point mappings, a short list for the longer ones. ASCII, by
// far the common case for methods, never reaches the tables.
#include "http/unicode_upper.h"

#include "base/utf8.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace tavelin::http {
namespace {

struct UpperRun {
  char32_t first;
  char32_t last;
  int32_t offset;
  uint8_t stride;
};

struct UpperMultiple {
  char32_t from;
  char32_t to[3];  // unused places are 0
};

#include "http/unicode_upper_data.inc"

// Decodes one well-formed UTF-8 sequence at s[i]; returns its length, or 0.
size_t decode(std::string_view s, size_t i, char32_t& cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    const unsigned char t = b(i + k);
    if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF)) return 0;
    cp = (cp << 6) | (t & 0x3F);
  }
  return need + 1;
}


void append_upper(std::string& out, char32_t cp) {
  const auto* multiple = std::lower_bound(std::begin(kMultiples), std::end(kMultiples), cp,
                                          [](const UpperMultiple& m, char32_t c) { return m.from < c; });
  if (multiple != std::end(kMultiples) && multiple->from == cp) {
    for (const char32_t to : multiple->to) {
      if (to) utf8::append(out, to);
    }
    return;
  }
  // The last run that starts at or before cp; runs never overlap.
  const auto* run = std::upper_bound(std::begin(kRuns), std::end(kRuns), cp,
                                     [](char32_t c, const UpperRun& r) { return c < r.first; });
  if (run != std::begin(kRuns)) {
    --run;
    if (cp <= run->last && (cp - run->first) % run->stride == 0) {
      utf8::append(out, static_cast<char32_t>(static_cast<int32_t>(cp) + run->offset));
      return;
    }
  }
  utf8::append(out, cp);
}

constexpr bool runs_sorted() {
  for (size_t i = 1; i < std::size(kRuns); ++i) {
    if (kRuns[i - 1].last >= kRuns[i].first) return false;
  }
  for (size_t i = 1; i < std::size(kMultiples); ++i) {
    if (kMultiples[i - 1].from >= kMultiples[i].from) return false;
  }
  return true;
}
static_assert(runs_sorted(), "the searches need ascending, disjoint entries");

}  // namespace

std::string to_upper_full(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c));
      ++i;
      continue;
    }
    char32_t cp = 0;
    const size_t n = decode(utf8, i, cp);
    if (n == 0) {
      out.push_back(utf8[i]);
      ++i;
      continue;
    }
    append_upper(out, cp);
    i += n;
  }
  return out;
}

}  // namespace tavelin::http
