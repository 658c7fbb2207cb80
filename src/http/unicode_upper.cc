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
  size_t bad = 0;
  const size_t length = utf8::sequence_length(s, i, bad);
  if (length == 0) return 0;
  // The lead byte's payload bits, by sequence length.
  static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  cp = static_cast<unsigned char>(s[i]) & kLeadBits[length];
  for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return length;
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
