// The tree is read in one pass of a hand-written scanner over the body,
// into room for the most lines the body can have (counted first from its
// commas and brackets, sixteen bytes at a time), so that no parse tree and
// no growing buffer is ever held beside the body. The scanner accepts what
// the page's parser accepts.
// Objects list their keys as the page's engine does: keys that are array
// indices first, in ascending order, then the others in the order they
// first appear; a repeated key keeps its first place and its last value.
// Such an object's lines are put in that order when it closes.
//
// Why not a JSON library's on-demand parser, which walks a body two to
// three times as fast as this scanner once did: measured side by side
// (bench/bench_body_index.cc), the scanner now builds the index at 0.55x
// to 0.6x of simdjson On-Demand's speed walking the same body on records
// of mixed fields (460 MB/s beside 830) and 0.75x on arrays of numbers (325
// beside 435), for it reads strings sixteen bytes at a time, counts lines
// and UTF-16 units in one pass, and leaves a number the page writes its own
// way until it is drawn. The library would not have saved that pass: the
// index still needs where every line starts, the closing bracket's place,
// the engine's key order and whether a string or number is written as the
// body has it, none of which its walk answers without reading the tokens
// again; and its structural index takes 1.1x to 1.7x the body beside the
// flat one (measured in the same benchmark), where the whole index of a
// usual body takes about 1.1x.
#include "viewer/body_index.h"

#include <glib.h>
#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include <emmintrin.h>

#include "base/ascii.h"
#include "base/json_writer.h"
#include "base/utf8.h"

namespace tavelin::viewer {
namespace {

enum LineKind : uint8_t { kScalar = 0, kEmpty = 1, kOpen = 2, kClose = 3 };
enum ValueType : uint8_t { kNull, kBoolean, kNumber, kString, kArray, kObject };
constexpr const char* kTypeNames[] = {"null", "boolean", "number", "string", "array", "object"};

constexpr uint8_t kHasKey = 1 << 5, kEscaped = 1 << 6, kCollapsed = 1 << 7;

// Containers deeper than this start collapsed.
constexpr size_t kExpandedDepth = 4;
// Narrowest width a deeply indented line is given, in characters.
constexpr size_t kMinColumns = 8;
// Lines that are not plain keep the start of every kCheckpoint-th row.
constexpr size_t kCheckpoint = 32;
constexpr uint32_t kNone = UINT32_MAX;
// The most characters the page writes for a number ("-0.0000012345678901234567").
constexpr size_t kMostNumberChars = 25;
// A search looks for a newer one every this many lines.
constexpr size_t kCancelEvery = 4096;

std::string item_label(bool array, size_t n) {
  return std::to_string(n) + (array ? " item" : " key") + (n == 1 ? "" : "s");
}

// Index of the last element of sorted a[0..n) that is <= x (a[0] <= x).
template <typename T>
size_t floor_index(const std::vector<T>& a, size_t n, uint64_t x) {
  size_t lo = 0, hi = n - 1;
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (a[mid] <= x) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

// Visual rows of plain text (no line break) of `len` columns.
size_t plain_rows(size_t len, size_t cols) { return len <= cols ? 1 : (len + cols - 1) / cols; }

// Whether a text line is laid out by column arithmetic: printable ASCII, a
// carriage return allowed only as its last character (it draws as a space).
bool plain_text_line(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c <= 0x7e) continue;
    if (c == '\r' && i + 1 == s.size()) continue;
    return false;
  }
  return true;
}

bool array_index_key(std::string_view k) {
  if (k.empty() || k.size() > 10) return false;
  if (k.size() > 1 && k[0] == '0') return false;
  uint64_t v = 0;
  for (char c : k) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v < 4294967295ULL;
}

uint64_t index_value(std::string_view k) {
  uint64_t v = 0;
  for (char c : k) v = v * 10 + static_cast<uint64_t>(c - '0');
  return v;
}

bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Reads the \uXXXX escape whose 'u' is at `i` of a checked string inside,
// joining a high surrogate with the low one that follows it, and leaves `i`
// on the escape's last digit. A lone surrogate comes back as it is: the
// callers differ on what becomes of it.
uint32_t read_u_escape(std::string_view in, size_t& i) {
  auto hex4 = [&](size_t at) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = v * 16 + static_cast<uint32_t>(hex_value(in[at + k]));
    return v;
  };
  uint32_t cp = hex4(i + 1);
  i += 4;
  if (cp >= 0xd800 && cp <= 0xdbff && i + 6 < in.size() && in[i + 1] == '\\' && in[i + 2] == 'u') {
    const uint32_t lo = hex4(i + 3);
    if (lo >= 0xdc00 && lo <= 0xdfff) {
      cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
      i += 6;
    }
  }
  return cp;
}

// The text of a JSON string's inside (already checked), escapes decoded. A
// lone surrogate, which UTF-8 cannot hold, reads as U+FFFD.
std::string decode_string(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      out += in[i];
      continue;
    }
    const char e = in[++i];
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        uint32_t cp = read_u_escape(in, i);
        if (cp >= 0xd800 && cp <= 0xdfff) cp = 0xfffd;
        utf8::append(out, static_cast<char32_t>(cp));
        break;
      }
      default: out += e; break;  // " \ /
    }
  }
  return out;
}

// Appends the inside of a JSON string (already checked) as the page's
// writer puts it into the display text, quotes included: escapes the
// writer does not need are decoded, and a lone surrogate, which has no
// character of its own, stays an escape in lower-case hex.
void append_display_string(std::string& out, std::string_view in) {
  out += '"';
  static constexpr char kHex[] = "0123456789abcdef";
  auto escape_unit = [&](uint32_t u) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(u >> shift) & 0xf];
  };
  size_t run = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') continue;
    out.append(in.substr(run, i - run));
    const char e = in[++i];
    run = i + 1;
    switch (e) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += '/'; break;
      case 'b': out += "\\b"; break;
      case 'f': out += "\\f"; break;
      case 'n': out += "\\n"; break;
      case 'r': out += "\\r"; break;
      case 't': out += "\\t"; break;
      default: {  // u
        const uint32_t cp = read_u_escape(in, i);
        run = i + 1;
        if (cp >= 0xd800 && cp <= 0xdfff) {
          escape_unit(cp);
        } else if (cp < 0x20) {
          switch (cp) {
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: escape_unit(cp); break;
          }
        } else if (cp == '"') {
          out += "\\\"";
        } else if (cp == '\\') {
          out += "\\\\";
        } else {
          utf8::append(out, static_cast<char32_t>(cp));
        }
        break;
      }
    }
  }
  out.append(in.substr(run));
  out += '"';
}

// A number token as the page writes its value: the token itself when it is
// already written that way (checked by its form, without converting).
bool canonical_number(std::string_view t) {
  size_t i = t[0] == '-' ? 1 : 0;
  const size_t int_start = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  const size_t int_len = i - int_start;
  if (int_len == 0) return false;
  if (i == t.size()) {
    // An integer of up to 15 digits; "-0" reads back as "0".
    if (int_len > 15) return false;
    return !(int_len == 1 && t[int_start] == '0' && int_start == 1);
  }
  if (t[i] != '.') return false;
  const size_t frac_start = ++i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  if (i != t.size() || i == frac_start || t.back() == '0') return false;
  size_t significant = t.size() - frac_start;
  if (int_len == 1 && t[int_start] == '0') {
    size_t zeros = 0;
    while (t[frac_start + zeros] == '0') ++zeros;
    if (zeros > 5) return false;  // below 1e-6 the engine writes an exponent
    significant -= zeros;
  } else {
    significant += int_len;
  }
  return significant <= 15;
}

