// The transfer loop of execute_request on libcurl's easy interface.
//
// libcurl's defaults differ from what a send must do in several places,
// each handled here: it would follow redirects itself (merging the headers
// of every hop and keeping a custom method across a 303), add a form
// Content-Type to a body and "Expect: 100-continue" to a large one, drop a
// header given with an empty value, treat a timeout of 0 as no limit, and
// stop connecting after five minutes. Its content decoding is off: it would
// undo codings the send never offered (zstd) and inflate a body whole
// inside one callback, beyond any size limit and unseen by the deadline,
// so the body is decoded here as it arrives (ContentDecoder). And it refuses
// a whole response whose head holds a NUL byte; such an answer is read
// again by exchange_directly.
#include "http/executor.h"

#include "http/request_response.h"

#include <curl/curl.h>

#include <chrono>
#include <climits>
#include <memory>
#include <optional>
#include <unordered_map>

#include "base/ascii.h"
#include "http/body_decoding.h"
#include "http/content_decoding.h"
#include "http/direct_exchange.h"
#include "http/curl_easy.h"
#include "http/large_buffer.h"
#include "http/reason_phrases.h"
#include "http/redirects.h"
#include "http/request_head.h"
#include "http/url.h"

namespace tavelin::http {
namespace {

using Clock = std::chrono::steady_clock;

// The most of a decoded body that is kept; past it the transfer stops.
constexpr size_t kMaxBody = 256u << 20;
constexpr uint64_t kMaxReserve = kMaxBody;
constexpr const char* kBodyTooLarge = "Request error: response body larger than 256 MiB";
constexpr long kReceiveBuffer = 256 * 1024;

using curl::describe;
using curl::Easy;
using curl::HeaderList;

double elapsed_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool visible_ascii(std::string_view value) {
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 || c > 0x7E) && c != '\t') return false;
  }
  return true;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// What one hop's callbacks collect. Only the head block that is not an
// interim (1xx) response counts; trailers after the body are ignored.
struct Hop {
  long status = 0;
  bool head_done = false;
  bool discard_body = false;  // a redirect that will be followed
  bool head_only = false;     // a HEAD sent with a body: stop after the head
  bool stopped = false;       // the transfer was ended on purpose there
  bool out_of_memory = false;
  bool too_large = false;        // the body passed kMaxBody
  bool past_deadline = false;    // the time limit ran out after the head
  std::string broken_body;       // why the body could not be decoded
  std::optional<Clock::time_point> deadline;
  std::unique_ptr<ContentDecoder> decoder;
  BodyBuffer body{kMaxBody};
  std::vector<std::pair<std::string, std::string>> headers;
  std::unordered_map<std::string, size_t> header_index;
  std::string content_type;  // first value, as received
  std::string content_encoding;
  std::string content_length;
  std::string location;

  bool out_of_time() {
    if (deadline && Clock::now() >= *deadline) past_deadline = true;
    return past_deadline;
  }

  void start_block(std::string_view status_line) {
    headers.clear();
    header_index.clear();
    content_type.clear();
    content_encoding.clear();
    content_length.clear();
    location.clear();
    status = 0;
    // "HTTP/1.1 200 OK", "HTTP/2 200"
    const size_t space = status_line.find(' ');
    if (space == std::string_view::npos) return;
    for (size_t i = space + 1; i < status_line.size() && i < space + 4; ++i) {
      const char c = status_line[i];
      if (c < '0' || c > '9') break;
      status = status * 10 + (c - '0');
    }
  }

  void end_block() {
    if (status >= 100 && status < 200 && status != 101) return;  // interim; the real head follows
    head_done = true;
    if (is_followed_redirect(status) && !location.empty()) {
      discard_body = true;
      return;
    }
    decoder = ContentDecoder::for_header(content_encoding);
    if (!decoder->identity() || content_length.empty()) return;
    uint64_t length = 0;
    for (const char c : content_length) {
      if (c < '0' || c > '9' || length > kMaxReserve) return;
      length = length * 10 + static_cast<uint64_t>(c - '0');
    }
    // Room beyond the body lets its JSON answer be written in the same
    // buffer (see write_request_response); untouched room costs nothing.
    if (length <= kMaxReserve) body.expect(static_cast<size_t>(length));
  }

