// Method normalisation and header checks. Upper-casing goes through ICU's
// root-locale case mapping, which applies the full (multi-character)
// mappings and no language-specific rule: a Turkish locale must not turn
// "options" into a method with a dotted capital I.
#include "lib/http/request_head.h"

#include <unicode/ucasemap.h>

#include <array>
#include <memory>

namespace tavelin::http {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ascii_lower(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (ascii_lower(name[i]) != lower[i]) return false;
  }
  return true;
}

bool is_token_char(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

bool valid_name(std::string_view name) {
  if (name.empty() || name.size() > 65535) return false;
  for (const char c : name) {
    if (!is_token_char(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool valid_value(std::string_view value) {
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

struct CaseMapCloser {
  void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

}  // namespace

bool should_skip_outbound_header(std::string_view name) {
  static constexpr std::array<std::string_view, 10> kSkipped = {
      "host", "connection", "keep-alive", "transfer-encoding", "te",
      "trailer", "upgrade", "content-length", "proxy-authenticate", "proxy-authorization",
  };
  for (const std::string_view skipped : kSkipped) {
    if (equals_ascii_lower(name, skipped)) return true;
  }
  return false;
}

std::string to_upper_full(std::string_view utf8) {
  // Beyond ICU's 32-bit lengths no text can be a method anyway.
  if (utf8.size() > 0x10000000) return std::string(utf8);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
  if (U_FAILURE(status)) return std::string(utf8);
  const auto length = static_cast<int32_t>(utf8.size());
  // One code point upper-cases to at most three, so three times the bytes
  // is nearly always enough; the call reports the size when it is not.
  std::string out(utf8.size() * 3 + 4, '\0');
  int32_t written = ucasemap_utf8ToUpper(map.get(), out.data(), static_cast<int32_t>(out.size()), utf8.data(), length,
                                         &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.assign(static_cast<size_t>(written), '\0');
    written = ucasemap_utf8ToUpper(map.get(), out.data(), written, utf8.data(), length, &status);
  }
  if (U_FAILURE(status)) return std::string(utf8);
  out.resize(static_cast<size_t>(written));
  return out;
}

Result<std::string> normalize_method(std::string_view method) {
  static constexpr std::array<std::string_view, 7> kMethods = {"GET", "POST", "PUT", "DELETE", "HEAD", "PATCH", "OPTIONS"};
  std::string upper = to_upper_full(method);
  for (const std::string_view known : kMethods) {
    if (upper == known) return upper;
  }
  return err("Unsupported HTTP method: " + upper);
}

Result<std::vector<HeaderLine>> outbound_headers(const std::vector<std::pair<std::string, std::string>>& headers) {
  std::vector<HeaderLine> lines;
  lines.reserve(headers.size());
  for (const auto& [name, value] : headers) {
    if (should_skip_outbound_header(name)) continue;
    if (!valid_name(name)) return err("Invalid request header name: " + name);
    if (!valid_value(value)) return err("Invalid value for request header: " + name);
    HeaderLine line{name, value};
    for (char& c : line.name) c = ascii_lower(c);
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace tavelin::http