// The value of a number token as the page's parser reads it.
double number_value(std::string_view t) {
  double d = 0;
  auto res = std::from_chars(t.data(), t.data() + t.size(), d, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    const size_t e = t.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < t.size() && t[e + 1] == '-';
    const bool negative = t[0] == '-';
    if (tiny) return negative ? -0.0 : 0.0;
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  return d;
}

// One pass over the body: checks it as JSON and, given `out`, writes the
// lines. Answers false for a body that is not JSON.
class Scanner {
 public:
  // Room for `room` lines.
  struct Out {
    uint32_t* off;
    uint32_t* aux;
    uint8_t* flags;
    size_t room;
  };

  Scanner(std::string_view text, Out* out) : s_(text.data()), p_(text.data()), end_(text.data() + text.size()), out_(out) {}
  size_t lines() const { return lines_; }
  // Whether every line's value comes after the one before it in the body
  // (no object was put in the engine's order).
  bool in_body_order() const { return !reordered_; }
  bool overflowed() const { return overflow_; }
  // The depth of every kBlock-th line, while the lines are in body order.
  std::vector<uint32_t>& block_depths() { return block_depth_; }

  bool run() {
    skip_ws();
    if (!value(0, false)) return false;
    while (!frames_.empty()) {
      skip_ws();
      Frame& f = frames_.back();
      if (p_ == end_) return false;
      if (f.count > 0) {
        if (*p_ == ',') {
          ++p_;
          skip_ws();
        } else if (*p_ == (f.object ? '}' : ']')) {
          ++p_;
          close_frame();
          continue;
        } else {
          return false;
        }
      }
      const size_t depth = frames_.size();
      const bool object = f.object;
      ++f.count;
      if (object) {
        if (p_ == end_ || *p_ != '"') return false;
        const char* kstart = p_;
        bool kesc = false, kplain = true;
        if (!string(kesc, kplain)) return false;
        Member m{static_cast<uint32_t>(kstart - s_), static_cast<uint32_t>(p_ - s_), static_cast<uint32_t>(lines_)};
        key_escaped_ = kesc || !kplain;
        key_len_ = p_ - kstart - 2;
        if (out_) {
          members_.push_back(m);
          Frame& g = frames_.back();
          if (!g.reorder) {
            const std::string_view raw(kstart + 1, static_cast<size_t>(p_ - kstart - 2));
            g.reorder = kesc ? array_index_key(decode_string(raw)) : array_index_key(raw);
          }
          g.any_escaped = g.any_escaped || kesc;
        }
        skip_ws();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        skip_ws();
      }
      if (!value(depth, object)) return false;
    }
    skip_ws();
    return p_ == end_;
  }

 private:
  // One per open container, so kept small: nesting is bounded only by the
  // body's length.
  struct Frame {
    bool object;
    bool reorder = false, any_escaped = false;
    uint32_t open = 0;
    uint32_t count = 0;
    uint32_t members = 0;  // where its members start in members_
  };
  struct Member {
    uint32_t key_start, key_end, line;
  };

  void skip_ws() {
    while (p_ != end_ && is_ws(*p_)) ++p_;
  }

  // A line at `depth`; a container opened deeper than kExpandedDepth
  // starts collapsed.
  void emit(uint8_t kind, uint8_t type, const char* at, uint32_t aux, bool has_key, bool escaped, size_t depth) {
    if (out_) {
      if (lines_ >= out_->room) {
        overflow_ = true;  // cannot happen (see line_bound); refused, not written past
        return;
      }
      out_->off[lines_] = static_cast<uint32_t>(at - s_);
      out_->aux[lines_] = aux;
      const bool collapsed = kind == kOpen && depth > kExpandedDepth;
      out_->flags[lines_] = static_cast<uint8_t>(kind | (type << 2) | (has_key ? kHasKey : 0) | (escaped ? kEscaped : 0) |
                                                 (collapsed ? kCollapsed : 0));
      if (lines_ % BodyIndex::kBlock == 0) block_depth_.push_back(static_cast<uint32_t>(depth));
    }
    ++lines_;
  }

  // A string from its opening quote; p_ ends after the closing one.
  // `escaped`: it holds an escape; `plain`: only printable ASCII.
  bool string(bool& escaped, bool& plain) {
    ++p_;
    for (;;) {
      // The common stretch: printable ASCII other than a quote or a
      // backslash, sixteen bytes at a time while they last. A signed compare
      // below 0x20 also catches every byte of 0x80 and above.
      const __m128i quote = _mm_set1_epi8('"'), slash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20),
                    del = _mm_set1_epi8(0x7f);
      while (end_ - p_ >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
        const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, slash)),
                                          _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del)));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
        if (mask) {
          p_ += __builtin_ctz(mask);
          break;
        }
        p_ += 16;
      }
      while (p_ != end_) {
        const unsigned char c = static_cast<unsigned char>(*p_);
        if (c < 0x20 || c == '"' || c == '\\' || c > 0x7e) break;
        ++p_;
      }
      if (p_ == end_) return false;
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c > 0x7e) {
        plain = false;
        ++p_;
        continue;
      }
      // A backslash.
      escaped = true;
      if (++p_ == end_) return false;
      switch (*p_) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': ++p_; break;
        case 'u':
          if (end_ - p_ < 5) return false;
          for (int k = 1; k <= 4; ++k) {
            if (hex_value(p_[k]) < 0) return false;
          }
          p_ += 5;
          break;
        default: return false;
      }
    }
  }

  // A number token; `canonical` when the page writes its value as the
  // token stands (worked out from its form while it is read, as
  // canonical_number does); `text_len` is the token's length.
  bool number(bool& canonical, size_t& text_len) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_) return false;
    const char* int_start = p_;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      return false;
    }
    const size_t int_len = static_cast<size_t>(p_ - int_start);
    const bool zero_int = *int_start == '0';
    bool ok_form = true;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      const char* d = p_;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      if (p_ == d) return false;
      const size_t frac_len = static_cast<size_t>(p_ - d);
      size_t significant = frac_len;
      if (p_[-1] == '0') {
        ok_form = false;
      } else if (zero_int) {
        size_t zeros = 0;
        while (d[zeros] == '0') ++zeros;
        ok_form = zeros <= 5;  // below 1e-6 the engine writes an exponent
        significant -= zeros;
      } else {
        significant += int_len;
      }
      ok_form = ok_form && significant <= 15;
    } else {
      // An integer of up to 15 digits; "-0" reads back as "0".
      ok_form = int_len <= 15 && !(negative && zero_int);
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ok_form = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      const char* d = p_;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      if (p_ == d) return false;
    }
    if (!out_) return true;
    // The text of a number written another way is worked out when it is
    // drawn (a line marked for decoding keeps no length).
    canonical = ok_form;
    text_len = static_cast<size_t>(p_ - start);
    return true;
  }

  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) return false;
    p_ += word.size();
    return true;
  }

  // A value at p_ (white space skipped); a container is opened and left
  // for run() to fill.
  bool value(size_t depth, bool has_key) {
    if (p_ == end_) return false;
    const size_t key_len = has_key ? key_len_ : 0;
    const bool key_escaped = has_key && key_escaped_;
    const char* at = p_;
    switch (*p_) {
      case '[':
      case '{': {
        const bool object = *p_ == '{';
        ++p_;
        skip_ws();
        if (p_ != end_ && *p_ == (object ? '}' : ']')) {
          ++p_;
          emit(kEmpty, object ? kObject : kArray, at, static_cast<uint32_t>(key_len), has_key, key_escaped, depth);
          return true;
        }
        Frame f{object};
        f.open = static_cast<uint32_t>(lines_);
        f.members = static_cast<uint32_t>(members_.size());
        emit(kOpen, object ? kObject : kArray, at, 0, has_key, key_escaped, depth);
        frames_.push_back(f);
        return true;
      }
      case '"': {
        bool escaped = false, plain = true;
        if (!string(escaped, plain)) return false;
        const size_t len = static_cast<size_t>(p_ - at) - 2;
        emit(kScalar, kString, at, static_cast<uint32_t>(key_len + len), has_key, key_escaped || escaped || !plain, depth);
        return true;
      }
      case 't':
      case 'f':
      case 'n': {
        const std::string_view word = *p_ == 't' ? "true" : *p_ == 'f' ? "false" : "null";
        if (!literal(word)) return false;
        emit(kScalar, *at == 'n' ? kNull : kBoolean, at, static_cast<uint32_t>(key_len + word.size()), has_key,
             key_escaped, depth);
        return true;
      }
      default: {
        bool canonical = true;
        size_t len = 0;
        if (!number(canonical, len)) return false;
        emit(kScalar, kNumber, at, static_cast<uint32_t>(key_len + len), has_key, key_escaped || !canonical, depth);
        return true;
      }
    }
  }

  std::string_view key_of(const Member& m, std::string& buf, bool decode) const {
    const std::string_view raw(s_ + m.key_start + 1, m.key_end - m.key_start - 2);
    if (!decode) return raw;
    buf = decode_string(raw);
    return buf;
  }

  void close_frame() {
    Frame f = frames_.back();
    frames_.pop_back();
    size_t count = f.count;
    if (out_ && f.object) {
      const size_t n = members_.size() - f.members;
      const Member* m = members_.data() + f.members;
      bool dup = false;
      if (!f.reorder && n > 1) {
        if (n <= 16 && !f.any_escaped) {
          for (size_t i = 0; i < n && !dup; ++i) {
            const size_t li = m[i].key_end - m[i].key_start;
            for (size_t j = i + 1; j < n; ++j) {
              // Keys are told apart by their length and first character
              // before their bytes are compared.
              if (m[j].key_end - m[j].key_start == li && s_[m[j].key_start + 1] == s_[m[i].key_start + 1] &&
                  std::memcmp(s_ + m[i].key_start, s_ + m[j].key_start, li) == 0) {
                dup = true;
                break;
              }
            }
          }
        } else {
          std::unordered_set<std::string> seen;
          std::string buf;
          for (size_t i = 0; i < n && !dup; ++i) dup = !seen.emplace(key_of(m[i], buf, f.any_escaped)).second;
        }
      }
      if (f.reorder || dup) {
        count = reorder(f, m, n);
        reordered_ = true;
      }
      members_.resize(f.members);
    }
    const size_t close = lines_;
    if (out_) out_->aux[f.open] = static_cast<uint32_t>(close - f.open);
    emit(kClose, f.object ? kObject : kArray, p_ - 1, static_cast<uint32_t>(count), false, false, frames_.size());
  }

  // Puts the members' lines in the engine's order; answers their number.
  size_t reorder(const Frame& f, const Member* m, size_t n) {
    struct Block {
      std::string key;
      uint32_t from, to;
    };
    std::vector<Block> blocks;
    std::unordered_map<std::string, size_t> place;
    std::string buf;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t to = i + 1 < n ? m[i + 1].line : static_cast<uint32_t>(lines_);
      std::string key(key_of(m[i], buf, f.any_escaped));
      auto [it, fresh] = place.emplace(key, blocks.size());
      if (fresh) blocks.push_back(Block{std::move(key), m[i].line, to});
      else {
        blocks[it->second].from = m[i].line;
        blocks[it->second].to = to;
      }
    }
    std::stable_partition(blocks.begin(), blocks.end(), [](const Block& b) { return array_index_key(b.key); });
    auto indices_end = std::find_if(blocks.begin(), blocks.end(), [](const Block& b) { return !array_index_key(b.key); });
    std::sort(blocks.begin(), indices_end,
              [](const Block& a, const Block& b) { return index_value(a.key) < index_value(b.key); });
    const size_t first = f.open + 1;
    std::vector<uint32_t> off, aux;
    std::vector<uint8_t> flags;
    for (const Block& b : blocks) {
      off.insert(off.end(), out_->off + b.from, out_->off + b.to);
      aux.insert(aux.end(), out_->aux + b.from, out_->aux + b.to);
      flags.insert(flags.end(), out_->flags + b.from, out_->flags + b.to);
    }
    std::copy(off.begin(), off.end(), out_->off + first);
    std::copy(aux.begin(), aux.end(), out_->aux + first);
    std::copy(flags.begin(), flags.end(), out_->flags + first);
    lines_ = first + off.size();
    return blocks.size();
  }

  const char* s_;
  const char* p_;
  const char* end_;
  Out* out_;
  size_t lines_ = 0;
  bool reordered_ = false;
  bool overflow_ = false;
  size_t key_len_ = 0;
  bool key_escaped_ = false;
  std::vector<Frame> frames_;
  std::vector<Member> members_;
  std::vector<uint32_t> block_depth_;
};

inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Case-insensitive (ASCII) search of `needle` (lower case) in `hay` from `at`.
size_t find_ascii_ci(std::string_view hay, std::string_view needle, size_t at) {
  const size_t m = needle.size();
  if (m == 0 || hay.size() < m) return std::string_view::npos;
  const char first = needle[0];
  for (size_t i = at; i + m <= hay.size(); ++i) {
    if (lower(hay[i]) != first) continue;
    size_t k = 1;
    while (k < m && lower(hay[i + k]) == needle[k]) ++k;
    if (k == m) return i;
  }
  return std::string_view::npos;
}

// Every start of `needle` (lower-case ASCII) in `hay`, ignoring ASCII
// case, non-overlapping, left to right: sixteen bytes at a time, by the
// needle's first and last character.
template <typename F>
void each_ascii_ci(std::string_view hay, std::string_view needle, F&& found) {
  const size_t m = needle.size(), n = hay.size();
  if (m == 0 || n < m) return;
  const auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
  const char f0 = needle[0], fl = needle[m - 1];
  const __m128i first = _mm_set1_epi8(f0), last = _mm_set1_epi8(fl);
  const __m128i fold0 = _mm_set1_epi8(letter(f0) ? 0x20 : 0), foldl = _mm_set1_epi8(letter(fl) ? 0x20 : 0);
  const char* p = hay.data();
  auto matches_at = [&](size_t i) {
    for (size_t k = 0; k < m; ++k) {
      if (lower(p[i + k]) != needle[k]) return false;
    }
    return true;
  };
  size_t i = 0;
  while (i + m - 1 + 16 <= n) {
    const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), fold0);
    const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + m - 1)), foldl);
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    size_t next = i + 16;
    while (mask) {
      const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
      mask &= mask - 1;
      if (!matches_at(at)) continue;
      found(at);
      const size_t resume = at + m;
      if (resume >= i + 16) {
        next = resume;
        break;
      }
      mask &= ~((1u << (resume - i)) - 1);
    }
    i = next;
  }
  for (; i + m <= n; ++i) {
    if (matches_at(i)) {
      found(i);
      i += m - 1;
    }
  }
}

}  // namespace

size_t js_number_chars(double v, char* out) {
  if (v == 0) {
    out[0] = '0';
    return 1;
  }
  if (std::isnan(v)) {
    std::memcpy(out, "NaN", 3);
    return 3;
  }
  if (std::isinf(v)) {
    if (v < 0) {
      std::memcpy(out, "-Infinity", 9);
      return 9;
    }
    std::memcpy(out, "Infinity", 8);
    return 8;
  }
  // The shortest digits that read back as `v`, as the engine picks them.
  char sci[40];
  const auto res = std::to_chars(sci, sci + sizeof sci, std::fabs(v), std::chars_format::scientific);
  const char* e = static_cast<const char*>(std::memchr(sci, 'e', static_cast<size_t>(res.ptr - sci)));
  char digits[24];
  int k = 0;
  for (const char* c = sci; c < e; ++c) {
    if (*c != '.') digits[k++] = *c;
  }
  while (k > 1 && digits[k - 1] == '0') --k;
  int exp = 0;
  const bool exp_negative = e[1] == '-';
  for (const char* c = e + 2; c < res.ptr; ++c) exp = exp * 10 + (*c - '0');
  if (exp_negative) exp = -exp;
  const int n = exp + 1;
  char* o = out;
  if (v < 0) *o++ = '-';
  auto put = [&](const char* from, int len) {
    std::memcpy(o, from, static_cast<size_t>(len));
    o += len;
  };
  auto zeros = [&](int len) {
    std::memset(o, '0', static_cast<size_t>(len));
    o += len;
  };
  if (k <= n && n <= 21) {
    put(digits, k);
    zeros(n - k);
  } else if (0 < n && n <= 21) {
    put(digits, n);
    *o++ = '.';
    put(digits + n, k - n);
  } else if (-6 < n && n <= 0) {
    *o++ = '0';
    *o++ = '.';
    zeros(-n);
    put(digits, k);
  } else {
    *o++ = digits[0];
    if (k > 1) {
      *o++ = '.';
      put(digits + 1, k - 1);
    }
    *o++ = 'e';
    *o++ = n - 1 >= 0 ? '+' : '-';
    const auto r = std::to_chars(o, o + 8, std::abs(n - 1));
    o = r.ptr;
  }
  return static_cast<size_t>(o - out);
}