  void add_field(std::string_view line) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    // A line whose name is not a token is not a header field at all.
    if (!is_valid_header_name(line.substr(0, colon))) return;
    std::string name(line.substr(0, colon));
    for (char& c : name) c = ascii_lower(c);
    const std::string_view value = trim_ows(line.substr(colon + 1));
    if (name == "content-type" && content_type.empty()) content_type = value;
    if (name == "content-encoding" && content_encoding.empty()) content_encoding = value;
    if (name == "content-length" && content_length.empty()) content_length = value;
    if (name == "location" && location.empty()) location = value;
    if (!visible_ascii(value)) return;
    auto [it, inserted] = header_index.try_emplace(name, headers.size());
    if (inserted) {
      headers.emplace_back(std::move(name), std::string(value));
    } else {
      headers[it->second].second = value;
    }
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  const size_t total = size * count;
  auto* hop = static_cast<Hop*>(user);
  if (hop->out_of_time()) return 0;
  try {
    if (hop->head_done) return total;
    std::string_view line(data, total);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      hop->start_block(line);
    } else if (line.empty()) {
      hop->end_block();
      if (hop->head_done && hop->head_only) {
        hop->stopped = true;
        return 0;
      }
    } else if (line.front() != ' ' && line.front() != '\t') {  // folded lines are dropped
      hop->add_field(line);
    }
  } catch (...) {
    hop->out_of_memory = true;
    return 0;
  }
  return total;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  const size_t total = size * count;
  auto* hop = static_cast<Hop*>(user);
  if (hop->discard_body) return total;
  if (hop->out_of_time()) return 0;
  if (!hop->decoder) return 0;
  try {
    // Checked per decoded piece: one small read can inflate to gigabytes.
    const auto keep = [hop](std::string_view piece) {
      if (hop->out_of_time()) return false;
      if (!hop->body.append(piece)) {
        hop->too_large = true;
        return false;
      }
      return true;
    };
    const auto outcome = hop->decoder->feed(std::string_view(data, total), keep);
    if (outcome == ContentDecoder::Outcome::kBroken) {
      hop->broken_body = hop->decoder->error();
      return 0;
    }
    if (outcome == ContentDecoder::Outcome::kStopped) return 0;
  } catch (...) {
    hop->out_of_memory = true;
    return 0;
  }
  return total;
}

Error build_error(CURLcode code) {
  return err(std::string("Failed to build HTTP client: ") + curl_easy_strerror(code));
}

// What every handle of one send carries, the one that reads an answer
// again (exchange_directly) included.
CURLcode common_options(CURL* c, char* error_buffer, const TransferOptions& options) {
  curl::OptionSetter set(c);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_ERRORBUFFER, error_buffer);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  // No connect limit of its own: only the total timeout, when given, bounds
  // connecting (libcurl would otherwise give up after 300 s).
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
  if (!options.ca_file.empty()) set(CURLOPT_CAINFO, options.ca_file.c_str());
  return set.result();
}

// A handle with everything that stays the same for all hops of one send.
Result<Easy> build_client(Hop& hop, char* error_buffer, const TransferOptions& options) {
  const CURLcode init = curl::global_init();
  if (init != CURLE_OK) return build_error(init);
  Easy easy(curl_easy_init());
  if (!easy) return err("Failed to build HTTP client: the HTTP library could not create a transfer handle");
  if (const CURLcode rc = common_options(easy.get(), error_buffer, options); rc != CURLE_OK) return build_error(rc);
  curl::OptionSetter set(easy.get());
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_ACCEPT_ENCODING, "gzip, deflate, br");
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_BUFFERSIZE, kReceiveBuffer);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&hop));
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&hop));
  if (set.result() != CURLE_OK) return build_error(set.result());
  return easy;
}

bool has_header(const std::vector<HeaderLine>& headers, std::string_view lower_name) {
  for (const HeaderLine& h : headers) {
    if (h.name == lower_name) return true;
  }
  return false;
}

