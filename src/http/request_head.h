// The method and header lines of an outbound request, checked before any
// connection is made.
//
// These are the only request faults that reject `execute_request` as a
// whole (with the texts below); everything that goes wrong later is a
// transfer failure inside the response. Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tavelin::http {

// True when `name`, lower-cased in ASCII, is one of the ten connection-level
// headers that the HTTP client sets itself or that must not be forwarded:
// host, connection, keep-alive, transfer-encoding, te, trailer, upgrade,
// content-length, proxy-authenticate, proxy-authorization.
bool should_skip_outbound_header(std::string_view name);

// True when `name` is a valid HTTP field name: 1 to 65535 token characters
// (letters, digits and ! # $ % & ' * + - . ^ _ ` | ~).
bool is_valid_header_name(std::string_view name);

// `method` upper-cased (full Unicode upper-casing, see unicode_upper.h)
// when it is one of GET, POST, PUT, DELETE, HEAD, PATCH
// and OPTIONS; otherwise the error "Unsupported HTTP method: {upper-cased}".
Result<std::string> normalize_method(std::string_view method);

struct HeaderLine {
  std::string name;  // lower case
  std::string value;
};

// The header lines to send, in the given order: the ten connection-level
// headers left out silently, names lower-cased (two names that differ only
// in case give two lines). The first bad entry fails the whole list with
// "Invalid request header name: {name}" (not 1 to 65535 token characters)
// or "Invalid value for request header: {name}" (a control byte other than
// tab in the value).
Result<std::vector<HeaderLine>> outbound_headers(const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace tavelin::http