void advise_huge(void* data, size_t bytes) {
  constexpr size_t kHuge = size_t{2} << 20;
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t last = (begin + bytes) & ~(kHuge - 1);
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

std::string js_number_text(double v) {
  char buf[kNumberChars];
  return std::string(buf, js_number_chars(v, buf));
}

// ---- rows per line, summed per block ----

uint32_t BodyIndex::Rows::get(size_t line) const {
  if (per_line.empty()) return 1;
  const uint8_t r = per_line[line];
  if (r != 255) return r;
  return big.at(static_cast<uint32_t>(line));
}

void BodyIndex::Rows::set(size_t line, size_t rows) {
  if (rows >= 255) {
    per_line[line] = 255;
    big[static_cast<uint32_t>(line)] = static_cast<uint32_t>(rows);
  } else {
    per_line[line] = static_cast<uint8_t>(rows);
  }
}

struct BodyIndex::TextLayout {
  size_t lines = 0;
  std::optional<RowMetrics> m;
  size_t cols = 0;
  Rows rows;
  std::unordered_map<size_t, std::vector<uint32_t>> checkpoints;
  size_t total() const { return rows.before.empty() ? 0 : rows.before.back(); }
  // First visual row of `line`.
  uint64_t row_of_line(size_t line) const {
    const size_t b = line / kBlock;
    uint64_t r = rows.before[b];
    for (size_t i = b * kBlock; i < line; ++i) r += rows.get(i);
    return r;
  }
  // The line holding visual row `row` (< total), and its first row.
  size_t line_at(uint64_t row, uint64_t& start) const {
    const size_t nb = rows.before.size() - 1;
    const size_t b = floor_index(rows.before, nb, row);
    size_t line = b * kBlock;
    uint64_t r = rows.before[b];
    while (line + 1 < lines && r + rows.get(line) <= row) r += rows.get(line++);
    start = r;
    return line;
  }
  void sum() {
    const size_t nb = (lines + kBlock - 1) / kBlock;
    rows.before.assign(nb + 1, 0);
    for (size_t b = 0; b < nb; ++b) {
      uint64_t s = 0;
      const size_t end = std::min(lines, (b + 1) * kBlock);
      if (rows.per_line.empty()) {
        s = end - b * kBlock;
      } else {
        for (size_t i = b * kBlock; i < end; ++i) s += rows.get(i);
      }
      rows.before[b + 1] = rows.before[b] + s;
    }
  }
};

BodyIndex::~BodyIndex() = default;

size_t BodyIndex::index_bytes() const {
  size_t n = off_.capacity() * 4 + aux_.capacity() * 4 + flags_.capacity() + block_depth_.capacity() * 4;
  n += tree_rows_.per_line.capacity() + tree_rows_.before.capacity() * 8 + tree_rows_.first.capacity() * 4 +
       tree_rows_.big.size() * 16 + prev_tree_rows_.per_line.capacity() + prev_tree_rows_.big.size() * 16;
  n += raw_starts_.capacity() * 4 + matches_.capacity() * sizeof(Match);
  for (const auto& l : layouts_) {
    if (l) n += l->rows.per_line.capacity() + l->rows.before.capacity() * 8 + l->rows.big.size() * 16;
  }
  return n;
}

namespace {

// At most this many lines come of `json`: every value but the root follows
// a comma or opens its container's list, and every closing line closes one
// (commas and brackets inside strings only make the bound looser).
// `units` is set to the length of `json` in UTF-16 code units (see
// utf16_units), counted in the same pass.
size_t line_bound(std::string_view json, size_t& units) {
  // Each byte lane counts its hits down from zero (a compare gives -1), and
  // is summed into the total before it could wrap.
  const __m128i comma = _mm_set1_epi8(','), bracket = _mm_set1_epi8('['), brace = _mm_set1_epi8('{');
  const __m128i zero = _mm_setzero_si128();
  const __m128i below_lead = _mm_set1_epi8(-65), below_four = _mm_set1_epi8(-17);
  size_t commas = 0, opens = 0, i = 0;
  units = 0;
  auto total = [&](__m128i lanes) {
    const __m128i sums = _mm_sad_epu8(_mm_sub_epi8(zero, lanes), zero);
    return static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
  };
  while (i + 16 <= json.size()) {
    __m128i c = zero, o = zero, starts = zero, fours = zero;
    for (size_t k = 0; k < 255 && i + 16 <= json.size(); ++k, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(json.data() + i));
      c = _mm_add_epi8(c, _mm_cmpeq_epi8(v, comma));
      o = _mm_add_epi8(o, _mm_or_si128(_mm_cmpeq_epi8(v, bracket), _mm_cmpeq_epi8(v, brace)));
      starts = _mm_add_epi8(starts, _mm_cmpgt_epi8(v, below_lead));
      fours = _mm_add_epi8(fours, _mm_and_si128(_mm_cmpgt_epi8(v, below_four), _mm_cmplt_epi8(v, zero)));
    }
    commas += total(c);
    opens += total(o);
    units += total(starts) + total(fours);
  }
  for (; i < json.size(); ++i) {
    commas += json[i] == ',';
    opens += json[i] == '[' || json[i] == '{';
    const unsigned char b = static_cast<unsigned char>(json[i]);
    units += ((b & 0xc0) != 0x80) + (b >= 0xf0);
  }
  return 1 + commas + 2 * opens;
}

// The length of UTF-8 `text` in UTF-16 code units: a unit per byte that
// starts a character, two for one of four bytes.
size_t utf16_units(std::string_view text) {
  const __m128i zero = _mm_setzero_si128();
  // As signed bytes: continuation bytes are -128..-65, four-byte leads -16..-9.
  const __m128i below_lead = _mm_set1_epi8(-65), below_four = _mm_set1_epi8(-17);
  size_t units = 0, i = 0;
  auto total = [&](__m128i lanes) {
    const __m128i sums = _mm_sad_epu8(_mm_sub_epi8(zero, lanes), zero);
    return static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
  };
  while (i + 16 <= text.size()) {
    __m128i starts = zero, fours = zero;
    for (size_t k = 0; k < 255 && i + 16 <= text.size(); ++k, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      starts = _mm_add_epi8(starts, _mm_cmpgt_epi8(v, below_lead));
      fours = _mm_add_epi8(fours, _mm_and_si128(_mm_cmpgt_epi8(v, below_four), _mm_cmplt_epi8(v, zero)));
    }
    units += total(starts) + total(fours);
  }
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    units += ((c & 0xc0) != 0x80) + (c >= 0xf0);
  }
  return units;
}

}  // namespace

BodyIndex::BodyIndex(std::shared_ptr<const std::string> body) : body_(std::move(body)) {
  const std::string& text = *body_;
  // The page's parser refuses a byte order mark.
  const bool bom = text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0;
  bool units_counted = false;
  if (!bom) build(text, units_counted);
  if (!units_counted) raw_units_ = utf16_units(text);
}

void BodyIndex::build(std::string_view json, bool& units_counted) {
  // What cannot begin a JSON text is turned away before any room is taken.
  const size_t start = json.find_first_not_of(" \t\n\r");
  if (start == std::string_view::npos || std::string_view("{[\"tfn-0123456789").find(json[start]) == std::string_view::npos) {
    return;
  }
  // One pass into room for the most lines the body can have (left
  // unwritten: the scanner writes every line it keeps).
  const size_t lines = line_bound(json, raw_units_);
  units_counted = true;
  if (lines >= kNone) return;
  off_.resize(lines);
  aux_.resize(lines);
  flags_.resize(lines);
  Scanner::Out out{off_.data(), aux_.data(), flags_.data(), lines};
  Scanner scan(json, &out);
  if (!scan.run() || scan.overflowed()) {
    off_ = {};
    aux_ = {};
    flags_ = {};
    return;
  }
  off_.resize(scan.lines());
  aux_.resize(scan.lines());
  flags_.resize(scan.lines());
  json_ = true;
  in_body_order_ = scan.in_body_order();
  // Commas and brackets inside strings, or repeated keys, left room
  // unused: give it back.
  if (off_.size() + off_.size() / 8 < off_.capacity()) {
    off_.shrink_to_fit();
    aux_.shrink_to_fit();
    flags_.shrink_to_fit();
  }
  // Depths, kept once per block: as the scanner wrote them, unless an
  // object's lines were put in another order.
  const size_t n = off_.size();
  if (in_body_order_) {
    block_depth_ = std::move(scan.block_depths());
    block_depth_.resize((n + kBlock - 1) / kBlock);
    block_depth_.shrink_to_fit();
  } else {
    block_depth_.assign((n + kBlock - 1) / kBlock, 0);
    size_t d = 0;
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) d = d + (kind_of(i - 1) == kOpen) - (kind_of(i) == kClose);
      if (i % kBlock == 0) block_depth_[i / kBlock] = static_cast<uint32_t>(d);
    }
  }
}

void BodyIndex::set_collapsed(size_t line, bool c) {
  if (c) flags_[line] |= kCollapsed;
  else flags_[line] &= static_cast<uint8_t>(~kCollapsed);
}

size_t BodyIndex::end_of(size_t line) const { return kind_of(line) == kOpen ? line + aux_[line] : line; }

bool BodyIndex::comma(size_t line) const {
  const size_t next = end_of(line) + 1;
  return next < off_.size() && kind_of(next) != kClose;
}

size_t BodyIndex::depth_of(size_t line) const {
  size_t i = line / kBlock * kBlock;
  size_t d = block_depth_[line / kBlock];
  for (; i < line; ++i) d = d + (kind_of(i) == kOpen) - (kind_of(i + 1) == kClose);
  return d;
}

