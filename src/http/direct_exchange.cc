// The exchange of direct_exchange.h: the request head written out, the
// answer's head split into lines and its body unframed here, on a
// connection that libcurl opened and secures.
#include "http/direct_exchange.h"

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>

#include "base/ascii.h"
#include "http/curl_easy.h"

namespace tavelin::http {
namespace {

using Clock = std::chrono::steady_clock;

// As libcurl's own bound on a response head, give or take.
constexpr size_t kMaxHead = 1u << 20;
// Each receive reads at most this many bytes into a stack buffer before appending them to the
// exchange's buffer.
constexpr size_t kReadPiece = 64 * 1024;
// A chunk-size line is a few hex digits and perhaps an extension.
constexpr size_t kMaxChunkLine = 4096;

// Lets a parsed URL handle from curl_url() be owned by a unique_ptr, in the way curl::Easy owns
// its easy handle.
struct UrlCloser {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Copies one part of the parsed URL into a std::string and frees libcurl's copy; an absent part or
// a failed lookup gives an empty string.
std::string url_part(CURLU* u, CURLUPart which, unsigned flags) {
  char* value = nullptr;
  if (curl_url_get(u, which, &value, flags) != CURLUE_OK || !value) return {};
  std::string out(value);
  curl_free(value);
  return out;
}

// Standard base64 with '=' padding, used for the Basic credentials: for example "a" (0x61) gives n
// = 0x610000, indices 24 and 16, so "YQ==".
std::string base64(std::string_view in) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Whole groups of three bytes go through this loop; one or two leftover bytes are encoded below
  // with one or two '=' signs.
  for (; i + 2 < in.size(); i += 3) {
    const uint32_t n = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (i < in.size()) {
    const bool two = i + 1 < in.size();
    const uint32_t n = (static_cast<unsigned char>(in[i]) << 16) | (two ? static_cast<unsigned char>(in[i + 1]) << 8 : 0);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += two ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Compares names exactly, so it matches only when the request's header names are stored lower
// case, as every caller's lookup name is.
bool has_header(const std::vector<HeaderLine>& headers, std::string_view lower_name) {
  for (const HeaderLine& h : headers) {
    if (h.name == lower_name) return true;
  }
  return false;
}

// The request head as libcurl would write it for the same handle: Host,
// the URL's credentials as Basic authentication, Accept and the offered
// content codings unless the request names its own, the request's lines,
// the body's length.
std::string request_head(const DirectRequest& r, CURLU* u) {
  const std::vector<HeaderLine>& headers = *r.headers;
  std::string target = url_part(u, CURLUPART_PATH, 0);
  // A request line needs a target, so an empty path becomes "/", and the query is appended after
  // "?".
  if (target.empty()) target = "/";
  const std::string query = url_part(u, CURLUPART_QUERY, 0);
  if (!query.empty()) target += "?" + query;
  std::string host = url_part(u, CURLUPART_HOST, 0);
  const std::string scheme = url_part(u, CURLUPART_SCHEME, 0);
  const std::string port = url_part(u, CURLUPART_PORT, 0);
  const bool default_port = port.empty() || (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
  if (!default_port) host += ":" + port;

  std::string head = r.method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
  // The URL's user and password are percent-decoded before being encoded, and are sent only if the
  // request has no Authorization line of its own.
  const std::string user = url_part(u, CURLUPART_USER, CURLU_URLDECODE);
  if (!user.empty() && !has_header(headers, "authorization")) {
    head += "Authorization: Basic " + base64(user + ":" + url_part(u, CURLUPART_PASSWORD, CURLU_URLDECODE)) + "\r\n";
  }
  if (!has_header(headers, "accept")) head += "Accept: */*\r\n";
  if (!has_header(headers, "accept-encoding")) head += "Accept-Encoding: gzip, deflate, br\r\n";
  for (const HeaderLine& h : headers) head += h.name + ": " + h.value + "\r\n";
  // Content-Length is the body's size, or 0 when length_without_body asks for the header with no
  // body.
  if (r.body || r.length_without_body) head += "Content-Length: " + std::to_string(r.body ? r.body->size() : 0) + "\r\n";
  head += "\r\n";
  return head;
}

// Writes the text into libcurl's error buffer, cut to CURL_ERROR_SIZE - 1 characters and always
// terminated by snprintf.
void say(char* error_buffer, const std::string& text) {
  std::snprintf(error_buffer, CURL_ERROR_SIZE, "%s", text.c_str());
}

// Sending and receiving on the connection, each wait bounded by the
// deadline.
class Connection {
 public:
  // Borrows the easy handle and its socket; with no deadline, waits have no bound.
  Connection(CURL* easy, curl_socket_t socket, std::optional<Clock::time_point> deadline)
      : easy_(easy), socket_(socket), deadline_(deadline) {}

  // curl_easy_send may take only part of the data, so the rest is sent in a loop; CURLE_AGAIN
  // waits until the socket is writable, and that wait enforces the deadline.
  CURLcode send_all(std::string_view data) {
    while (!data.empty()) {
      size_t sent = 0;
      const CURLcode rc = curl_easy_send(easy_, data.data(), data.size(), &sent);
      if (rc == CURLE_AGAIN) {
        if (const CURLcode waited = wait(POLLOUT); waited != CURLE_OK) return waited;
        continue;
      }
      if (rc != CURLE_OK) return rc;
      data.remove_prefix(sent);
    }
    return CURLE_OK;
  }

  // Appends what arrives next to `buffer`; `closed` is set at the end of
  // the stream.
  CURLcode receive(std::string& buffer, bool& closed) {
    // Returns after the first successful read, however short; a read of zero bytes with CURLE_OK
    // is the peer closing the stream.
    for (;;) {
      if (past_deadline()) return CURLE_OPERATION_TIMEDOUT;
      char piece[kReadPiece];
      size_t got = 0;
      const CURLcode rc = curl_easy_recv(easy_, piece, sizeof piece, &got);
      if (rc == CURLE_AGAIN) {
        if (const CURLcode waited = wait(POLLIN); waited != CURLE_OK) return waited;
        continue;
      }
      if (rc != CURLE_OK) return rc;
      if (got == 0) {
        closed = true;
        return CURLE_OK;
      }
      buffer.append(piece, got);
      return CURLE_OK;
    }
  }

 private:
  bool past_deadline() const { return deadline_ && Clock::now() >= *deadline_; }

  CURLcode wait(short events) {
    for (;;) {
      int timeout = -1;
      if (deadline_) {
        // Rounding up keeps 0.3 ms left from counting as 0 and failing early; the count is clamped
        // because poll takes an int.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now()).count();
        if (left <= 0) return CURLE_OPERATION_TIMEDOUT;
        timeout = left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
      }
      pollfd p{socket_, events, 0};
      const int n = poll(&p, 1, timeout);
      if (n > 0) return CURLE_OK;
      // When poll times out, the next pass recomputes the time left, finds it at or below zero and
      // reports CURLE_OPERATION_TIMEDOUT.
      if (n == 0) continue;  // the deadline is checked above
      // A signal interrupting poll is retried; any other poll failure becomes a receive or send
      // error according to the direction waited for.
      if (errno != EINTR) return events == POLLIN ? CURLE_RECV_ERROR : CURLE_SEND_ERROR;
    }
  }

  CURL* const easy_;
  const curl_socket_t socket_;
  const std::optional<Clock::time_point> deadline_;
};

// What read_head learns about the body: the status code, whether the last transfer coding is
// chunked, and the first readable Content-Length.
struct Framing {
  long status = 0;
  bool chunked = false;
  std::optional<uint64_t> length;
};

// Strips every trailing CR and LF, so lines ending in LF alone are accepted as well as CRLF.
std::string_view without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// Case-insensitive only on the left side: `lower` must already be lower case.
bool lower_equals(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != lower[i]) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A line without a colon is skipped; the value loses its surrounding spaces and tabs.
void note_field(std::string_view line, Framing& f) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = trim(line.substr(colon + 1));
  if (lower_equals(name, "transfer-encoding")) {
    // Chunked is the last coding whenever it is there at all.
    const size_t comma = value.rfind(',');
    // Only the last comma-separated coding is checked: "gzip, chunked" is chunked, "chunked, gzip"
    // is not, and a later Transfer-Encoding line replaces an earlier answer.
    f.chunked = lower_equals(trim(comma == std::string_view::npos ? value : value.substr(comma + 1)), "chunked");
  } else if (lower_equals(name, "content-length") && !f.length) {
    uint64_t n = 0;
    if (value.empty()) return;
    for (const char c : value) {
      if (c < '0' || c > '9' || n > UINT64_MAX / 10) return;
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    f.length = n;
  }
}

// Reads one response from the connection: the head line by line, then the body by the framing the
// head chose, all through buffer_, with at_ marking how far it has been consumed.
class Exchange {
 public:
  Exchange(Connection& connection, const DirectSinks& sinks, char* error_buffer)
      : conn_(connection), sinks_(sinks), error_(error_buffer) {}

  CURLcode run(const std::string& method) {
    Framing f;
    bool ended = false;
    if (const CURLcode rc = read_head(f, ended); rc != CURLE_OK || !ended) return rc;
    // Bodyless answers end after the head: HEAD, 204, 304, and a 1xx that ends the head (only 101
    // does, since other 1xx heads are skipped).
    const bool no_body = method == "HEAD" || f.status == 204 || f.status == 304 || (f.status >= 100 && f.status < 200);
    if (no_body) return CURLE_OK;
    // Chunked framing wins over Content-Length; with neither, the body runs until the server
    // closes.
    if (f.chunked) return read_chunked();
    if (f.length) return read_length(*f.length);
    return read_to_close();
  }

 private:
  // Needs more bytes in buffer_: false with `rc` set when none can come.
  bool more(CURLcode& rc, bool& closed) {
    closed = false;
    rc = conn_.receive(buffer_, closed);
    return rc == CURLE_OK && !closed;
  }

  // The sinks follow libcurl's write callback shape (pointer, size 1, count, user) and must return
  // the full count, or the transfer stops with CURLE_WRITE_ERROR.
  bool to_body(std::string_view bytes) {
    if (bytes.empty()) return true;
    return sinks_.body(const_cast<char*>(bytes.data()), 1, bytes.size(), sinks_.user) == bytes.size();
  }

  // Passes each head line, line end included, to the header sink, and stops once the head grows
  // past kMaxHead bytes.
  CURLcode read_head(Framing& f, bool& ended) {
    size_t head_bytes = 0;
    bool first = true;
    for (;;) {
      const size_t nl = buffer_.find('\n', at_);
      if (nl == std::string::npos) {
        if (head_bytes + (buffer_.size() - at_) > kMaxHead) return CURLE_OUT_OF_MEMORY;
        CURLcode rc = CURLE_OK;
        bool closed = false;
        if (!more(rc, closed)) return rc;  // a close inside the head is CURLE_OK, not ended
        continue;
      }
      std::string_view line(buffer_.data() + at_, nl + 1 - at_);
      head_bytes += line.size();
      if (head_bytes > kMaxHead) return CURLE_OUT_OF_MEMORY;
      const std::string_view bare = without_line_end(line);
      // Only the very first line is checked against "HTTP/1.", so a reply in any other protocol is
      // refused before its first line reaches the sink.
      if (first && !bare.starts_with("HTTP/1.")) {
        say(error_, "the answer read again is not HTTP/1.x");
        return CURLE_WEIRD_SERVER_REPLY;
      }
      first = false;
      if (sinks_.header(const_cast<char*>(line.data()), 1, line.size(), sinks_.user) != line.size()) {
        return CURLE_WRITE_ERROR;
      }
      at_ = nl + 1;
      // Each status line resets the framing, so fields of an interim head do not carry over; up to
      // three digits after the first space are read, for example "HTTP/1.1 404 Not Found" gives
      // 404.
      if (bare.starts_with("HTTP/")) {
        f = Framing{};
        const size_t space = bare.find(' ');
        for (size_t i = space == std::string_view::npos ? bare.size() : space + 1; i < bare.size() && i < space + 4;
             ++i) {
          if (bare[i] < '0' || bare[i] > '9') break;
          f.status = f.status * 10 + (bare[i] - '0');
        }
        continue;
      }
      if (bare.empty()) {
        // A blank line after 100 or 103 keeps reading for the final head; a blank line after any
        // other status ends the head.
        if (f.status >= 100 && f.status < 200 && f.status != 101) continue;  // interim; the real head follows
        // The consumed head is erased so the body readers start at offset 0 of buffer_.
        buffer_.erase(0, at_);
        at_ = 0;
        ended = true;
        return CURLE_OK;
      }
      note_field(bare, f);
    }
  }

  // Hands body bytes to the sink until `length` are delivered; bytes beyond the length in the same
  // read go with the cleared buffer.
  CURLcode read_length(uint64_t length) {
    uint64_t left = length;
    for (;;) {
      const size_t take = static_cast<size_t>(std::min<uint64_t>(left, buffer_.size()));
      if (!to_body(std::string_view(buffer_.data(), take))) return CURLE_WRITE_ERROR;
      left -= take;
      buffer_.clear();
      if (left == 0) return CURLE_OK;
      CURLcode rc = CURLE_OK;
      bool closed = false;
      if (!more(rc, closed)) {
        if (rc != CURLE_OK) return rc;
        say(error_, "transfer closed with " + std::to_string(left) + " bytes remaining to read");
        return CURLE_PARTIAL_FILE;
      }
    }
  }

  // Everything received is body; a close ends it with CURLE_OK, and a receive error is returned as
  // it came.
  CURLcode read_to_close() {
    for (;;) {
      if (!to_body(buffer_)) return CURLE_WRITE_ERROR;
      buffer_.clear();
      CURLcode rc = CURLE_OK;
      bool closed = false;
      if (!more(rc, closed)) return rc;
    }
  }

  // kSize reads a hex size line, kData delivers `left` bytes, kDataEnd expects the empty line
  // after them, and kTrailer skips trailer lines until an empty one ends the body.
  CURLcode read_chunked() {
    enum class State { kSize, kData, kDataEnd, kTrailer } state = State::kSize;
    uint64_t left = 0;
    for (;;) {
      bool need_more = false;
      if (state == State::kData) {
        const size_t take = static_cast<size_t>(std::min<uint64_t>(left, buffer_.size() - at_));
        if (!to_body(std::string_view(buffer_.data() + at_, take))) return CURLE_WRITE_ERROR;
        at_ += take;
        left -= take;
        if (left == 0) {
          state = State::kDataEnd;
        } else {
          need_more = true;
        }
      } else {
        const size_t nl = buffer_.find('\n', at_);
        if (nl == std::string::npos) {
          // A line with no newline within kMaxChunkLine bytes is refused instead of buffering
          // without bound.
          if (buffer_.size() - at_ > kMaxChunkLine) {
            say(error_, "chunk line too long");
            return CURLE_RECV_ERROR;
          }
          need_more = true;
        } else {
          const std::string_view line = without_line_end(std::string_view(buffer_.data() + at_, nl - at_));
          at_ = nl + 1;
          if (state == State::kDataEnd) {
            if (!line.empty()) {
              say(error_, "a chunk is longer than its size says");
              return CURLE_RECV_ERROR;
            }
            state = State::kSize;
          } else if (state == State::kTrailer) {
            if (line.empty()) return CURLE_OK;
          } else {
            const std::string_view digits = trim(line.substr(0, line.find(';')));
            uint64_t size = 0;
            // Extensions after ';' are dropped, and at most 15 hex digits are accepted so the size
            // stays below 2^60: "1a;x=1" gives 26.
            bool ok = !digits.empty() && digits.size() <= 15;
            for (const char c : digits) {
              const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                           : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
              if (v < 0) ok = false;
              size = size * 16 + static_cast<uint64_t>(v < 0 ? 0 : v);
            }
            if (!ok) {
              say(error_, "invalid chunk size");
              return CURLE_RECV_ERROR;
            }
            left = size;
            // A zero size is the last chunk, followed only by trailers.
            state = size == 0 ? State::kTrailer : State::kData;
          }
        }
      }
      // Before waiting for more input, the consumed bytes are erased so the buffer holds only
      // unread data.
      if (!need_more) continue;
      buffer_.erase(0, at_);
      at_ = 0;
      CURLcode rc = CURLE_OK;
      bool closed = false;
      if (!more(rc, closed)) {
        if (rc != CURLE_OK) return rc;
        say(error_, "transfer closed with outstanding read data remaining");
        return CURLE_PARTIAL_FILE;
      }
    }
  }

  Connection& conn_;
  const DirectSinks& sinks_;
  char* const error_;
  std::string buffer_;
  size_t at_ = 0;
};

}  // namespace

// Parses the URL, builds the head, lets libcurl connect only, takes the connected socket and then
// sends the head and body and reads the answer here.
CURLcode exchange_directly(const DirectRequest& request, const DirectSinks& sinks,
                           const std::function<CURLcode(CURL*)>& configure, char* error_buffer) {
  std::unique_ptr<CURLU, UrlCloser> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, request.url.c_str(), 0) != CURLUE_OK) {
    say(error_buffer, "the URL cannot be read again");
    return CURLE_URL_MALFORMAT;
  }
  const std::string head = request_head(request, u.get());

  curl::Easy easy(curl_easy_init());
  if (!easy) return CURLE_OUT_OF_MEMORY;
  CURL* c = easy.get();
  // `configure` runs first, so the options set below replace any value it gave the same options.
  CURLcode rc = configure(c);
  if (rc != CURLE_OK) return rc;
  curl::OptionSetter set(c);
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_CONNECT_ONLY, 1L);
  // ALPN then offers HTTP/1.1 alone, the only form written here; a proxy
  // is passed through a tunnel, so the request goes as to the server.
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_HTTPPROXYTUNNEL, 1L);
  // The remaining time becomes CURLOPT_TIMEOUT_MS so the connect is bounded too; a deadline
  // already past returns before any connection is made.
  if (request.deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*request.deadline - Clock::now()).count();
    if (left <= 0) return CURLE_OPERATION_TIMEDOUT;
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(left));
  }
  if (set.result() != CURLE_OK) return set.result();
  // With CURLOPT_CONNECT_ONLY, perform connects, including TLS and any proxy tunnel, and transfers
  // nothing.
  rc = curl_easy_perform(c);
  if (rc != CURLE_OK) return rc;
  curl_socket_t socket = CURL_SOCKET_BAD;
  rc = curl_easy_getinfo(c, CURLINFO_ACTIVESOCKET, &socket);
  if (rc != CURLE_OK) return rc;
  if (socket == CURL_SOCKET_BAD) return CURLE_COULDNT_CONNECT;

  Connection connection(c, socket, request.deadline);
  rc = connection.send_all(head);
  // The body follows only once the whole head has been sent.
  if (rc == CURLE_OK && request.body) rc = connection.send_all(*request.body);
  if (rc != CURLE_OK) return rc;
  Exchange exchange(connection, sinks, error_buffer);
  return exchange.run(request.method);
}

}  // namespace tavelin::http
