// One HTTP/1.1 exchange whose answer is read here instead of by libcurl.
//
// libcurl refuses a whole response when one line of its head holds a NUL
// byte ("Nul byte in header") before any callback sees that line, and no
// option relaxes the check, so one such header would make every answer of
// a server unreadable. For such an answer the request is made again this
// way: libcurl opens the connection in connect-only mode (proxy tunnel,
// TLS and its peer checks exactly as for any send), the request head is
// written here, and the answer's head lines and body bytes go to the same
// two callbacks a libcurl transfer feeds, which leave out the value that
// is not visible ASCII by the rule they apply to every header.
//
// One request per connection, HTTP/1.1 only (ALPN offers nothing else);
// a body is framed by chunked transfer coding, Content-Length or the
// connection's close. Blocks until the exchange ends or the deadline
// passes; without a deadline it waits as long as the server does. Shares
// nothing; call from any thread.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "http/request_head.h"

namespace tavelin::http {

struct DirectRequest {
  std::string url;     // absolute http or https URL, as parse_url gives it
  std::string method;  // sent as written
  const std::vector<HeaderLine>* headers = nullptr;
  const std::string* body = nullptr;  // nullptr: no body
  bool length_without_body = false;   // "Content-Length: 0" with no body (POST, PUT, PATCH)
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

// The callbacks of a libcurl transfer (CURLOPT_HEADERFUNCTION and
// CURLOPT_WRITEFUNCTION): `header` gets each head line with its line end,
// the status lines of interim answers and the blank line that ends each
// head included; `body` the body bytes as they arrive, without transfer
// coding. A callback that answers less than it was given ends the exchange.
struct DirectSinks {
  curl_write_callback header = nullptr;
  curl_write_callback body = nullptr;
  void* user = nullptr;
};

// Runs the exchange. `configure` sets the options every handle of the send
// carries (the error buffer among them, which then holds the reason of a
// failure) and answers the first option libcurl refused. The answer is a
// libcurl code read as for curl_easy_perform: CURLE_OK when the answer
// ended (a close inside the head included, which the head callback can
// tell), CURLE_OPERATION_TIMEDOUT past the deadline, CURLE_WRITE_ERROR when
// a callback stopped it, CURLE_OUT_OF_MEMORY for a head beyond 1 MiB,
// CURLE_PARTIAL_FILE for a body cut short, CURLE_RECV_ERROR for a broken
// chunk, or what connecting, sending or receiving failed with.
CURLcode exchange_directly(const DirectRequest& request, const DirectSinks& sinks,
                           const std::function<CURLcode(CURL*)>& configure, char* error_buffer);

}  // namespace tavelin::http
