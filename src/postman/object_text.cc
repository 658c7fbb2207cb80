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
#include <charconv>
#include <cmath>

#include "base/utf8.h"
#include "postman/json_text.h"

namespace tavelin::postman {
namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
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
    while (i < n) {
      const auto b = static_cast<unsigned char>(in_[i]);
      if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
      ++i;
    }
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
            const int h = hex(in_[at + k]);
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
  std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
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

void ObjectText::write_string(std::string_view text, bool escaped, std::string& out) const {
  out.push_back('"');
  if (!escaped) {
    out.append(text);
  } else {
    for (const char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
          if (c < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            out.append(u, 6);
          } else {
            out.push_back(ch);
          }
      }
    }
  }
  out.push_back('"');
}

void ObjectText::write(std::string& out) { write_value(0, out, 0); }

void ObjectText::write_value(uint32_t index, std::string& out, size_t depth) {
  const Value& v = values_[index];
  switch (v.kind) {
    case kNull: out.append("null"); return;
    case kTrue: out.append("true"); return;
    case kFalse: out.append("false"); return;
    case kNumber: out.append(text_of(v)); return;
    case kString: write_string(text_of(v), v.escaped, out); return;
    case kArray: {
      out.push_back('[');
      uint32_t child = index + 1;
      for (uint32_t k = 0; k < v.count; ++k) {
        if (k) out.push_back(',');
        write_value(child, out, depth + 1);
        const Value& c = values_[child];
        child = c.kind == kArray || c.kind == kObject ? c.end : child + 1;
      }
      out.push_back(']');
      return;
    }
    case kObject: {
      if (depth == 0) {
        write_members(top_, out, depth);
        return;
      }
      std::vector<Member>& members = scratch_[depth];
      sorted_members(index, members);
      write_members(members, out, depth);
      return;
    }
  }
}

void ObjectText::write_members(const std::vector<Member>& members, std::string& out, size_t depth) {
  out.push_back('{');
  bool first = true;
  for (const Member& m : members) {
    if (!first) out.push_back(',');
    first = false;
    const Value& key = values_[m.value - 1];
    write_string(m.key, key.escaped, out);
    out.push_back(':');
    write_value(m.value, out, depth + 1);
  }
  out.push_back('}');
}

}  // namespace tavelin::postman