size_t BodyIndex::next_shown(size_t i, size_t& d) const {
  size_t j;
  if (kind_of(i) == kOpen && collapsed(i)) {
    j = i + aux_[i] + 1;
  } else {
    j = i + 1;
    if (kind_of(i) == kOpen) ++d;
  }
  if (j < off_.size() && kind_of(j) == kClose) --d;
  return j;
}

size_t BodyIndex::count_of(size_t open) const { return aux_[open + aux_[open]]; }

std::string_view BodyIndex::raw_key(size_t line) const {
  const std::string& s = *body_;
  size_t i = off_[line];
  while (i > 0 && is_ws(s[i - 1])) --i;
  --i;  // the colon
  while (i > 0 && is_ws(s[i - 1])) --i;
  const size_t close = --i;  // the key's closing quote
  for (;;) {
    --i;
    if (s[i] != '"') continue;
    size_t slashes = 0;
    while (s[i - 1 - slashes] == '\\') ++slashes;
    if (slashes % 2 == 0) break;
  }
  return std::string_view(s).substr(i, close + 1 - i);
}

std::string_view BodyIndex::raw_value(size_t line) const {
  const std::string& s = *body_;
  const size_t at = off_[line];
  const uint8_t type = type_of(line);
  const size_t key = has_key(line) && !escaped(line) ? raw_key(line).size() - 2 : 0;
  if (type == kString && !escaped(line)) return std::string_view(s).substr(at, aux_[line] - key + 2);
  if (type != kString && !escaped(line)) return std::string_view(s).substr(at, aux_[line] - key);
  // Needs reading to its end.
  size_t i = at;
  if (type == kString) {
    for (++i; s[i] != '"'; ++i) {
      if (s[i] == '\\') ++i;
    }
    return std::string_view(s).substr(at, i + 1 - at);
  }
  while (i < s.size() && !is_ws(s[i]) && s[i] != ',' && s[i] != ']' && s[i] != '}') ++i;
  return std::string_view(s).substr(at, i - at);
}

void BodyIndex::line_text(size_t line, LineText& out) const {
  out.has_key = has_key(line);
  out.key = {};
  out.text = {};
  if (out.has_key) {
    const std::string_view k = raw_key(line);
    const std::string_view inner = k.substr(1, k.size() - 2);
    if (escaped(line) && inner.find('\\') != std::string_view::npos) {
      out.key_buf = decode_string(inner);
      out.key = out.key_buf;
    } else {
      out.key = inner;
    }
  }
  if (kind_of(line) != kScalar) return;
  const std::string_view v = raw_value(line);
  if (type_of(line) == kString) {
    const std::string_view inner = v.substr(1, v.size() - 2);
    if (escaped(line) && inner.find('\\') != std::string_view::npos) {
      out.text_buf = decode_string(inner);
      out.text = out.text_buf;
    } else {
      out.text = inner;
    }
  } else if (type_of(line) == kNumber && escaped(line) && !canonical_number(v)) {
    out.text_buf = js_number_text(number_value(v));
    out.text = out.text_buf;
  } else {
    out.text = v;
  }
}

// ---- the tree ----

void BodyIndex::reset_view() {
  const size_t n = off_.size();
  if (!json_) {
    query_.clear();
    matches_.clear();
    return;
  }
  if (toggled_) {
    size_t d = 0;
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) d = d + (kind_of(i - 1) == kOpen) - (kind_of(i) == kClose);
      if (kind_of(i) == kOpen) set_collapsed(i, d > kExpandedDepth);
    }
    toggled_ = false;
  }
  query_.clear();
  matches_.clear();
  tree_metrics_.reset();
  prev_tree_metrics_.reset();
  for (Rows* r : {&tree_rows_, &prev_tree_rows_}) {
    r->per_line = {};
    r->big.clear();
  }
  sum_tree_rows();
}

std::optional<size_t> BodyIndex::plain_key_chars(size_t line) const {
  if (!has_key(line)) return 0;
  const std::string_view k = raw_key(line);
  const std::string_view inner = k.substr(1, k.size() - 2);
  if (inner.find('\\') != std::string_view::npos || !is_plain(inner)) return std::nullopt;
  return inner.size();
}

size_t BodyIndex::measure_tree_line(size_t line, size_t depth, const RowMetrics& m) {
  const size_t comma_len = comma(line) ? 1 : 0;
  const uint8_t kind = kind_of(line);
  size_t after = 0, tail = comma_len;
  if (kind == kScalar && type_of(line) == kString) {
    after = 1;
    tail = 1 + comma_len;
  } else if (kind == kEmpty) {
    after = 2;
  } else if (kind == kOpen) {
    after = 3;
    if (collapsed(line)) after += item_label(type_of(line) == kArray, count_of(line)).size() + 4 + 1;
    else tail = 0;
  } else if (kind == kClose) {
    after = 1;
  }
  const size_t indent = 2 * depth;
  const size_t pc = plain_columns(m);
  const size_t cols = std::max<size_t>(kMinColumns, pc > indent ? pc - indent : 0);
  if (!escaped(line)) {
    size_t chars = 0;  // key and text
    if (kind == kScalar || kind == kEmpty) chars = aux_[line];
    else if (kind == kOpen && has_key(line)) chars = raw_key(line).size() - 2;
    return plain_rows((has_key(line) ? 4 : 0) + chars + after + tail, cols);
  }
  if (kind == kScalar && type_of(line) == kNumber) {
    if (const std::optional<size_t> key = plain_key_chars(line)) {
      const size_t lead = (has_key(line) ? *key + 4 : 0) + after + tail;
      if (lead + kMostNumberChars <= cols) return 1;
      char buf[kNumberChars];
      return plain_rows(lead + js_number_chars(number_value(raw_value(line)), buf), cols);
    }
  }
  LineText t;
  line_text(line, t);
  if ((!t.has_key || is_plain(t.key)) && (type_of(line) != kString || kind != kScalar || is_plain(t.text))) {
    return plain_rows((t.has_key ? t.key.size() + 4 : 0) + after + t.text.size() + tail, cols);
  }
  const double width = std::max(static_cast<double>(kMinColumns) * m.narrow, m.width - static_cast<double>(indent) * m.narrow);
  if (!tree_cursor_ || !(tree_cursor_->metrics() == m)) tree_cursor_.emplace(m);
  RowCursor& cursor = *tree_cursor_;
  cursor.set_width(width);
  cursor.reset();
  if (t.has_key) {
    cursor.add_narrow(1);
    cursor.add_text(t.key, 0, t.key.size());
    cursor.add_narrow(3);
  }
  cursor.add_narrow(after);
  if (kind == kScalar) cursor.add_text(t.text, 0, t.text.size());
  cursor.add_narrow(tail);
  return cursor.rows;
}

size_t BodyIndex::tree_line_rows(size_t line, size_t depth) {
  // Rows are measured on first use and kept: a byte per line, with the rare
  // line of 255 rows or more kept aside.
  Rows& r = tree_rows_;
  const size_t kept = r.per_line[line];
  if (kept == 255) return r.big.at(static_cast<uint32_t>(line));
  if (kept != 0) return kept;
  const size_t rows = measure_tree_line(line, depth, *tree_metrics_);
  r.set(line, rows);
  return rows;
}

void BodyIndex::sum_tree_rows() {
  Rows& r = tree_rows_;
  const size_t n = off_.size();
  const size_t nb = (n + kBlock - 1) / kBlock;
  r.before.assign(nb + 1, 0);
  r.first.assign(nb, kNone);
  if (n == 0) return;
  const bool wraps = tree_metrics_.has_value();
  std::vector<uint64_t> sums(nb, 0);
  size_t d = 0;
  for (size_t i = 0; i < n; i = next_shown(i, d)) {
    const size_t b = i / kBlock;
    if (r.first[b] == kNone) r.first[b] = static_cast<uint32_t>(i);
    const size_t rows = wraps ? tree_line_rows(i, d) : 1;
    sums[b] += rows;
  }
  for (size_t b = 0; b < nb; ++b) r.before[b + 1] = r.before[b] + sums[b];
}

