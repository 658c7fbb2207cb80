// JSON text output with UTF-8 repair. The validator follows the well-formed
// byte sequences of Unicode's table 3-7: overlong forms, surrogates and
// values above U+10FFFF are invalid, and each maximal invalid prefix becomes
// one U+FFFD, as decoders in browsers do.
#include "base/json_writer.h"

#include "base/utf8.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace tavelin {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";


// True when one of the eight bytes packed in `w` cannot be copied as it
// is: a control character, a quote, a backslash or a non-ASCII byte. Most
// text has long plain runs, which this lets us skip a word at a time.
inline bool needs_care(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  const uint64_t below_space = (w - kOnes * 0x20) & ~w;
  const uint64_t quote = w ^ (kOnes * '"');
  const uint64_t backslash = w ^ (kOnes * '\\');
  const uint64_t is_quote = (quote - kOnes) & ~quote;
  const uint64_t is_backslash = (backslash - kOnes) & ~backslash;
  return ((below_space | is_quote | is_backslash | w) & kHighs) != 0;
}

}  // namespace

size_t json_escape_length(unsigned char c) {
  switch (c) {
    case '"': case '\\': case '\b': case '\f': case '\n': case '\r': case '\t':
      return 2;
    default:
      return c < 0x20 ? 6 : 0;
  }
}

size_t write_json_escape(char* at, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  char simple = 0;
  switch (c) {
    case '"': simple = '"'; break;
    case '\\': simple = '\\'; break;
    case '\b': simple = 'b'; break;
    case '\f': simple = 'f'; break;
    case '\n': simple = 'n'; break;
    case '\r': simple = 'r'; break;
    case '\t': simple = 't'; break;
    default:
      if (c >= 0x20) return 0;
      break;
  }
  at[0] = '\\';
  if (simple) {
    at[1] = simple;
    return 2;
  }
  std::memcpy(at + 1, "u00", 3);
  at[4] = kHex[c >> 4];
  at[5] = kHex[c & 0xF];
  return 6;
}

std::string repair_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t bad;
    const size_t n = utf8::sequence_length(text, i, bad);
    if (n == 0) {
      out.append(kReplacement);
      i += bad;
      continue;
    }
    out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  size_t run = 0;  // start of the current stretch that needs no escaping
  size_t i = 0;
  while (i < text.size()) {
    if (i + 8 <= text.size()) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      if (!needs_care(word)) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      size_t bad;
      const size_t n = utf8::sequence_length(text, i, bad);
      if (n != 0) {
        i += n;
        continue;
      }
      out.append(text.substr(run, i - run));
      out.append(kReplacement);
      i += bad;
      run = i;
      continue;
    }
    out.append(text.substr(run, i - run));
    char escape[6];
    out.append(escape, write_json_escape(escape, c));
    ++i;
    run = i;
  }
  out.append(text.substr(run));
  out.push_back('"');
}

void JsonWriter::separate() {
  if (need_comma_) out_.push_back(',');
  need_comma_ = true;
}

JsonWriter& JsonWriter::begin_object() {
  separate();
  out_.push_back('{');
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  out_.push_back('}');
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  separate();
  out_.push_back('[');
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  out_.push_back(']');
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view k) {
  separate();
  append_json_string(out_, k);
  out_.push_back(':');
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view s) {
  separate();
  append_json_string(out_, s);
  return *this;
}

JsonWriter& JsonWriter::string_or_null(const std::optional<std::string>& s) {
  return s ? string(*s) : null();
}

JsonWriter& JsonWriter::integer(int64_t v) {
  separate();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  return *this;
}

JsonWriter& JsonWriter::unsigned_integer(uint64_t v) {
  separate();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool v) {
  separate();
  out_.append(v ? "true" : "false");
  return *this;
}

JsonWriter& JsonWriter::null() {
  separate();
  out_.append("null");
  return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json) {
  separate();
  out_.append(json);
  return *this;
}

}  // namespace tavelin
