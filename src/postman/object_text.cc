// The flat reading and the sorted writing of a carved object.
//
// Values are kept in the order they stand, each container followed by its
// contents, so a container's elements are found by stepping over each one's
// own contents (`end`). Strings without escapes are written back as they
// stand: with no quote, backslash or control character in them there is
// nothing to escape. Integers that fit 64 bits stand as the library writes
// them already, "-0" aside; every other number is converted to a double
// and written by the library, which is rare in stored records.
#include "postman/object_text.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/ascii.h"
#include "base/utf8.h"
#include "postman/json_text.h"

namespace tavelin::postman {
namespace {

// Members of an object up to this many are sorted by insertion.
constexpr size_t kInsertionSortMost = 16;

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// The first byte of in[i, n) that ends a plain run of string text (a
// quote, a backslash, a control character or a byte of a wider
// character), or n.
size_t plain_end(const char* in, size_t i, size_t n) {
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    // As signed bytes, those of 0x80 and above are below 0x20 too.
    const __m128i stop = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
    if (mask) return i + static_cast<size_t>(std::countr_zero(mask));
  }
#endif
  for (; i < n; ++i) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
  }
  return i;
}

// The decimal point of strtod is the locale's; JSON's is always ".".
locale_t c_locale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

}  // namespace

void ObjectText::skip_space() {
  while (pos_ < in_.size() && space(in_[pos_])) ++pos_;
}

bool ObjectText::read(std::string_view text) {
  // Places are kept in 32 bits; a candidate is never near that long.
  if (text.size() > UINT32_MAX) return false;
  in_ = text;
  pos_ = 0;
  values_.clear();
  decoded_.clear();
  numbers_.clear();
  top_.clear();
  skip_space();
  if (pos_ >= in_.size() || in_[pos_] != '{') return false;
  if (!value(1)) return false;
  skip_space();
  if (pos_ != in_.size()) return false;
  sorted_members(0, top_);
  return true;
}

bool ObjectText::value(int depth) {
  if (pos_ >= in_.size()) return false;
  const char c = in_[pos_];
  switch (c) {
    case '{':
    case '[': {
      if (depth > kMaxJsonDepth) return false;
      const bool object = c == '{';
      const auto index = static_cast<uint32_t>(values_.size());
      values_.push_back(Value{object ? kObject : kArray, false, 0, 0, 0, 0, false});
      ++pos_;
      skip_space();
      const char close = object ? '}' : ']';
      uint32_t count = 0;
      if (pos_ < in_.size() && in_[pos_] == close) {
        ++pos_;
      } else {
        for (;;) {
          if (object) {
            if (pos_ >= in_.size() || in_[pos_] != '"') return false;
            Value key{kString, false, 0, 0, 0, 0, false};
            if (!string(key)) return false;
            values_.push_back(key);
            skip_space();
            if (pos_ >= in_.size() || in_[pos_] != ':') return false;
            ++pos_;
            skip_space();
          }
          if (!value(depth + 1)) return false;
          ++count;
          skip_space();
          if (pos_ >= in_.size()) return false;
          if (in_[pos_] == ',') {
            ++pos_;
            skip_space();
            continue;
          }
          if (in_[pos_] != close) return false;
          ++pos_;
          break;
        }
      }
      values_[index].count = count;
      values_[index].end = static_cast<uint32_t>(values_.size());
      return true;
    }
    case '"': {
      Value v{kString, false, 0, 0, 0, 0, false};
      if (!string(v)) return false;
      values_.push_back(v);
      return true;
    }
    case 't':
    case 'f':
    case 'n': {
      const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
      if (in_.substr(pos_, word.size()) != word) return false;
      pos_ += word.size();
      values_.push_back(Value{c == 't' ? kTrue : c == 'f' ? kFalse : kNull, false, 0, 0, 0, 0, false});
      return true;
    }
    default: {
      Value v{kNumber, false, 0, 0, 0, 0, false};
      if (!number(v)) return false;
      values_.push_back(v);
      return true;
    }
  }
}

