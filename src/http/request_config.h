// RequestConfig: the one argument of `execute_request`, and its reader.
//
// The interface has already composed the request (variables substituted,
// authentication and default headers merged, body encoded); this record
// carries it across the command surface unchanged. Pure data, no threading
// concerns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/args.h"
#include "base/result.h"

namespace tavelin::http {

struct RequestConfig {
  std::string method;  // any letter case; checked by the executor
  std::string url;     // absolute, already encoded
  // One value per name, in the order the decoded JSON object yields them
  // (ascending byte order of the names).
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;        // sent byte for byte when given
  std::optional<uint64_t> timeout_ms;     // total time allowed, when given
  // Keep a binary body (see is_binary_content_type) as its bytes instead of
  // decoding it as text. Set by the window's own send, never read from a
  // command's arguments.
  bool keep_binary = false;
};

// Reads `v` by the common argument rules ("struct RequestConfig"; array
// form "struct RequestConfig with 5 elements": method, url, headers, body,
// timeout, all five present). Keys other than the five are ignored. The
// error is the decoding detail text.
Result<RequestConfig> read_request_config(const args::Json& v);

}  // namespace tavelin::http