void BodyIndex::resum_tree_rows(size_t line) {
  // Only the blocks from the toggled line's to its closing line's change:
  // lines before it keep their rows, lines after it their visibility.
  Rows& r = tree_rows_;
  const size_t n = off_.size();
  const size_t nb = r.before.size() - 1;
  const size_t bl = line / kBlock, be = std::min(nb - 1, (line + aux_[line]) / kBlock);
  const bool wraps = tree_metrics_.has_value();
  const int64_t old_range = static_cast<int64_t>(r.before[be + 1] - r.before[bl]);
  std::vector<uint64_t> sums(be - bl + 1, 0);
  size_t i = r.first[bl];
  if (i == kNone) return;  // a line inside a collapsed one: nothing shown changes
  for (size_t b = bl; b <= be; ++b) r.first[b] = kNone;
  size_t d = depth_of(i);
  for (; i < n && i / kBlock <= be; i = next_shown(i, d)) {
    const size_t b = i / kBlock;
    if (r.first[b] == kNone) r.first[b] = static_cast<uint32_t>(i);
    const size_t rows = wraps ? tree_line_rows(i, d) : 1;
    sums[b - bl] += rows;
  }
  int64_t new_range = 0;
  for (size_t b = bl; b <= be; ++b) {
    r.before[b + 1] = r.before[b] + sums[b - bl];
    new_range += static_cast<int64_t>(sums[b - bl]);
  }
  const int64_t delta = new_range - old_range;
  for (size_t b = be + 1; b < nb; ++b) r.before[b + 1] = static_cast<uint64_t>(static_cast<int64_t>(r.before[b + 1]) + delta);
}

size_t BodyIndex::tree_layout(const RowMetrics& metrics) {
  if (!json_) return 0;
  std::optional<RowMetrics> m;
  if (metrics.wraps()) m = metrics;
  // The same width again (the page lays out after every toggle): the sums
  // are up to date.
  if (m == tree_metrics_ && (!m || tree_rows_.per_line.size() == off_.size()) && !tree_rows_.before.empty()) {
    return tree_rows_.before.back();
  }
  // The rows of the width before are kept: a view that loses or gains its
  // scroll bar (collapsing a large node, then expanding it) goes back and
  // forth between two widths, and each is measured once.
  std::swap(tree_metrics_, prev_tree_metrics_);
  std::swap(tree_rows_.per_line, prev_tree_rows_.per_line);
  std::swap(tree_rows_.big, prev_tree_rows_.big);
  if (m != tree_metrics_ || (m && tree_rows_.per_line.size() != off_.size())) {
    tree_metrics_ = m;
    tree_rows_.big.clear();
    if (m) tree_rows_.per_line.assign(off_.size(), 0);
    else tree_rows_.per_line = {};
  }
  sum_tree_rows();
  return tree_rows_.before.back();
}

size_t BodyIndex::toggle(int64_t line, std::optional<bool> expand) {
  if (tree_rows_.before.empty()) sum_tree_rows();
  const size_t total = tree_rows_.before.empty() ? 0 : tree_rows_.before.back();
  if (line < 0 || static_cast<size_t>(line) >= off_.size() || kind_of(static_cast<size_t>(line)) != kOpen) return total;
  const size_t l = static_cast<size_t>(line);
  set_collapsed(l, !expand ? !collapsed(l) : !*expand);
  toggled_ = true;
  for (Rows* r : {&tree_rows_, &prev_tree_rows_}) {
    if (r->per_line.empty()) continue;
    r->per_line[l] = 0;
    r->big.erase(static_cast<uint32_t>(l));
  }
  resum_tree_rows(l);
  return tree_rows_.before.back();
}

std::string BodyIndex::tree_slice(size_t from, size_t to) {
  // The rows are summed when first asked for, not when the index is built.
  if (tree_rows_.before.empty()) sum_tree_rows();
  const Rows& r = tree_rows_;
  const size_t n = off_.size();
  if (n == 0 || r.before.size() < 2) return "[]";
  // The shown line with the last first row at or before `from`.
  const size_t nb = r.before.size() - 1;
  size_t b = floor_index(r.before, nb, from);
  while (b > 0 && r.first[b] == kNone) --b;
  size_t line = r.first[b];
  size_t depth = depth_of(line);
  uint64_t row = r.before[b];
  for (;;) {
    size_t d = depth;
    const size_t next = next_shown(line, d);
    if (next >= n || row + r.get(line) > from) break;
    row += r.get(line);
    line = next;
    depth = d;
  }
  std::string out = "[";
  LineText t;
  while (line < n && row < to) {
    const uint8_t kind = kind_of(line);
    const size_t span = r.get(line);
    if (out.size() > 1) out += ',';
    out += "{\"line\":" + std::to_string(line) + ",\"row\":" + std::to_string(row) + ",\"span\":" + std::to_string(span) +
           ",\"depth\":" + std::to_string(depth) + ",\"kind\":" + std::to_string(kind);
    line_text(line, t);
    if (t.has_key) {
      out += ",\"key\":";
      append_json_string(out, t.key);
    }
    out += ",\"type\":\"";
    out += kTypeNames[type_of(line)];
    out += "\",\"text\":";
    append_json_string(out, t.text);
    out += ",\"count\":" + std::to_string(kind == kOpen ? count_of(line) : 0);
    out += ",\"collapsed\":";
    out += kind == kOpen && collapsed(line) ? "true" : "false";
    out += ",\"comma\":";
    out += comma(line) ? "true}" : "false}";
    row += span;
    line = next_shown(line, depth);
  }
  out += ']';
  return out;
}

// ---- text views ----

std::string_view BodyIndex::display_line(size_t i, size_t depth, std::string& buf) const {
  buf.clear();
  buf.append(2 * depth, ' ');
  const uint8_t kind = kind_of(i);
  const bool array = type_of(i) == kArray;
  if (!escaped(i)) {
    if (has_key(i)) {
      buf += raw_key(i);
      buf += ": ";
    }
    if (kind == kScalar) buf += raw_value(i);
  } else {
    if (has_key(i)) {
      const std::string_view k = raw_key(i);
      append_display_string(buf, k.substr(1, k.size() - 2));
      buf += ": ";
    }
    if (kind == kScalar) {
      const std::string_view v = raw_value(i);
      if (type_of(i) == kString) {
        append_display_string(buf, v.substr(1, v.size() - 2));
      } else if (type_of(i) == kNumber) {
        const double value = number_value(v);
        // JSON text has no infinities: the page writes them as null.
        if (!std::isfinite(value)) {
          buf += "null";
        } else if (canonical_number(v)) {
          buf += v;
        } else {
          char text[kNumberChars];
          buf.append(text, js_number_chars(value, text));
        }
      } else {
        buf += v;
      }
    }
  }
  switch (kind) {
    case kScalar: break;
    case kEmpty: buf += array ? "[]" : "{}"; break;
    case kOpen: buf += array ? '[' : '{'; break;
    default: buf += array ? ']' : '}'; break;
  }
  if (kind != kOpen && comma(i)) buf += ',';
  return buf;
}

size_t BodyIndex::raw_lines() {
  if (raw_starts_.empty()) {
    const std::string& text = *body_;
    raw_starts_.push_back(0);
    for (const char* p = static_cast<const char*>(std::memchr(text.data(), '\n', text.size())); p;
         p = static_cast<const char*>(std::memchr(p + 1, '\n', static_cast<size_t>(text.data() + text.size() - p - 1)))) {
      raw_starts_.push_back(static_cast<uint32_t>(p - text.data() + 1));
    }
    raw_starts_.shrink_to_fit();
  }
  return raw_starts_.size();
}

std::string_view BodyIndex::raw_line(size_t i) const {
  const std::string& text = *body_;
  const size_t start = raw_starts_[i];
  const size_t end = i + 1 < raw_starts_.size() ? raw_starts_[i + 1] - 1 : text.size();
  return std::string_view(text).substr(start, end - start);
}

std::string BodyIndex::display_text() const {
  if (!json_) return *body_;
  std::string out, buf;
  out.reserve(body_->size() * 2);
  size_t d = 0;
  for (size_t i = 0; i < off_.size(); ++i) {
    if (i) {
      out += '\n';
      d = d + (kind_of(i - 1) == kOpen) - (kind_of(i) == kClose);
    }
    out += display_line(i, d, buf);
  }
  return out;
}

BodyIndex::TextLayout& BodyIndex::layout_of(Kind kind) {
  // A body that is not JSON is its own display text: one layout serves both.
  const size_t slot = display_is_json(kind) ? 0 : 1;
  std::unique_ptr<TextLayout>& t = layouts_[slot];
  if (!t) {
    t = std::make_unique<TextLayout>();
    t->lines = slot == 0 ? off_.size() : raw_lines();
    t->sum();
  }
  return *t;
}