bool ObjectText::string(Value& v) {
  const size_t n = in_.size();
  size_t i = pos_ + 1;
  const size_t start = i;
  // The plain run: most strings end in it.
  for (;;) {
    i = plain_end(in_.data(), i, n);
    if (i >= n) return false;
    const auto b = static_cast<unsigned char>(in_[i]);
    if (b == '"') {
      v.at = static_cast<uint32_t>(start);
      v.size = static_cast<uint32_t>(i - start);
      pos_ = i + 1;
      return true;
    }
    if (b < 0x20) return false;
    if (b == '\\') break;
    size_t bad = 0;
    const size_t len = utf8::sequence_length(in_, i, bad);
    if (len == 0) return false;
    i += len;
  }
  // Escapes: the text is decoded into decoded_.
  v.escaped = true;
  v.at = static_cast<uint32_t>(decoded_.size());
  decoded_.append(in_.data() + start, i - start);
  while (i < n) {
    const auto b = static_cast<unsigned char>(in_[i]);
    if (b == '"') {
      v.size = static_cast<uint32_t>(decoded_.size() - v.at);
      pos_ = i + 1;
      return true;
    }
    if (b < 0x20) return false;
    if (b >= 0x80) {
      size_t bad = 0;
      const size_t len = utf8::sequence_length(in_, i, bad);
      if (len == 0) return false;
      decoded_.append(in_.data() + i, len);
      i += len;
      continue;
    }
    if (b != '\\') {
      decoded_.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    if (i + 1 >= n) return false;
    const char e = in_[i + 1];
    i += 2;
    switch (e) {
      case '"': decoded_.push_back('"'); break;
      case '\\': decoded_.push_back('\\'); break;
      case '/': decoded_.push_back('/'); break;
      case 'b': decoded_.push_back('\b'); break;
      case 'f': decoded_.push_back('\f'); break;
      case 'n': decoded_.push_back('\n'); break;
      case 'r': decoded_.push_back('\r'); break;
      case 't': decoded_.push_back('\t'); break;
      case 'u': {
        const auto four = [&](size_t at, uint32_t& out) {
          if (at + 4 > n) return false;
          out = 0;
          for (size_t k = 0; k < 4; ++k) {
            const int h = hex_value(in_[at + k]);
            if (h < 0) return false;
            out = out << 4 | static_cast<uint32_t>(h);
          }
          return true;
        };
        uint32_t cp;
        if (!four(i, cp)) return false;
        i += 4;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          uint32_t low;
          if (i + 2 > n || in_[i] != '\\' || in_[i + 1] != 'u' || !four(i + 2, low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) return false;
          i += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        utf8::append(decoded_, cp);
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

bool ObjectText::number(Value& v) {
  const size_t n = in_.size();
  const size_t start = pos_;
  size_t i = pos_;
  const bool negative = i < n && in_[i] == '-';
  if (negative) ++i;
  if (i >= n || !digit(in_[i])) return false;
  if (in_[i] == '0') {
    ++i;
  } else {
    while (i < n && digit(in_[i])) ++i;
  }
  bool integer = true;
  if (i < n && in_[i] == '.') {
    integer = false;
    ++i;
    if (i >= n || !digit(in_[i])) return false;
    while (i < n && digit(in_[i])) ++i;
  }
  if (i < n && (in_[i] == 'e' || in_[i] == 'E')) {
    integer = false;
    ++i;
    if (i < n && (in_[i] == '+' || in_[i] == '-')) ++i;
    if (i >= n || !digit(in_[i])) return false;
    while (i < n && digit(in_[i])) ++i;
  }
  pos_ = i;
  const char* first = in_.data() + start;
  const char* last = in_.data() + i;
  v.at = static_cast<uint32_t>(start);
  v.size = static_cast<uint32_t>(i - start);
  if (integer) {
    // Within 64 bits the library keeps an integer and writes it as it
    // stands; "-0" is the integer 0.
    if (negative) {
      int64_t x;
      const auto r = std::from_chars(first, last, x);
      if (r.ec == std::errc() && r.ptr == last) {
        if (x == 0) {
          v.own_number = true;
          v.at = static_cast<uint32_t>(numbers_.size());
          v.size = 1;
          numbers_.push_back('0');
        }
        return true;
      }
    } else {
      uint64_t x;
      const auto r = std::from_chars(first, last, x);
      if (r.ec == std::errc() && r.ptr == last) return true;
    }
  }
  // Anything else is a double, refused when it does not fit one.
  const std::string token(first, last);
  const double d = strtod_l(token.c_str(), nullptr, c_locale());
  if (!std::isfinite(d)) return false;
  const std::string written = Json(d).dump();
  v.own_number = true;
  v.at = static_cast<uint32_t>(numbers_.size());
  v.size = static_cast<uint32_t>(written.size());
  numbers_.append(written);
  return true;
}

std::string_view ObjectText::text_of(const Value& v) const {
  if (v.kind == kString && v.escaped) return std::string_view(decoded_).substr(v.at, v.size);
  if (v.kind == kNumber && v.own_number) return std::string_view(numbers_).substr(v.at, v.size);
  return in_.substr(v.at, v.size);
}

void ObjectText::sorted_members(uint32_t index, std::vector<Member>& members) const {
  members.clear();
  uint32_t child = index + 1;
  for (uint32_t k = 0; k < values_[index].count; ++k) {
    const uint32_t val = child + 1;
    members.push_back(Member{text_of(values_[child]), val});
    const Value& v = values_[val];
    child = v.kind == kArray || v.kind == kObject ? v.end : val + 1;
  }
  bool sorted = true;
  for (size_t k = 1; k < members.size() && sorted; ++k) sorted = members[k - 1].key < members[k].key;
  if (sorted) return;
  if (members.size() <= kInsertionSortMost) {
    // Objects have a handful of members: sorted in place, without the
    // buffer a stable sort takes from the heap on every call.
    for (size_t k = 1; k < members.size(); ++k) {
      const Member m = members[k];
      size_t j = k;
      for (; j > 0 && m.key < members[j - 1].key; --j) members[j] = members[j - 1];
      members[j] = m;
    }
  } else {
    std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
  }
  // Of a key given more than once the last value stays.
  size_t kept = 0;
  for (size_t k = 0; k < members.size(); ++k) {
    if (k + 1 < members.size() && members[k + 1].key == members[k].key) continue;
    members[kept++] = members[k];
  }
  members.resize(kept);
}

bool ObjectText::has(std::string_view key) const {
  const auto it = std::lower_bound(top_.begin(), top_.end(), key, [](const Member& m, std::string_view k) { return m.key < k; });
  return it != top_.end() && it->key == key;
}

bool ObjectText::has_array(std::string_view key) const {
  const auto it = std::lower_bound(top_.begin(), top_.end(), key, [](const Member& m, std::string_view k) { return m.key < k; });
  return it != top_.end() && it->key == key && values_[it->value].kind == kArray;
}

char* ObjectText::write_string(std::string_view text, bool escaped, char* out) {
  *out++ = '"';
  if (!escaped) {
    std::memcpy(out, text.data(), text.size());
    out += text.size();
  } else {
    for (const char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      const auto two = [&out](char e) {
        out[0] = '\\';
        out[1] = e;
        out += 2;
      };
      switch (c) {
        case '"': two('"'); break;
        case '\\': two('\\'); break;
        case '\b': two('b'); break;
        case '\f': two('f'); break;
        case '\n': two('n'); break;
        case '\r': two('r'); break;
        case '\t': two('t'); break;
        default:
          if (c < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            std::memcpy(out, u, 6);
            out += 6;
          } else {
            *out++ = ch;
          }
      }
    }
  }
  *out++ = '"';
  return out;
}

void ObjectText::write(std::string& out) {
  // The longest the text can be: each byte of the candidate once (strings
  // without escapes, numbers as written, literals, punctuation), each
  // character of a string with escapes six bytes at most, and the numbers
  // written in another form.
  const size_t most = in_.size() + 6 * decoded_.size() + numbers_.size();
  if (written_.size() < most) written_.resize(std::max(most, 2 * written_.size()));
  const char* end = write_value(0, written_.data(), 0);
  out.append(written_.data(), static_cast<size_t>(end - written_.data()));
}

char* ObjectText::write_value(uint32_t index, char* out, size_t depth) {
  const Value& v = values_[index];
  const auto put = [&out](std::string_view t) {
    std::memcpy(out, t.data(), t.size());
    return out + t.size();
  };
  switch (v.kind) {
    case kNull: return put("null");
    case kTrue: return put("true");
    case kFalse: return put("false");
    case kNumber: return put(text_of(v));
    case kString: return write_string(text_of(v), v.escaped, out);
    case kArray: {
      *out++ = '[';
      uint32_t child = index + 1;
      for (uint32_t k = 0; k < v.count; ++k) {
        if (k) *out++ = ',';
        out = write_value(child, out, depth + 1);
        const Value& c = values_[child];
        child = c.kind == kArray || c.kind == kObject ? c.end : child + 1;
      }
      *out++ = ']';
      return out;
    }
    case kObject: {
      if (depth == 0) return write_members(top_, out, depth);
      std::vector<Member>& members = scratch_[depth];
      sorted_members(index, members);
      return write_members(members, out, depth);
    }
  }
  return out;
}

char* ObjectText::write_members(const std::vector<Member>& members, char* out, size_t depth) {
  *out++ = '{';
  bool first = true;
  for (const Member& m : members) {
    if (!first) *out++ = ',';
    first = false;
    const Value& key = values_[m.value - 1];
    out = write_string(m.key, key.escaped, out);
    *out++ = ':';
    out = write_value(m.value, out, depth + 1);
  }
  *out++ = '}';
  return out;
}

}  // namespace tavelin::postman