Result<HeaderList> header_list(const std::vector<HeaderLine>& headers) {
  curl_slist* list = nullptr;
  const auto append = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (!grown) return false;
    list = grown;
    return true;
  };
  bool ok = true;
  for (const HeaderLine& h : headers) {
    // "name;" is libcurl's form for a header sent with an empty value;
    // "name:" would remove the header instead.
    ok = ok && append(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  // "Name:" suppresses a header libcurl would add on its own: the form
  // Content-Type of a POST body and the 100-continue wait of a large one.
  if (!has_header(headers, "content-type")) ok = ok && append("Content-Type:");
  if (!has_header(headers, "expect")) ok = ok && append("Expect:");
  HeaderList owned(list);
  if (!ok) return err("Request error: out of memory");
  return owned;
}

CURLcode set_method(CURL* c, const std::string& method, const std::string* body) {
  // HTTPGET resets whatever an earlier hop set (body, HEAD mode).
  CURLcode rc = curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  // libcurl's HEAD mode sends no body, so a HEAD that carries one goes out
  // as a custom method and the transfer stops at the end of the head
  // instead (see Hop::head_only).
  if (rc == CURLE_OK && method == "HEAD" && !body) rc = curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  const bool wants_length = method == "POST" || method == "PUT" || method == "PATCH";
  if (rc == CURLE_OK && (body || wants_length)) {
    // POST, PUT and PATCH without a body still say Content-Length: 0.
    static const char kEmpty[] = "";
    const char* data = body ? body->data() : kEmpty;
    const curl_off_t size = body ? static_cast<curl_off_t>(body->size()) : 0;
    rc = curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, size);
    if (rc == CURLE_OK) rc = curl_easy_setopt(c, CURLOPT_POSTFIELDS, data);
  }
  if (rc == CURLE_OK) rc = curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  return rc;
}

bool is_connect_failure(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_PROXY:
      return true;
    default:
      return false;
  }
}

RequestResponse failed(Clock::time_point start, std::string error) {
  RequestResponse r;
  r.duration_ms = elapsed_ms(start);
  r.error = std::move(error);
  return r;
}

// libcurl's refusal of a head line holding a NUL byte, made before any
// callback saw the line.
bool refused_for_nul(CURLcode rc, const Hop& hop, const char* error_buffer) {
  return rc == CURLE_WEIRD_SERVER_REPLY && !hop.head_done && std::string_view(error_buffer) == "Nul byte in header";
}

// Reading such an answer again means sending the request again, which only
// the methods whose repetition changes nothing may have done for them.
bool may_repeat(const std::string& method) { return method != "POST" && method != "PATCH"; }

std::string timed_out(const RequestConfig& config) {
  return "Request timed out after " + std::to_string(config.timeout_ms.value_or(0)) + "ms";
}

}  // namespace

Result<RequestResponse> execute_request(const RequestConfig& config) { return execute_request(config, {}); }