size_t BodyIndex::text_layout(Kind kind, const RowMetrics& metrics) {
  TextLayout& t = layout_of(kind);
  const size_t n = t.lines;
  t.checkpoints.clear();
  t.rows.big.clear();
  if (!metrics.wraps()) {
    t.m.reset();
    t.rows.per_line = {};
    t.sum();
    return t.total();
  }
  t.m = metrics;
  t.cols = plain_columns(metrics);
  t.rows.per_line.assign(n, 0);
  RowCursor cursor(metrics);
  std::vector<size_t> marks;
  cursor.breaks = &marks;
  cursor.every = kCheckpoint;
  std::string buf;
  const bool json = display_is_json(kind);
  size_t d = 0;
  for (size_t i = 0; i < n; ++i) {
    if (json && i > 0) d = d + (kind_of(i - 1) == kOpen) - (kind_of(i) == kClose);
    size_t len = 0;
    bool plain = true;
    std::string_view line;
    if (json && !escaped(i)) {
      // Plain by construction: worked out without writing the line.
      const uint8_t k = kind_of(i);
      const size_t key = has_key(i) ? (k == kOpen ? raw_key(i).size() - 2 : 0) + 4 : 0;
      const size_t c = comma(i) ? 1 : 0;
      if (k == kScalar) len = aux_[i] + (has_key(i) ? 4 : 0) + (type_of(i) == kString ? 2 : 0) + c;
      else if (k == kEmpty) len = aux_[i] + (has_key(i) ? 4 : 0) + 2 + c;
      else if (k == kOpen) len = key + 1;
      else len = 1 + c;
      len += 2 * d;
    } else if (const std::optional<size_t> key = json && kind_of(i) == kScalar && type_of(i) == kNumber
                                                    ? plain_key_chars(i)
                                                    : std::nullopt;
               key && 2 * d + (has_key(i) ? *key + 4 : 0) + kMostNumberChars + 1 <= t.cols) {
      // A number the page writes its own way, on a line that cannot wrap
      // whatever its digits.
      len = 1;
    } else {
      line = json ? display_line(i, d, buf) : raw_line(i);
      plain = plain_text_line(line);
      len = line.size();
    }
    size_t rows;
    if (plain) {
      rows = plain_rows(len, t.cols);
    } else {
      cursor.reset();
      cursor.add_text(line, 0, line.size());
      rows = cursor.rows;
      if (!marks.empty()) t.checkpoints[i] = std::vector<uint32_t>(marks.begin(), marks.end());
    }
    t.rows.set(i, rows);
  }
  t.sum();
  return t.total();
}

std::string BodyIndex::text_slice(Kind kind, size_t from, size_t to) {
  TextLayout& t = layout_of(kind);
  std::string out = "[";
  const size_t total = t.total();
  if (total == 0 || from >= total) return "[]";
  const bool marked = kind == Kind::kDisplay && !query_.empty();
  const bool json = display_is_json(kind);
  const size_t last = std::min(to, total);
  std::string buf;
  uint64_t line_row = 0;
  size_t line = t.line_at(from, line_row);
  size_t depth = json ? depth_of(line) : 0;
  for (size_t r = from; r < last;) {
    const size_t line_rows = t.rows.get(line);
    const size_t w0 = r - line_row;
    const size_t w1 = std::min<uint64_t>(last, line_row + line_rows) - 1 - line_row;
    const std::string_view text = json ? display_line(line, depth, buf) : raw_line(line);
    // Row starts of rows w0..w1 of this line, then the end of row w1.
    std::vector<size_t> bounds;
    if (!t.m) {
      bounds = {0, text.size()};
    } else if (plain_text_line(text)) {
      for (size_t k = w0; k <= w1 + 1; ++k) bounds.push_back(std::min(text.size(), k * t.cols));
    } else {
      const size_t c = w0 / kCheckpoint;
      const size_t start = c == 0 ? 0 : t.checkpoints.at(line)[c - 1];
      RowCursor cursor(*t.m);
      std::vector<size_t> breaks;
      cursor.breaks = &breaks;
      const size_t stop = cursor.add_text(text, start, text.size(), w1 - c * kCheckpoint + 1);
      std::vector<size_t> starts{start};
      starts.insert(starts.end(), breaks.begin(), breaks.end());
      bounds.assign(starts.begin() + static_cast<std::ptrdiff_t>(w0 - c * kCheckpoint), starts.end());
      bounds.push_back(stop);
    }
    // The matches on this line.
    auto first = matches_.end();
    if (marked) {
      first = std::lower_bound(matches_.begin(), matches_.end(), line,
                               [](const Match& m, size_t l) { return m.line < l; });
    }
    for (size_t k = 0; k <= w1 - w0; ++k, ++r) {
      const size_t s = bounds[k], e = bounds[k + 1];
      if (out.size() > 1) out += ',';
      out += "{\"row\":" + std::to_string(r) + ",\"segments\":[";
      size_t at = s;
      bool any = false;
      auto seg = [&](size_t a, size_t b, std::optional<size_t> match) {
        if (any) out += ',';
        any = true;
        out += "{\"text\":";
        append_json_string(out, text.substr(a, b - a));
        if (match) out += ",\"match\":" + std::to_string(*match);
        out += '}';
      };
      if (marked) {
        for (auto it = first; it != matches_.end() && it->line == line && it->start < e; ++it) {
          if (it->start + it->len <= s) continue;
          const size_t ms = std::max<size_t>(it->start, s), me = std::min<size_t>(it->start + it->len, e);
          if (ms > at) seg(at, ms, std::nullopt);
          seg(ms, me, static_cast<size_t>(it - matches_.begin()));
          at = me;
        }
      }
      if (at < e || !any) seg(at, e, std::nullopt);
      out += "]}";
    }
    line_row += line_rows;
    if (json && line + 1 < t.lines) depth = depth + (kind_of(line) == kOpen) - (kind_of(line + 1) == kClose);
    ++line;
  }
  out += ']';
  return out;
}

// ---- search over the display text ----

std::optional<size_t> BodyIndex::search(std::string_view query, Cancel cancel) {
  if (query == query_) return matches_.size();
  query_.clear();
  matches_.clear();
  if (query.empty()) return 0;
  std::u32string needle;
  bool ascii = true;
  for (size_t i = 0, len = 0; i < query.size(); i += len) {
    const char32_t cp = decode_at(query, i, len);
    ascii = ascii && cp < 0x80;
    needle += static_cast<char32_t>(g_unichar_tolower(static_cast<gunichar>(cp)));
  }
  std::string lowered_needle;
  if (ascii) {
    for (char32_t c : needle) lowered_needle += static_cast<char>(c);
  }
  const bool json = json_;
  if (json && ascii && in_body_order_ && lowered_needle.find_first_of(" \"\\:,[]{}\t\n\r") == std::string::npos) {
    return search_tokens(query, lowered_needle, cancel);
  }
  const size_t n = json ? off_.size() : raw_lines();
  std::string buf;
  std::u32string cps;
  std::vector<uint32_t> offsets;
  std::vector<Match> found;
  size_t d = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i % kCancelEvery == 0 && cancel.now()) return std::nullopt;
    if (json && i > 0) d = d + (kind_of(i - 1) == kOpen) - (kind_of(i) == kClose);
    const std::string_view line = json ? display_line(i, d, buf) : raw_line(i);
    const bool line_ascii = (json && !escaped(i)) ||
                            std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii && line_ascii) {
      for (size_t at = find_ascii_ci(line, lowered_needle, 0); at != std::string_view::npos;
           at = find_ascii_ci(line, lowered_needle, at + lowered_needle.size())) {
        found.push_back(Match{static_cast<uint32_t>(i), static_cast<uint32_t>(at), static_cast<uint32_t>(lowered_needle.size())});
      }
      continue;
    }
    cps.clear();
    offsets.clear();
    for (size_t k = 0, len = 0; k < line.size(); k += len) {
      const char32_t cp = decode_at(line, k, len);
      cps += static_cast<char32_t>(g_unichar_tolower(static_cast<gunichar>(cp)));
      offsets.push_back(static_cast<uint32_t>(k));
    }
    offsets.push_back(static_cast<uint32_t>(line.size()));
    for (size_t at = cps.find(needle); at != std::u32string::npos; at = cps.find(needle, at + needle.size())) {
      found.push_back(Match{static_cast<uint32_t>(i), offsets[at], offsets[at + needle.size()] - offsets[at]});
    }
  }
  query_ = std::string(query);
  matches_ = std::move(found);
  return matches_.size();
}

