// JSON form of RequestResponse, written in its fixed key order.
//
// The body can be tens of megabytes, so it is escaped eight bytes at a time,
// in place. It is valid UTF-8 (decode_body makes it so; anything else is
// repaired first), so only quotes, backslashes and control bytes need
// escaping. Everything else goes
// through the common JSON string writer, which also repairs invalid UTF-8.
#include "http/request_response.h"

#include <bit>
#include <charconv>
#include <cstring>

#include "http/body_decoding.h"
#include "http/large_buffer.h"
#include "base/json_writer.h"
#include "base/utf8.h"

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

// The high bit of each byte of `w` that is below 0x20, a quote or a
// backslash. Only the lowest set bit is exact (a borrow may mark bytes
// above it), which is all the scans below use: they step to the first such
// byte and look again from the next one.
uint64_t escape_mask(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const auto zero_bytes = [&](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const uint64_t below_space = (w - kOnes * 0x20) & ~w & kHigh;
  return below_space | zero_bytes(w ^ (kOnes * '"')) | zero_bytes(w ^ (kOnes * '\\'));
}

// Byte offset in an eight-byte word of the lowest marked byte.
static_assert(std::endian::native == std::endian::little, "word scans read the first byte in the lowest bits");
size_t first_marked(uint64_t mask) { return static_cast<size_t>(std::countr_zero(mask)) / 8; }

bool plain(unsigned char c) { return c >= 0x20 && c != '"' && c != '\\'; }

// Bytes an escaped `c` takes beyond its own one.
size_t escape_extra(unsigned char c) {
  const size_t n = json_escape_length(c);
  return n == 0 ? 0 : n - 1;
}

size_t escaped_growth(std::string_view text) {
  size_t extra = 0;
  size_t i = 0;
  while (i + 8 <= text.size()) {
    uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    const uint64_t mask = escape_mask(w);
    if (mask == 0) {
      i += 8;
      continue;
    }
    i += first_marked(mask);
    extra += escape_extra(static_cast<unsigned char>(text[i]));
    ++i;
  }
  for (; i < text.size(); ++i) extra += escape_extra(static_cast<unsigned char>(text[i]));
  return extra;
}

// Escapes the `n` bytes at base[src] into base[dst], dst <= src. The text
// grows by exactly src - dst bytes, so the write position never passes the
// read position and the two may share one buffer: every byte is read before
// anything is stored over it.
void escape_within(char* base, size_t dst, size_t src, size_t n) {
  const size_t end = src + n;
  size_t i = src;
  while (i + 8 <= end) {
    uint64_t w;
    std::memcpy(&w, base + i, 8);
    const uint64_t mask = escape_mask(w);
    if (mask == 0) {
      std::memcpy(base + dst, &w, 8);
      dst += 8;
      i += 8;
      continue;
    }
    const size_t clean = first_marked(mask);
    // While the gap is a word or more, storing the whole word is safe and
    // cheaper than a short move; the bytes after `clean` are rewritten.
    if (i - dst >= 8) {
      std::memcpy(base + dst, &w, 8);
    } else {
      std::memmove(base + dst, base + i, clean);
    }
    dst += clean;
    i += clean;
    dst += write_json_escape(base + dst, static_cast<unsigned char>(base[i]));
    ++i;
  }
  for (; i < end; ++i) {
    const auto c = static_cast<unsigned char>(base[i]);
    if (plain(c)) {
      base[dst++] = static_cast<char>(c);
    } else {
      dst += write_json_escape(base + dst, c);
    }
  }
}

// `{"status":...,"statusText":...,"headers":{...},`: the keys before the body.
std::string head_keys(const RequestResponse& response) {
  std::string head;
  head.append("{\"status\":");
  append_unsigned(head, response.status);
  head.append(",\"statusText\":");
  append_json_string(head, response.status_text);
  head.append(",\"headers\":{");
  bool first = true;
  for (const auto& [name, value] : response.headers) {
    if (!first) head.push_back(',');
    first = false;
    append_json_string(head, name);
    head.push_back(':');
    append_json_string(head, value);
  }
  head.append("},");
  return head;
}

// `"size":...,"duration":...[,"error":...]}`: the keys after the body.
std::string tail_keys(const RequestResponse& response) {
  std::string tail = "\"size\":";
  append_unsigned(tail, response.size);
  tail.append(",\"duration\":");
  append_float(tail, response.duration_ms);
  if (response.error) {
    tail.append(",\"error\":");
    append_json_string(tail, *response.error);
  }
  tail.push_back('}');
  return tail;
}

}  // namespace

std::string write_request_head(const RequestResponse& response, const std::optional<std::string>& body_handle,
                               std::string_view binary_type) {
  std::string out = head_keys(response);
  out.append("\"bodyHandle\":");
  if (body_handle) {
    append_json_string(out, *body_handle);
  } else {
    out.append("null");
  }
  if (!binary_type.empty()) {
    out.append(",\"isBinary\":true,\"binaryContentType\":");
    append_json_string(out, binary_type);
  }
  out.push_back(',');
  out.append(tail_keys(response));
  return out;
}

bool is_binary_content_type(std::string_view content_type) {
  static constexpr std::string_view kBinary[] = {"image/",           "audio/",          "video/",
                                                 "application/pdf",  "application/zip", "application/gzip",
                                                 "application/octet-stream", "application/x-tar", "application/wasm"};
  std::string lower(content_type);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  for (std::string_view prefix : kBinary) {
    if (lower.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

std::string binary_content_type(const RequestResponse& response) {
  for (const auto& [name, value] : response.headers) {
    if (name == "content-type" && is_binary_content_type(value)) return value;
  }
  return "";
}

std::string write_request_response(RequestResponse response) {
  const std::string head = head_keys(response) + "\"body\":\"";
  const std::string tail = "\"," + tail_keys(response);

  // The answer is built inside the body's own buffer: a body of tens of
  // megabytes is then touched once, not copied into a second buffer.
  std::string out = std::move(response.body);
  if (!utf8::valid(out)) out = repair_utf8(out);
  const size_t n = out.size();
  const size_t extra = escaped_growth(out);
  const size_t total = head.size() + n + extra + tail.size();
  reserve_large(out, total);
  out.resize(total);
  char* base = out.data();
  std::memmove(base + head.size() + extra, base, n);
  escape_within(base, head.size(), head.size() + extra, n);
  std::memcpy(base, head.data(), head.size());
  std::memcpy(base + head.size() + n + extra, tail.data(), tail.size());
  return out;
}

}  // namespace tavelin::http
