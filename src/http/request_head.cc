// Method normalisation and header checks.
#include "http/request_head.h"

#include <array>

#include "base/ascii.h"
#include "http/unicode_upper.h"

namespace tavelin::http {
namespace {

// Compares `name`, folded to ASCII lower case, with `lower`, which must already be lower case. A
// difference in length ends the comparison before any byte is read.
bool equals_ascii_lower(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (ascii_lower(name[i]) != lower[i]) return false;
  }
  return true;
}

// Allows ASCII letters and digits plus fifteen symbols. Space, colon, other controls and every
// byte at 0x80 or above are rejected.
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

// Rejects bytes 0x00 to 0x1F except tab, and rejects 0x7F. Bytes from 0x80 up pass, so UTF-8 text
// in values is accepted.
bool valid_value(std::string_view value) {
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

bool is_valid_header_name(std::string_view name) {
  if (name.empty() || name.size() > 65535) return false;
  for (const char c : name) {
    if (!is_token_char(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Case is ignored, but the length must match exactly, so "hosts" and "host " are not skipped.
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

Result<std::string> normalize_method(std::string_view method) {
  static constexpr std::array<std::string_view, 7> kMethods = {"GET", "POST", "PUT", "DELETE", "HEAD", "PATCH", "OPTIONS"};
  // The upper-cased text is both compared and quoted in the error, so "straße" fails as STRASSE.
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
    // The skip check runs before validation, so a dropped header never fails the list, even when
    // its value is bad.
    if (should_skip_outbound_header(name)) continue;
    if (!is_valid_header_name(name)) return err("Invalid request header name: " + name);
    if (!valid_value(value)) return err("Invalid value for request header: " + name);
    HeaderLine line{name, value};
    // Names are lower-cased so that redirect stripping can match them by exact comparison.
    for (char& c : line.name) c = ascii_lower(c);
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace tavelin::http
