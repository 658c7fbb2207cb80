// JSON form of RequestResponse, written in its fixed key order.
//
// The body can be tens of megabytes, so it is escaped eight bytes at a time
// into an output reserved once; it is valid UTF-8 already (decode_body makes
// it so), and only quotes, backslashes and control bytes need escaping.
// Everything else goes through the common JSON string writer, which also
// repairs invalid UTF-8.
#include "lib/http/request_response.h"

#include <charconv>
#include <cstring>

#include "lib/http/large_buffer.h"
#include "lib/json_writer.h"

namespace tavelin::http {
namespace {

// The shortest text that reads back as `v`, always with a fraction or an
// exponent so that it stays a floating value for readers that care.
void append_float(std::string& out, double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  const std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
  out.append(text);
  if (text.find_first_of(".e") == std::string_view::npos) out.append(".0");
}

void append_unsigned(std::string& out, uint64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// True when one of the eight bytes is below 0x20, a quote or a backslash.
bool needs_escape(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const auto has_zero = [&](uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
  const bool below_space = ((w - kOnes * 0x20) & ~w & kHigh) != 0;
  return below_space || has_zero(w ^ (kOnes * '"')) || has_zero(w ^ (kOnes * '\\'));
}

void append_escaped_byte(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"': out.append("\\\""); return;
    case '\\': out.append("\\\\"); return;
    case '\b': out.append("\\b"); return;
    case '\f': out.append("\\f"); return;
    case '\n': out.append("\\n"); return;
    case '\r': out.append("\\r"); return;
    case '\t': out.append("\\t"); return;
    default:
      if (c >= 0x20) {
        out.push_back(static_cast<char>(c));
        return;
      }
      out.append("\\u00");
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
  }
}

// `text` must be valid UTF-8.
void append_body_string(std::string& out, std::string_view text) {
  out.push_back('"');
  size_t run = 0;  // start of the stretch not yet copied
  size_t i = 0;
  while (i < text.size()) {
    if (i + 8 <= text.size()) {
      uint64_t w;
      std::memcpy(&w, text.data() + i, 8);
      if (!needs_escape(w)) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out.append(text.substr(run, i - run));
    append_escaped_byte(out, c);
    ++i;
    run = i;
  }
  out.append(text.substr(run));
  out.push_back('"');
}

}  // namespace

std::string write_request_response(RequestResponse response) {
  size_t estimate = response.body.size() + response.body.size() / 16 + 256;
  for (const auto& [name, value] : response.headers) estimate += name.size() + value.size() + 8;
  std::string out;
  reserve_large(out, estimate);
  out.append("{\"status\":");
  append_unsigned(out, response.status);
  out.append(",\"statusText\":");
  append_json_string(out, response.status_text);
  out.append(",\"headers\":{");
  bool first = true;
  for (const auto& [name, value] : response.headers) {
    if (!first) out.push_back(',');
    first = false;
    append_json_string(out, name);
    out.push_back(':');
    append_json_string(out, value);
  }
  out.append("},\"body\":");
  append_body_string(out, response.body);
  response.body = std::string();
  out.append(",\"size\":");
  append_unsigned(out, response.size);
  out.append(",\"duration\":");
  append_float(out, response.duration_ms);
  if (response.error) {
    out.append(",\"error\":");
    append_json_string(out, *response.error);
  }
  out.push_back('}');
  return out;
}

}  // namespace tavelin::http
