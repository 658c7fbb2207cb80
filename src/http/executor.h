// execute_request: sends one HTTP request that the interface has composed
// and answers it as a RequestResponse.
//
// Every call builds its own libcurl handle: no connection reuse and no
// cookies between calls. Redirects (at most kMaxRedirects) are followed
// here, hop by hop, so that only http and https are ever contacted, the
// method and body change as browsers change them, credentials never follow
// a change of origin, and only the final response's headers are reported.
//
// Threading: blocks until the exchange ends, or forever when the server
// never answers and no timeout was given; call it from a thread no other
// work waits on (the router runs each task on a thread of its own, kept
// from an earlier task or new). Calls share nothing and may run at once in
// any number.
#pragma once

#include <string>
#include <string_view>

#include "http/request_config.h"
#include "http/request_response.h"
#include "base/result.h"

namespace tavelin::http {

// The answer, or the texts that reject the command:
// "Failed to build HTTP client: {why}", "Unsupported HTTP method: {METHOD}",
// "Invalid request header name: {name}", "Invalid value for request
// header: {name}". Failures of the transfer come back inside the answer
// with status 0 and an `error` of "Request timed out after {timeout}ms",
// "Connection error: {why}" or "Request error: {why}"; a connection that
// closes inside the response head is one of them. A body that fails after
// the response head (cut off, corrupt, or a compressed stream that never
// reaches its end) keeps the status and headers, with an empty body and
// "Request error: {why}". A body in a coding that is not undone here comes
// as its bytes, decoded to text like any other.
//
// A timeout, when given, bounds the whole exchange (every hop and the
// body); a timeout of 0 leaves no time at all, so the send times out at
// once.
Result<RequestResponse> execute_request(const RequestConfig& config);

// What a test's send may do differently from the program's own.
struct TransferOptions {
  // A CA bundle trusted in place of the system's (a test server's own
  // certificate); empty: the system's.
  std::string ca_file;
};
Result<RequestResponse> execute_request(const RequestConfig& config, const TransferOptions& options);

}  // namespace tavelin::http