Result<RequestResponse> execute_request(const RequestConfig& config, const TransferOptions& options) {
  const Clock::time_point start = Clock::now();
  Hop hop;
  char error_buffer[CURL_ERROR_SIZE] = {0};
  TRY_ASSIGN(Easy easy, build_client(hop, error_buffer, options));
  CURL* c = easy.get();
  TRY_ASSIGN(std::string method, normalize_method(config.method));
  TRY_ASSIGN(std::vector<HeaderLine> headers, outbound_headers(config.headers));

  auto url = parse_url(config.url);
  if (!url.ok()) return failed(start, "Request error: " + url.error());
  Url current = std::move(url).value();
  bool send_body = config.body.has_value();

  for (int redirects = 0;; ++redirects) {
    if (config.timeout_ms) {
      const double spent = elapsed_ms(start);
      const double left = static_cast<double>(*config.timeout_ms) - spent;
      if (left <= 0) return failed(start, timed_out(config));
      const double capped = std::min(left, static_cast<double>(LONG_MAX / 2));
      // Whole milliseconds, rounded up so that a fraction is not lost as 0
      // (which libcurl would read as no limit).
      curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(capped + 0.999)));
    }
    auto list = header_list(headers);
    if (!list.ok()) return failed(start, list.error());
    CURLcode rc = curl_easy_setopt(c, CURLOPT_HTTPHEADER, list->get());
    if (rc == CURLE_OK) rc = curl_easy_setopt(c, CURLOPT_URL, current.text.c_str());
    if (rc == CURLE_OK) rc = set_method(c, method, send_body ? &*config.body : nullptr);
    if (rc != CURLE_OK) return failed(start, "Request error: " + std::string(curl_easy_strerror(rc)));

    const auto fresh_hop = [&] {
      hop = Hop{};
      if (config.timeout_ms) hop.deadline = start + std::chrono::milliseconds(*config.timeout_ms);
      hop.head_only = method == "HEAD" && send_body;
      error_buffer[0] = '\0';
    };
    fresh_hop();
    rc = curl_easy_perform(c);
    if (refused_for_nul(rc, hop, error_buffer)) {
      if (!may_repeat(method)) {
        return failed(start, "Request error: Nul byte in header (a " + method +
                                 " is not sent a second time to read past it)");
      }
      fresh_hop();
      DirectRequest again;
      again.url = current.text;
      again.method = method;
      again.headers = &headers;
      again.body = send_body ? &*config.body : nullptr;
      again.length_without_body = method == "POST" || method == "PUT" || method == "PATCH";
      again.deadline = hop.deadline;
      const DirectSinks sinks{&on_header, &on_body, &hop};
      rc = exchange_directly(
          again, sinks, [&](CURL* direct) { return common_options(direct, error_buffer, options); }, error_buffer);
    }
    if (hop.stopped) rc = CURLE_OK;
    if (hop.out_of_memory) {
      rc = CURLE_OUT_OF_MEMORY;
      error_buffer[0] = '\0';
    }

    if (rc != CURLE_OK && !hop.head_done) {
      if (rc == CURLE_OPERATION_TIMEDOUT || hop.past_deadline) return failed(start, timed_out(config));
      if (is_connect_failure(rc)) return failed(start, "Connection error: " + describe(rc, error_buffer));
      // libcurl's own size limit for one header line or a whole head reads
      // as running out of memory.
      if (rc == CURLE_OUT_OF_MEMORY && !hop.out_of_memory) {
        return failed(start, "Request error: response header too large");
      }
      return failed(start, "Request error: " + describe(rc, error_buffer));
    }

    if (rc == CURLE_OK && hop.discard_body) {
      if (redirects + 1 > kMaxRedirects) {
        return failed(start, "Request error: too many redirects (more than " + std::to_string(kMaxRedirects) + ")");
      }
      auto next = resolve_url(current, hop.location);
      if (!next.ok()) return failed(start, "Request error: " + next.error());
      const NextHop change = method_after_redirect(hop.status, method);
      strip_for_redirect(headers, current, *next, !change.keep_body);
      method = change.method;
      send_body = send_body && change.keep_body;
      current = std::move(next).value();
      continue;
    }

    // libcurl ends a response whose connection closed inside the head as
    // if the head were whole; without its blank line there is no response.
    if (rc == CURLE_OK && !hop.head_done) {
      return failed(start, "Request error: the connection closed before the response head ended");
    }
    // A compressed body must reach the end of its stream: a cut that falls
    // on a frame boundary would otherwise pass for the whole body.
    if (rc == CURLE_OK && hop.decoder && hop.decoder->finish() == ContentDecoder::Outcome::kBroken) {
      hop.broken_body = hop.decoder->error();
      rc = CURLE_WRITE_ERROR;
    }

    RequestResponse response;
    response.status = static_cast<uint16_t>(hop.status);
    response.status_text = std::string(reason_phrase(response.status));
    response.headers = std::move(hop.headers);
    if (rc != CURLE_OK) {
      // The head arrived but the body did not: keep what is known and say
      // why, never an empty success.
      response.duration_ms = elapsed_ms(start);
      if (hop.past_deadline || rc == CURLE_OPERATION_TIMEDOUT) {
        response.error = timed_out(config);
      } else if (hop.too_large) {
        response.error = kBodyTooLarge;
      } else if (!hop.broken_body.empty()) {
        response.error = "Request error: " + hop.broken_body;
      } else {
        response.error = "Request error: " + describe(rc, error_buffer);
      }
      return response;
    }
    response.body = config.keep_binary && is_binary_content_type(hop.content_type)
                        ? hop.body.take()
                        : decode_body(hop.body.take(), hop.content_type);
    if (hop.out_of_time()) {
      response.body.clear();
      response.duration_ms = elapsed_ms(start);
      response.error = timed_out(config);
      return response;
    }
    response.size = response.body.size();
    response.duration_ms = elapsed_ms(start);
    return response;
  }
}

}  // namespace tavelin::http
