// RequestResponse: the answer of `execute_request`, and its JSON form.
//
// A failed transfer is a response too (status 0 and an error text); only a
// request that cannot be formed rejects the command. Pure data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavelin::http {

struct RequestResponse {
  uint16_t status = 0;      // 0 when the transfer failed
  std::string status_text;  // the fixed reason phrase; empty on failure
  // Lower-case names, one value each (a repeated name keeps its last value).
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;    // decoded text; empty on failure
  uint64_t size = 0;   // bytes of `body` in UTF-8
  double duration_ms = 0;
  std::optional<std::string> error;  // set only when the transfer failed
};

// The JSON object with the keys status, statusText, headers, body, size,
// duration and, only when there is one, error, in that order. Texts that
// are not valid UTF-8 are written with U+FFFD in place of each bad
// sequence. Takes the response: the answer is built inside the body's own
// buffer, which for a large body saves a second buffer of the same size.
std::string write_request_response(RequestResponse response);

// The same object without its body, for the window, which reads the body
// through the private scheme: the key `body` is replaced by `bodyHandle`,
// the handle under which the body is held, or null when there is none.
// A body of `binary_type` (non-empty) is announced as binary: the keys
// isBinary (true) and binaryContentType follow bodyHandle.
std::string write_request_head(const RequestResponse& response, const std::optional<std::string>& body_handle,
                               std::string_view binary_type = {});

// Whether a Content-Type value names a binary body (images, audio, video,
// PDF, archives, octet streams, WebAssembly: what the page's own transport
// reads as bytes), ignoring ASCII case.
bool is_binary_content_type(std::string_view content_type);

// The response's Content-Type value when it names a binary body, else empty.
std::string binary_content_type(const RequestResponse& response);

}  // namespace tavelin::http