// A query of letters, digits and such marks only cannot reach across a
// key, a value and the marks between them, and where the display text
// writes a key or a value as the body does (a line that needs no
// decoding), it is found in the body itself: one fast pass over the bytes,
// each find placed on its line by walking the lines alongside. The lines
// that need decoding are searched as the display text writes them.
std::optional<size_t> BodyIndex::search_tokens(std::string_view query, const std::string& needle, Cancel cancel) {
  const std::string& body = *body_;
  const size_t n = off_.size(), m = needle.size();
  std::vector<Match> found, decoded;
  // The decoded lines first, in their own list.
  {
    std::string buf;
    size_t d = 0;
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) d = d + (kind_of(i - 1) == kOpen) - (kind_of(i) == kClose);
      if (!escaped(i)) continue;
      const std::string_view line = display_line(i, d, buf);
      const bool line_ascii = std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
      if (line_ascii) {
        for (size_t at = find_ascii_ci(line, needle, 0); at != std::string_view::npos; at = find_ascii_ci(line, needle, at + m)) {
          decoded.push_back(Match{static_cast<uint32_t>(i), static_cast<uint32_t>(at), static_cast<uint32_t>(m)});
        }
        continue;
      }
      std::u32string cps;
      std::vector<uint32_t> offsets;
      for (size_t k = 0, len = 0; k < line.size(); k += len) {
        const char32_t cp = decode_at(line, k, len);
        cps += static_cast<char32_t>(g_unichar_tolower(static_cast<gunichar>(cp)));
        offsets.push_back(static_cast<uint32_t>(k));
      }
      offsets.push_back(static_cast<uint32_t>(line.size()));
      const std::u32string wide(needle.begin(), needle.end());
      for (size_t at = cps.find(wide); at != std::u32string::npos; at = cps.find(wide, at + wide.size())) {
        decoded.push_back(Match{static_cast<uint32_t>(i), offsets[at], offsets[at + wide.size()] - offsets[at]});
      }
    }
  }
  if (cancel.now()) return std::nullopt;
  // Then the body's bytes. `j` is the first line whose value starts after
  // the find, `d` its depth.
  size_t j = 0, d = 0, seen = 0;
  bool stopped = false;
  each_ascii_ci(body, needle, [&](size_t h) {
    if (stopped) return;
    if (++seen % kCancelEvery == 0 && cancel.now()) {
      stopped = true;
      return;
    }
    while (j < n && off_[j] <= h) {
      ++j;
      if (j < n) d = d + (kind_of(j - 1) == kOpen) - (kind_of(j) == kClose);
    }
    // In the value of line j - 1?
    if (j > 0) {
      const size_t v = j - 1;
      if (kind_of(v) == kScalar && !escaped(v)) {
        const std::string_view raw = raw_value(v);
        if (h + m <= off_[v] + raw.size()) {
          const size_t vd = j < n ? d - (kind_of(v) == kOpen) + (kind_of(j) == kClose) : 0;
          const size_t key = has_key(v) ? raw_key(v).size() + 2 : 0;
          found.push_back(Match{static_cast<uint32_t>(v), static_cast<uint32_t>(2 * vd + key + (h - off_[v])),
                                static_cast<uint32_t>(m)});
          return;
        }
      }
    }
    // In the key of line j?
    if (j < n && has_key(j) && !escaped(j)) {
      const std::string_view key = raw_key(j);
      const size_t q = static_cast<size_t>(key.data() - body.data());
      if (h > q && h + m < q + key.size()) {
        found.push_back(Match{static_cast<uint32_t>(j), static_cast<uint32_t>(2 * d + (h - q)), static_cast<uint32_t>(m)});
      }
    }
  });
  if (stopped) return std::nullopt;
  if (!decoded.empty()) {
    std::vector<Match> all(found.size() + decoded.size());
    std::merge(found.begin(), found.end(), decoded.begin(), decoded.end(), all.begin(),
               [](const Match& a, const Match& b) { return a.line != b.line ? a.line < b.line : a.start < b.start; });
    found = std::move(all);
  }
  query_ = std::string(query);
  matches_ = std::move(found);
  return matches_.size();
}

int64_t BodyIndex::match_row(size_t k) {
  if (k >= matches_.size()) return -1;
  const Match& match = matches_[k];
  TextLayout& t = layout_of(Kind::kDisplay);
  const size_t line = match.line, pos = match.start;
  const uint64_t base_row = t.row_of_line(line);
  if (!t.m) return static_cast<int64_t>(base_row);
  std::string buf;
  const std::string_view text = display_is_json(Kind::kDisplay) ? display_line(line, depth_of(line), buf) : raw_line(line);
  if (plain_text_line(text)) return static_cast<int64_t>(base_row + pos / t.cols);
  size_t base = 0, from = 0;
  auto it = t.checkpoints.find(line);
  if (it != t.checkpoints.end() && it->second[0] <= pos) {
    const size_t k2 = floor_index(it->second, it->second.size(), pos);
    base = (k2 + 1) * kCheckpoint;
    from = it->second[k2];
  }
  RowCursor cursor(*t.m);
  std::vector<size_t> breaks;
  cursor.breaks = &breaks;
  cursor.add_text(text, from, std::min(text.size(), pos + 8));
  size_t within = 0;
  while (within < breaks.size() && breaks[within] <= pos) ++within;
  return static_cast<int64_t>(base_row + base + within);
}

// ---- questions from the page ----

namespace {

// A layout width as the page sends it: its metrics, a column count of a
// monospace font, or null (nothing wraps).
std::optional<RowMetrics> read_metrics(const nlohmann::json& w) {
  RowMetrics m;
  if (w.is_null()) return m;
  if (w.is_number()) {
    const double cols = std::max(1.0, std::floor(w.get<double>()));
    return RowMetrics{cols, 1, 2, 2, 1, 8};
  }
  if (!w.is_object()) return std::nullopt;
  for (auto [name, field] : {std::pair{"width", &m.width}, {"narrow", &m.narrow}, {"wide", &m.wide},
                             {"emoji", &m.emoji}, {"other", &m.other}}) {
    auto it = w.find(name);
    if (it == w.end() || !it->is_number()) return std::nullopt;
    *field = it->get<double>();
  }
  auto tab = w.find("tabSize");
  m.tab_size = tab != w.end() && tab->is_number() ? tab->get<int>() : 8;
  if (!m.wraps()) return RowMetrics{};
  return m;
}

std::optional<BodyIndex::Kind> read_kind(const nlohmann::json& k) {
  if (k == "display") return BodyIndex::Kind::kDisplay;
  if (k == "raw") return BodyIndex::Kind::kRaw;
  return std::nullopt;
}

size_t row_arg(const nlohmann::json& v) {
  if (!v.is_number()) return 0;
  const double d = v.get<double>();
  if (!(d > 0)) return 0;
  if (d > 4e9) return static_cast<size_t>(4e9);
  return static_cast<size_t>(d);
}

}  // namespace

Result<std::string> BodyIndex::answer(std::string_view question, Cancel cancel) {
  nlohmann::json q = nlohmann::json::parse(question, nullptr, false);
  if (!q.is_array() || q.empty() || !q[0].is_string()) return err("malformed body question");
  const std::string method = q[0].get<std::string>();
  auto arg = [&](size_t i) -> const nlohmann::json& {
    static const nlohmann::json kNull;
    return i < q.size() ? q[i] : kNull;
  };
  auto number = [](size_t n) { return std::to_string(n); };
  if (method == "open") {
    reset_view();
    return std::string("{\"isJson\":") + (json_ ? "true" : "false") + ",\"rawLength\":" + number(raw_length()) + "}";
  }
  if (method == "treeLayout") {
    auto m = read_metrics(arg(1));
    if (!m) return err("malformed layout width");
    return number(tree_layout(*m));
  }
  if (method == "toggle") {
    if (!arg(1).is_number_integer()) return err("malformed line");
    std::optional<bool> expand;
    if (arg(2).is_boolean()) expand = arg(2).get<bool>();
    return number(toggle(arg(1).get<int64_t>(), expand));
  }
  if (method == "treeSlice") return tree_slice(row_arg(arg(1)), row_arg(arg(2)));
  if (method == "textLayout" || method == "textSlice") {
    auto kind = read_kind(arg(1));
    if (!kind) return err("malformed text kind");
    if (method == "textSlice") return text_slice(*kind, row_arg(arg(2)), row_arg(arg(3)));
    auto m = read_metrics(arg(2));
    if (!m) return err("malformed layout width");
    return number(text_layout(*kind, *m));
  }
  if (method == "search") {
    if (!arg(1).is_string()) return err("malformed query");
    std::optional<size_t> count = search(arg(1).get<std::string>(), cancel);
    if (!count) return err(std::string(kSuperseded));
    return number(*count);
  }
  if (method == "matchRow") {
    if (!arg(1).is_number()) return err("malformed match number");
    const double k = arg(1).get<double>();
    return std::to_string(k < 0 ? -1 : match_row(static_cast<size_t>(k)));
  }
  return err("unknown body question " + method);
}

}  // namespace tavelin::viewer
