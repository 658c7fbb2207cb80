// execute_request against real servers on the loopback interface: httpbin
// for redirects, content encodings, status codes and echoes, and a raw
// server of our own for what httpbin cannot do (byte-exact echoes, a body
// that never ends, a reset mid-body, charset-labelled and very large
// bodies, odd header lines).
#include "http/executor.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "http/compressed_bodies.h"
#include "base/temp_dir.h"
#include "http/curl_easy.h"
#include "http/loopback_servers.h"

namespace tavelin::http {
namespace {

using testing::LoopbackServer;
using Headers = std::vector<std::pair<std::string, std::string>>;
using nlohmann::json;

// Holds one server that is started at most once per test process, or the reason its start failed.
// `tried` makes a failed start stick: later tests do not retry it, and each of them fails with the
// same stored error instead.
struct Slot {
  std::unique_ptr<LoopbackServer> server;
  std::string error;
  bool tried = false;
};

// Servers live for the whole test process and are started on first need.
LoopbackServer* started(Slot& slot, const std::string& python, const char* script) {
  // The start is attempted only on the first call for a slot. Every later call returns the same
  // pointer, or null again, with the error kept in the slot.
  if (!slot.tried) {
    slot.tried = true;
    auto r = LoopbackServer::start(python, TAVELIN_SOURCE_DIR, script);
    if (r.ok()) {
      slot.server = std::move(r).value();
    } else {
      slot.error = r.error();
    }
  }
  // Null when the start failed. The slot keeps ownership, so the pointer stays valid until the
  // process exits.
  return slot.server.get();
}

// Function-local statics are created on first use and live until exit, so one raw server and one
// httpbin serve every test in the process.
Slot& own_slot() {
  static Slot slot;
  return slot;
}
Slot& httpbin_slot() {
  static Slot slot;
  return slot;
}

// Base fixture that hands each test pointers to the shared servers. The raw server is always
// wanted; subclasses override needs_httpbin to start httpbin as well.
class LoopbackTest : public ::testing::Test {
 protected:
  virtual bool needs_httpbin() const { return false; }

  void SetUp() override {
    const auto python = testing::find_python();
    // GTEST_SKIP in SetUp marks the test skipped rather than failed, and its body does not run.
    if (!python) GTEST_SKIP() << "python3 is missing: the loopback server tests cannot run";
    own_ = started(own_slot(), *python, "loopback_server.py");
    // A fatal failure in SetUp keeps the test body from running, so own_ is never null inside a
    // body.
    ASSERT_NE(own_, nullptr) << own_slot().error;
    // httpbin is started only for HttpbinTest. Those tests still use own_, for example as a
    // redirect target on another origin.
    if (!needs_httpbin()) return;
    httpbin_ = started(httpbin_slot(), *python, "httpbin_server.py");
    ASSERT_NE(httpbin_, nullptr) << httpbin_slot().error;
  }

  LoopbackServer* own_ = nullptr;
  LoopbackServer* httpbin_ = nullptr;
};

class OwnServerTest : public LoopbackTest {};
class HttpbinTest : public LoopbackTest {
 protected:
  bool needs_httpbin() const override { return true; }
};

// Fields go in RequestConfig's declaration order: method, url, headers, body, timeout in
// milliseconds. An absent body and an absent timeout stay nullopt rather than empty or zero.
RequestConfig config(std::string method, std::string url, Headers headers = {},
                     std::optional<std::string> body = std::nullopt,
                     std::optional<uint64_t> timeout = std::nullopt) {
  return RequestConfig{std::move(method), std::move(url), std::move(headers), std::move(body), timeout};
}

// One-line summary for failure messages. The body is given only by its size, because some bodies
// are megabytes long.
std::string describe(const RequestConfig& c) {
  std::string out = c.method + " " + c.url;
  for (const auto& [n, v] : c.headers) out += " [" + n + ": " + v + "]";
  if (c.body) out += " body(" + std::to_string(c.body->size()) + ")";
  if (c.timeout_ms) out += " timeout " + std::to_string(*c.timeout_ms);
  return out;
}

// For cases that expect an answer, including transfer failures, which come back inside it. A
// rejection is recorded as a non-fatal failure and replaced by a default RequestResponse, so a
// loop goes on and reports its remaining cases too.
RequestResponse send(const RequestConfig& c) {
  auto r = execute_request(c);
  if (!r.ok()) {
    ADD_FAILURE() << "rejected: " << r.error() << " for " << describe(c);
    return RequestResponse{};
  }
  return std::move(r).value();
}

// Returns the first entry whose name matches exactly. The tests pass lower-case names, so they
// expect reported names in lower case. "<absent>" tells a missing header apart from one with an
// empty value.
std::string header(const RequestResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return "<absent>";
}

// Two lower-case digits per byte, high nibble first. For example, "hb" becomes "6862". The cast to
// unsigned char keeps bytes of 0x80 and above from indexing with a negative value.
std::string to_hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xF]);
  }
  return out;
}

// Reads whole pairs only, so an odd trailing digit is dropped. std::stoi throws on a pair that is
// not hex.
std::string from_hex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// What the raw server received: header lines as sent, and the body.
struct Echo {
  // The method as the raw server saw it, so the wire spelling can be compared with what the caller
  // passed.
  std::string method;
  // Names keep the case in which they went out, and values are the exact bytes, in order,
  // duplicates included.
  Headers lines;
  std::string body;

  // Every value of a name, in wire order, matched case-sensitively. A test can therefore tell
  // {"1", "2"} from a single merged value.
  std::vector<std::string> values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : lines) {
      if (n == name) out.push_back(v);
    }
    return out;
  }
  // The argument must already be lower case: only the stored names are folded. It answers whether
  // a name went out at all, whatever its spelling.
  bool has_name_ignoring_case(std::string_view lower) const {
    for (const auto& [n, v] : lines) {
      std::string l = n;
      for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (l == lower) return true;
    }
    return false;
  }
};

// The raw server answers /echo with JSON holding method, headers as [name, hex value] pairs, and
// body_hex. Hex keeps bytes that are not UTF-8 intact through JSON. Parsing without exceptions
// yields a discarded value on bad input; that is recorded as a failure and an empty Echo comes
// back.
Echo echo_of(const RequestResponse& r) {
  Echo e;
  const json j = json::parse(r.body, nullptr, false);
  if (j.is_discarded()) {
    ADD_FAILURE() << "not an echo: " << r.body.substr(0, 200) << " error " << r.error.value_or("");
    return e;
  }
  e.method = j.at("method").get<std::string>();
  for (const auto& line : j.at("headers")) {
    e.lines.emplace_back(line.at(0).get<std::string>(), from_hex(line.at(1).get<std::string>()));
  }
  e.body = from_hex(j.at("body_hex").get<std::string>());
  return e;
}

// A loopback port with nothing listening on it.
int closed_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// ---- What goes out --------------------------------------------------------

TEST_F(OwnServerTest, MethodsGoOutUpperCased) {
  // Each method spelling paired with what must go out. The ligature case expects full Unicode
  // upper-casing, in which one character becomes two letters and the method becomes POST.
  struct Case {
    const char* method;
    const char* sent;
  } cases[] = {
      {"get", "GET"}, {"Get", "GET"}, {"GET", "GET"}, {"post", "POST"}, {"put", "PUT"}, {"delete", "DELETE"},
      {"patch", "PATCH"}, {"options", "OPTIONS"}, {"po\uFB06", "POST"}, {"head", "HEAD"},
  };
  // The method is read from a response header rather than the echoed body, so the check also works
  // for HEAD, whose answer carries no body.
  for (const auto& c : cases) {
    const RequestResponse r = send(config(c.method, own_->url("/echo")));
    EXPECT_EQ(r.status, 200) << c.method;
    EXPECT_EQ(header(r, "x-echo-method"), c.sent) << c.method;
  }
}

TEST_F(OwnServerTest, HeaderLinesAsSent) {
  // Caller headers that describe framing or the connection, or that name another host, must not
  // reach the wire. Repeated names, non-ASCII bytes and empty values must go out unchanged.
  const RequestResponse r = send(config("GET", own_->url("/echo"),
                                        {{"Connection", "keep-alive"},
                                         {"Host", "evil.test"},
                                         {"Content-Length", "999"},
                                         {"Transfer-Encoding", "chunked"},
                                         {"Proxy-Authorization", "Basic eA=="},
                                         {"X-A", "1"},
                                         {"x-a", "2"},
                                         {"X-Accent", "caf\xC3\xA9"},
                                         {"X-Empty", ""},
                                         {"Accept", "text/plain"}}));
  ASSERT_EQ(r.status, 200) << r.error.value_or("");
  const Echo e = echo_of(r);
  // Both X-A lines arrive, in order and unmerged, because the two spellings differ only in case.
  EXPECT_EQ(e.values("x-a"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(e.values("x-accent"), (std::vector<std::string>{"caf\xC3\xA9"}));
  EXPECT_EQ(e.values("x-empty"), (std::vector<std::string>{""}));
  EXPECT_EQ(e.values("accept"), (std::vector<std::string>{"text/plain"}));
  // Host comes from the URL's authority, not from the caller's value.
  EXPECT_EQ(e.values("Host"), (std::vector<std::string>{"127.0.0.1:" + std::to_string(own_->port())}));
  EXPECT_FALSE(e.has_name_ignoring_case("content-length"));
  EXPECT_FALSE(e.has_name_ignoring_case("transfer-encoding"));
  EXPECT_FALSE(e.has_name_ignoring_case("proxy-authorization"));
  EXPECT_FALSE(e.has_name_ignoring_case("connection"));
}

TEST_F(OwnServerTest, BodiesGoOutByteForByteWithNothingAdded) {
  // 2 << 20 is 2 MiB. The later check on Expect shows that no 100-continue handshake was asked for
  // even at this size.
  const std::string large(2 << 20, 'b');  // large enough for a 100-continue wait
  struct Case {
    const char* method;
    std::optional<std::string> body;
    Headers headers;
    const char* content_type;  // nullptr: none may be sent
  } cases[] = {
      {"GET", std::string("q=1"), {}, nullptr},
      {"POST", std::string("{\"a\":\"h\xC3\xA9llo \xE2\x82\xAC\"}"), {}, nullptr},
      {"POST", large, {}, nullptr},
      {"PUT", std::string("x"), {{"Content-Type", "application/json"}}, "application/json"},
      {"PATCH", std::string(""), {}, nullptr},
      {"DELETE", std::string("gone"), {}, nullptr},
      {"OPTIONS", std::string("o"), {}, nullptr},
      {"POST", std::nullopt, {}, nullptr},
  };
  for (const auto& c : cases) {
    const RequestConfig cfg = config(c.method, own_->url("/echo"), c.headers, c.body);
    const RequestResponse r = send(cfg);
    ASSERT_EQ(r.status, 200) << describe(cfg) << " " << r.error.value_or("");
    const Echo e = echo_of(r);
    EXPECT_EQ(e.method, c.method) << describe(cfg);
    EXPECT_EQ(e.body, c.body.value_or("")) << describe(cfg);
    // Content-Length always equals the body's size. An empty PATCH body and a POST with no body at
    // all both send "0".
    EXPECT_EQ(e.values("Content-Length"), (std::vector<std::string>{std::to_string(c.body.value_or("").size())}))
        << describe(cfg);
    EXPECT_FALSE(e.has_name_ignoring_case("expect")) << describe(cfg);
    // Content-Type goes out only when the caller supplied it; nothing is added for a body on its
    // own.
    if (c.content_type) {
      EXPECT_EQ(e.values("content-type"), (std::vector<std::string>{c.content_type})) << describe(cfg);
    } else {
      EXPECT_FALSE(e.has_name_ignoring_case("content-type")) << describe(cfg);
    }
  }
}

// Without a body, GET, HEAD and DELETE send no Content-Length. HEAD skips echo_of because its
// answer has no body to parse, so only the echo header is checked for it.
TEST_F(OwnServerTest, HeadAndGetWithoutBodyCarryNoLength) {
  for (const char* method : {"GET", "HEAD", "DELETE"}) {
    const RequestResponse r = send(config(method, own_->url("/echo")));
    ASSERT_EQ(r.status, 200) << method;
    if (std::string_view(method) != "HEAD") {
      EXPECT_FALSE(echo_of(r).has_name_ignoring_case("content-length")) << method;
    }
    EXPECT_EQ(header(r, "x-echo-body-hex"), "") << method;
  }
}

// A body given with HEAD still goes out: its hex is echoed in a header. The answer's body is not
// read, and no error comes from its absence.
TEST_F(OwnServerTest, HeadSendsItsBodyAndReadsNone) {
  const RequestResponse r = send(config("HEAD", own_->url("/echo"), {}, std::string("hb")));
  EXPECT_EQ(r.status, 200) << r.error.value_or("");
  EXPECT_EQ(header(r, "x-echo-method"), "HEAD");
  EXPECT_EQ(header(r, "x-echo-body-hex"), to_hex("hb"));
  EXPECT_EQ(r.body, "");
  EXPECT_FALSE(r.error.has_value());
}

// ---- Rejections ---------------------------------------------------------------

TEST_F(OwnServerTest, MalformedRequestsAreRejected) {
  // Rejections return no answer, only the text. The method is upper-cased before it is checked, so
  // "connect" is reported as CONNECT and " get" keeps its leading space, which leaves two spaces
  // after the colon.
  const std::string url = own_->url("/echo");
  struct Case {
    RequestConfig config;
    std::string want;
  } cases[] = {
      {config("TRACE", url), "Unsupported HTTP method: TRACE"},
      {config("connect", url), "Unsupported HTTP method: CONNECT"},
      {config(" get", url), "Unsupported HTTP method:  GET"},
      {config("GET", url, {{"bad name", "v"}}), "Invalid request header name: bad name"},
      {config("GET", url, {{"", "v"}}), "Invalid request header name: "},
      {config("GET", url, {{"X-Line", "a\nb"}}), "Invalid value for request header: X-Line"},
      // The method is checked before the headers, and both before the URL.
      {config("TRACE", "not a url", {{"bad name", "v"}}), "Unsupported HTTP method: TRACE"},
      {config("GET", "not a url", {{"X-Line", "\n"}}), "Invalid value for request header: X-Line"},
  };
  for (const auto& c : cases) {
    auto r = execute_request(c.config);
    ASSERT_FALSE(r.ok()) << describe(c.config);
    EXPECT_EQ(r.error(), c.want) << describe(c.config);
  }
}

// ---- Transfer failures -------------------------------------------------------

TEST_F(OwnServerTest, TransferFailuresAreResults) {
  // Every failure here still comes back as an answer: status 0, empty fields, and an error. A URL
  // with no scheme, a non-http scheme, or a redirect to one is a "Request error". A timeout of 0
  // times out at once.
  const std::string closed = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  struct Case {
    RequestConfig config;
    std::string error_prefix;
    bool exact;
  } cases[] = {
      {config("GET", closed), "Connection error: ", false},
      {config("GET", "not a url"), "Request error: ", false},
      {config("GET", "localhost:3000/users"), "Request error: ", false},
      {config("GET", "ftp://127.0.0.1/file"), "Request error: ", false},
      {config("GET", own_->url("/redirect?to=ftp://127.0.0.1/file")), "Request error: ", false},
      {config("GET", own_->url("/redirect?to=file:///etc/hostname&status=307")), "Request error: ", false},
      {config("GET", own_->url("/hang"), {}, std::nullopt, 1500), "Request timed out after 1500ms", true},
      {config("GET", own_->url("/hang"), {}, std::nullopt, 0), "Request timed out after 0ms", true},
  };
  for (const auto& c : cases) {
    const RequestResponse r = send(c.config);
    const std::string error = r.error.value_or("<none>");
    // Timeout texts are compared whole because they are built from the configured value. Other
    // texts carry a reason from the transfer, so only their prefix is fixed.
    if (c.exact) {
      EXPECT_EQ(error, c.error_prefix) << describe(c.config);
    } else {
      EXPECT_TRUE(error.starts_with(c.error_prefix)) << error << " for " << describe(c.config);
    }
    EXPECT_EQ(r.status, 0) << describe(c.config);
    EXPECT_EQ(r.status_text, "") << describe(c.config);
    EXPECT_TRUE(r.headers.empty()) << describe(c.config);
    EXPECT_EQ(r.body, "") << describe(c.config);
    EXPECT_EQ(r.size, 0u) << describe(c.config);
    // Even a failure that happens at once reports a positive duration.
    EXPECT_GT(r.duration_ms, 0) << describe(c.config);
  }
}

TEST_F(OwnServerTest, HeadsCutShortAreTransferFailures) {
  // Each head ends before its blank line, including one that breaks off after a complete 103
  // interim answer and one cut inside the status code.
  const char* cuts[] = {
      "HTTP/1.1 200 OK\r\nContent-Len",
      "HTTP/1.1 200 OK\r\n",
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n",
      "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r",
      "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\nHTTP/1.1 200 OK\r\nX-A: 1",
      "HTTP/1.1 2",
  };
  for (const char* head : cuts) {
    // The raw server answers with exactly these bytes and then closes.
    const RequestResponse r = send(config("GET", own_->url("/raw?hex=" + to_hex(head))));
    EXPECT_EQ(r.status, 0) << head;
    EXPECT_EQ(r.status_text, "") << head;
    EXPECT_TRUE(r.headers.empty()) << head;
    EXPECT_EQ(r.body, "") << head;
    EXPECT_TRUE(r.error.value_or("<none>").starts_with("Request error: ")) << r.error.value_or("<none>") << " for "
                                                                           << head;
  }
}

// Both fail after a complete head. The status, the phrase and content-type survive, while the
// partial body and its size are dropped.
TEST_F(OwnServerTest, BodyFailuresKeepStatusAndHeaders) {
  struct Case {
    RequestConfig config;
  } cases[] = {
      {config("GET", own_->url("/reset"))},
      {config("GET", own_->url("/bad-gzip"))},
  };
  for (const auto& c : cases) {
    const RequestResponse r = send(c.config);
    EXPECT_EQ(r.status, 200) << describe(c.config);
    EXPECT_EQ(r.status_text, "OK") << describe(c.config);
    EXPECT_EQ(header(r, "content-type"), "text/plain") << describe(c.config);
    EXPECT_EQ(r.body, "") << describe(c.config);
    EXPECT_EQ(r.size, 0u) << describe(c.config);
    ASSERT_TRUE(r.error.has_value()) << describe(c.config);
    EXPECT_TRUE(r.error->starts_with("Request error: ")) << *r.error << " for " << describe(c.config);
  }
}

// The headers arrive, then the body never ends. The time limit stops the transfer anyway, keeping
// the status and headers and dropping the body.
TEST_F(OwnServerTest, TimeLimitCoversTheBody) {
  const RequestResponse r = send(config("GET", own_->url("/never-ends"), {}, std::nullopt, 1500));
  EXPECT_EQ(r.error.value_or("<none>"), "Request timed out after 1500ms");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(header(r, "content-type"), "text/plain");
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.size, 0u);
}

// A head of about 300000 bytes is refused with a message naming the cause, before any status is
// kept.
TEST_F(OwnServerTest, OversizedHeadIsNamed) {
  const RequestResponse r = send(config("GET", own_->url("/huge-header?size=300000")));
  EXPECT_EQ(r.error.value_or("<none>"), "Request error: response header too large");
  EXPECT_EQ(r.status, 0);
}

// ---- Compressed bodies ----------------------------------------------------------

// A file of compressed bytes that the raw server sends as a body; removed
// with the object.
class BodyFile {
 public:
  // mkstemp replaces the XXXXXX in place, so the buffer holds the real name afterwards. The loop
  // resumes after partial writes and stops on an error or a zero-length write.
  explicit BodyFile(const std::string& bytes) {
    std::string name = ::testing::TempDir() + "tavelin-body-XXXXXX";
    const int fd = mkstemp(name.data());
    path_ = name;
    size_t written = 0;
    while (fd >= 0 && written < bytes.size()) {
      const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    if (fd >= 0) close(fd);
  }
  // Removes the file when the object leaves scope, so each case's file lasts only for its own
  // send.
  ~BodyFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

using testing::kMiB;
using testing::gzipped;
using testing::zeros_brotli;
using testing::zeros_deflated;

// Only space and comma are percent-encoded, enough for codings such as "gzip, gzip", which becomes
// "gzip%2C%20gzip". The file path is inserted as it is.
std::string file_url(const LoopbackServer& server, const BodyFile& file, const std::string& encoding) {
  std::string coded;
  for (const char c : encoding) coded += c == ' ' ? std::string("%20") : c == ',' ? std::string("%2C") : std::string(1, c);
  return server.url("/file?path=" + file.path() + "&encoding=" + coded);
}

// Bodies inflate well below the 256 MiB cap: 8 MiB of gzip, 3 MiB of deflate, 2 MiB of br. Two
// stacked gzip layers are both undone, the X-Gzip spelling is accepted, and identity passes
// through.
TEST_F(OwnServerTest, CompressedBodiesBelowTheLimitAreDecoded) {
  const std::string hello = "hello, compressed world";
  struct Case {
    const char* encoding;
    std::string bytes;
    std::string body;
  } cases[] = {
      {"gzip", zeros_deflated(8, true), std::string(8 * kMiB, '\0')},
      {"deflate", zeros_deflated(3, false), std::string(3 * kMiB, '\0')},
      {"br", zeros_brotli(2), std::string(2 * kMiB, '\0')},
      {"gzip, gzip", gzipped(gzipped(hello)), hello},
      {"X-Gzip", gzipped(hello), hello},
      {"identity", hello, hello},
  };
  for (const auto& c : cases) {
    const BodyFile file(c.bytes);
    const RequestResponse r = send(config("GET", file_url(*own_, file, c.encoding)));
    EXPECT_EQ(r.status, 200) << c.encoding;
    EXPECT_FALSE(r.error.has_value()) << c.encoding << ": " << r.error.value_or("");
    EXPECT_EQ(r.size, c.body.size()) << c.encoding;
    // EXPECT_TRUE on == rather than EXPECT_EQ, so a mismatch does not print megabytes of zeros.
    EXPECT_TRUE(r.body == c.body) << c.encoding;
  }
}

// Once the kept body would pass 256 MiB, the send stops with that reason. The status and the
// content-encoding header as the server sent it are kept, and the body is empty.
TEST_F(OwnServerTest, BodiesPastTheLimitStopWithStatusAndHeaders) {
  // Each inflates to more than the 256 MiB that is kept; the gzip bomb is
  // about 1 MB on the wire for 1 GiB of zeros.
  struct Case {
    const char* encoding;
    std::string bytes;
  } cases[] = {
      {"gzip", zeros_deflated(1024, true)},
      {"deflate", zeros_deflated(300, false)},
      {"br", zeros_brotli(300)},
      {"gzip, gzip", gzipped(zeros_deflated(1024, true))},
  };
  for (const auto& c : cases) {
    const BodyFile file(c.bytes);
    const RequestResponse r = send(config("GET", file_url(*own_, file, c.encoding)));
    EXPECT_EQ(r.error.value_or("<none>"), "Request error: response body larger than 256 MiB") << c.encoding;
    EXPECT_EQ(r.status, 200) << c.encoding;
    EXPECT_EQ(header(r, "content-encoding"), c.encoding) << c.encoding;
    EXPECT_EQ(r.body, "") << c.encoding;
    EXPECT_EQ(r.size, 0u) << c.encoding;
  }
  // /endless is named for a body with no end, so the cap must stop it without any coding involved.
  const RequestResponse endless = send(config("GET", own_->url("/endless")));
  EXPECT_EQ(endless.error.value_or("<none>"), "Request error: response body larger than 256 MiB");
  EXPECT_EQ(endless.status, 200);
  EXPECT_EQ(endless.body, "");
}

// If any listed coding is unknown, none is undone, not even a gzip listed next to it. The wire
// bytes are decoded to text as they are, so as_text holds replacement characters where the frame
// is not valid UTF-8. size counts the text's bytes.
TEST_F(OwnServerTest, UnknownCodingsComeAsTheyAre) {
  // A complete zstd frame of "hello" (one raw block): libcurl would undo it,
  // but a send offers only gzip, deflate and br, so the bytes are the body.
  const std::string frame("\x28\xb5\x2f\xfd\x20\x05\x29\x00\x00hello", 14);
  const BodyFile zstd(frame);
  const std::string as_text = std::string("(\uFFFD/\uFFFD \x05)") + std::string(2, '\0') + "hello";
  for (const char* encoding : {"zstd", "gzip, zstd", "zstd, gzip", "compress"}) {
    const RequestResponse r = send(config("GET", file_url(*own_, zstd, encoding)));
    EXPECT_FALSE(r.error.has_value()) << encoding << ": " << r.error.value_or("");
    EXPECT_EQ(r.status, 200) << encoding;
    EXPECT_EQ(header(r, "content-encoding"), encoding) << encoding;
    EXPECT_TRUE(r.body == as_text) << encoding << ": " << to_hex(r.body);
    EXPECT_EQ(r.size, as_text.size()) << encoding;
  }
}

// A response of exactly `bytes`, then a close.
std::string raw_url(const LoopbackServer& server, std::string_view bytes) {
  return server.url("/raw?hex=" + to_hex(bytes));
}

// Content-Length is the length of the given bytes, even when they are a cut stream. The transfer
// itself therefore ends cleanly, and only the decoder can notice that the stream stopped early.
std::string coded_response(std::string_view encoding, std::string_view body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: " + std::string(encoding) +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         std::string(body);
}

// Keeps the first `keep` bytes, clamped to the string's length.
std::string cut(std::string bytes, size_t keep) {
  bytes.resize(std::min(keep, bytes.size()));
  return bytes;
}

TEST_F(OwnServerTest, CompressedBodiesCutShortAreErrors) {
  std::string text;
  // 2000 lines make each compressed stream long enough that cutting it in half stops it mid-stream
  // rather than at a block boundary.
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of a compressed body\n";
  const std::string gz = gzipped(text);
  const std::string zl = testing::zlib_deflated(text);
  const std::string br = testing::brotli_compressed(text);
  struct Case {
    const char* name;
    std::string url;
  } cases[] = {
      {"gzip, half, by length", raw_url(*own_, coded_response("gzip", cut(gz, gz.size() / 2)))},
      {"gzip, trailer cut, by length", raw_url(*own_, coded_response("gzip", cut(gz, gz.size() - 4)))},
      {"gzip, header only, by length", raw_url(*own_, coded_response("gzip", cut(gz, 10)))},
      {"deflate, half, by length", raw_url(*own_, coded_response("deflate", cut(zl, zl.size() / 2)))},
      {"deflate, one byte, by length", raw_url(*own_, coded_response("deflate", cut(zl, 1)))},
      {"br, half, by length", raw_url(*own_, coded_response("br", cut(br, br.size() / 2)))},
      {"br, last byte cut, by length", raw_url(*own_, coded_response("br", cut(br, br.size() - 1)))},
      {"gzip inside a whole gzip", raw_url(*own_, coded_response("gzip, gzip", gzipped(cut(gz, gz.size() / 2))))},
  };
  for (const auto& c : cases) {
    const RequestResponse r = send(config("GET", c.url));
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(header(r, "content-type"), "text/plain") << c.name;
    EXPECT_TRUE(r.body.empty()) << c.name << ": " << r.body.size() << " bytes";
    EXPECT_EQ(r.size, 0u) << c.name;
    EXPECT_TRUE(r.error.value_or("<none>").starts_with("Request error: ")) << r.error.value_or("<none>") << " for "
                                                                           << c.name;
  }
  // The same cut when the close ends the body.
  const BodyFile half(cut(gz, gz.size() / 2));
  const RequestResponse closed = send(config("GET", file_url(*own_, half, "gzip")));
  EXPECT_EQ(closed.status, 200);
  EXPECT_TRUE(closed.body.empty()) << closed.body.size() << " bytes";
  EXPECT_TRUE(closed.error.value_or("<none>").starts_with("Request error: ")) << closed.error.value_or("<none>");

  // No body at all is not a cut: a HEAD, a 204, an empty 200; nor are bytes
  // after a stream's end.
  const BodyFile whole(gz);
  struct Whole {
    const char* name;
    RequestConfig config;
    std::string body;
  } wholes[] = {
      {"HEAD", config("HEAD", file_url(*own_, whole, "gzip")), ""},
      {"204", config("GET", raw_url(*own_, "HTTP/1.1 204 No Content\r\nContent-Encoding: gzip\r\n\r\n")), ""},
      {"empty", config("GET", raw_url(*own_, coded_response("br", ""))), ""},
      {"trailing bytes", config("GET", raw_url(*own_, coded_response("gzip", gz + "junk"))), text},
  };
  for (const auto& w : wholes) {
    const RequestResponse r = send(w.config);
    EXPECT_FALSE(r.error.has_value()) << w.name << ": " << r.error.value_or("");
    EXPECT_TRUE(r.body == w.body) << w.name << ": " << r.body.size();
  }
}

// With only 30 ms, the limit may run out before the head arrives, leaving status 0. The encoding
// header is checked only when a status came back.
TEST_F(OwnServerTest, TimeLimitCoversDecoding) {
  // 200 MiB from about 200 KB: decoding takes far longer than the limit. The
  // limit may also run out before the head under load; either way the send
  // times out and keeps no body.
  const BodyFile file(zeros_deflated(200, true));
  const RequestResponse r = send(config("GET", file_url(*own_, file, "gzip"), {}, std::nullopt, 30));
  EXPECT_EQ(r.error.value_or("<none>"), "Request timed out after 30ms");
  EXPECT_EQ(r.body, "");
  if (r.status != 0) {
    EXPECT_EQ(header(r, "content-encoding"), "gzip");
  }
}

// ---- What comes back ------------------------------------------------------------

TEST_F(OwnServerTest, ResponseHeaderRules) {
  // With a repeated name the reported entry holds b=2, matching the httpbin case below, which
  // sends b=2 last.
  const RequestResponse cookies = send(config("GET", own_->url("/set-cookies")));
  EXPECT_EQ(header(cookies, "set-cookie"), "b=2");

  // The value contains byte E9, which is not visible ASCII. The header is left out while the
  // answer itself stays 200.
  const RequestResponse high = send(config("GET", own_->url("/raw-header?hex=" + to_hex("X-High: caf\xE9"))));
  EXPECT_EQ(high.status, 200);
  EXPECT_EQ(header(high, "x-high"), "<absent>");
  // Spaces around the value are trimmed, while the tab inside it is kept.
  const RequestResponse visible = send(config("GET", own_->url("/raw-header?hex=" + to_hex("X-Mixed-Case:  a\tb "))));
  EXPECT_EQ(header(visible, "x-mixed-case"), "a\tb");
  // A name followed by a space before the colon is dropped under both spellings, not trimmed.
  const RequestResponse spaced = send(config("GET", own_->url("/raw-header?hex=" + to_hex("X-Spaced : v"))));
  EXPECT_EQ(spaced.status, 200);
  EXPECT_EQ(header(spaced, "x-spaced "), "<absent>");
  EXPECT_EQ(header(spaced, "x-spaced"), "<absent>");

  // Headers from the interim 103 answer, such as Link and X-Interim, are not reported. Only the
  // final answer's headers are.
  const RequestResponse hinted = send(config("GET", own_->url("/early-hints")));
  EXPECT_EQ(hinted.status, 200);
  EXPECT_EQ(hinted.body, "final");
  EXPECT_EQ(header(hinted, "x-final"), "1");
  EXPECT_EQ(header(hinted, "x-interim"), "<absent>");
  EXPECT_EQ(header(hinted, "link"), "<absent>");

  // %3F and %3D keep the inner query inside the `to` parameter. Only the last hop's headers are
  // reported, so the redirect's own Location and X-Hop are absent.
  const RequestResponse redirected = send(config("GET", own_->url("/redirect?to=/bytes%3Fhex%3D4f4b")));
  EXPECT_EQ(redirected.status, 200);
  EXPECT_EQ(redirected.body, "OK");
  EXPECT_EQ(header(redirected, "x-hop"), "<absent>");
  EXPECT_EQ(header(redirected, "location"), "<absent>");
}

// The charset comes from the Content-Type label, and without one the bytes are read as UTF-8. A
// byte-order mark wins over the label, as the fffe case shows. An invalid byte becomes U+FFFD.
// size counts the UTF-8 bytes of the text.
TEST_F(OwnServerTest, BodiesAreDecodedToText) {
  struct Case {
    const char* hex;
    const char* type;  // "" for none
    const char* text;
  } cases[] = {
      {"e282ac", "", "€"},
      {"ff", "text/plain", "\uFFFD"},
      {"cff0e8e2e5f2", "text/plain; charset=windows-1251", "Привет"},
      {"80", "text/html; charset=ISO-8859-1", "€"},
      {"fffe41004200", "application/json; charset=utf-8", "AB"},
      {"efbbbf7b7d", "application/json", "{}"},
      {"93fa967b", "text/plain; charset=shift_jis", "日本"},
  };
  for (const auto& c : cases) {
    std::string url = own_->url(std::string("/bytes?hex=") + c.hex);
    if (*c.type) url += "&type=" + std::string(c.type);
    // Spaces in a type become '+', which the query decodes back to a space.
    for (char& ch : url) {
      if (ch == ' ') ch = '+';
    }
    const RequestResponse r = send(config("GET", url));
    EXPECT_EQ(r.body, c.text) << c.hex << " " << c.type;
    EXPECT_EQ(r.size, std::string_view(c.text).size()) << c.hex << " " << c.type;
  }
}

TEST_F(OwnServerTest, LargeBodyArrivesWhole) {
  // 50 MiB, below the 256 MiB cap, so the body arrives whole with no error. Only its opening
  // pattern is compared.
  constexpr size_t kSize = 50u << 20;
  const RequestResponse r = send(config("GET", own_->url("/large?size=" + std::to_string(kSize))));
  EXPECT_EQ(r.status, 200) << r.error.value_or("");
  EXPECT_FALSE(r.error.has_value());
  EXPECT_EQ(r.size, kSize);
  EXPECT_EQ(r.body.size(), kSize);
  EXPECT_TRUE(r.body.starts_with("abcdefghijklmnopqrstuvwxyz0123456789abcdef"));
}


// One header line with a NUL byte must not make the whole answer
// unreadable: that value is left out like any other that is not visible
// ASCII, and the rest of the answer arrives as sent.
TEST_F(OwnServerTest, AHeaderWithANulByteIsLeftOutAndTheRestArrives) {
  // The length is given explicitly because the literal contains a NUL byte, which would otherwise
  // end the string.
  const std::string nul("X-Nul: a\0b\r\n", 12);
  const std::string gz = testing::gzipped("packed body");
  struct Case {
    const char* name;
    std::string method;
    std::string answer;  // the server's bytes, after which it closes
    uint16_t status;
    std::string body;
    std::string error;  // empty: none
  } cases[] = {
      {"length", "GET", "HTTP/1.1 200 OK\r\nX-Before: 1\r\n" + nul + "X-After: 2\r\nContent-Length: 5\r\n\r\nhello",
       200, "hello", ""},
      {"chunked", "GET",
       "HTTP/1.1 201 Created\r\nX-Before: 1\r\n" + nul +
           "X-After: 2\r\nTransfer-Encoding: chunked\r\n\r\n3;ext=1\r\nhel\r\n2\r\nlo\r\n0\r\nX-Trailer: t\r\n\r\n",
       201, "hello", ""},
      {"to the close", "DELETE", "HTTP/1.1 200 OK\r\nX-Before: 1\r\n" + nul + "X-After: 2\r\n\r\nhello", 200, "hello",
       ""},
      {"bare line feeds", "GET", "HTTP/1.1 200 OK\nX-Before: 1\n" + nul + "X-After: 2\nContent-Length: 5\n\nhello", 200,
       "hello", ""},
      {"in a name", "GET",
       "HTTP/1.1 200 OK\r\nX-Before: 1\r\n" + std::string("X-N\0ul: v\r\n", 11) +
           "X-After: 2\r\nContent-Length: 5\r\n\r\nhello",
       200, "hello", ""},
      {"in an interim answer", "GET",
       "HTTP/1.1 103 Early Hints\r\n" + nul + "\r\nHTTP/1.1 200 OK\r\nX-Before: 1\r\nX-After: 2\r\nContent-Length: 5\r\n\r\nhello",
       200, "hello", ""},
      {"compressed", "GET",
       "HTTP/1.1 200 OK\r\nX-Before: 1\r\n" + nul + "X-After: 2\r\nContent-Encoding: gzip\r\nContent-Length: " +
           std::to_string(gz.size()) + "\r\n\r\n" + gz,
       200, "packed body", ""},
      {"HEAD", "HEAD", "HTTP/1.1 200 OK\r\nX-Before: 1\r\n" + nul + "X-After: 2\r\nContent-Length: 5\r\n\r\n", 200, "",
       ""},
      {"cut short", "GET", "HTTP/1.1 200 OK\r\nX-Before: 1\r\n" + nul + "X-After: 2\r\nContent-Length: 9\r\n\r\nhello",
       200, "", "Request error: transfer closed with 4 bytes remaining to read"},
      {"chunk cut short", "GET",
       "HTTP/1.1 200 OK\r\nX-Before: 1\r\n" + nul + "X-After: 2\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nhello", 200,
       "", "Request error: transfer closed with outstanding read data remaining"},
      {"broken chunk", "GET",
       "HTTP/1.1 200 OK\r\nX-Before: 1\r\n" + nul + "X-After: 2\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello", 200,
       "", "Request error: invalid chunk size"},
  };
  // Each case gets its own key, so its hits are counted apart from every other case's.
  int round = 0;
  for (const Case& c : cases) {
    const std::string key = "nul-" + std::to_string(round++);
    const RequestResponse r =
        send(config(c.method, own_->url("/counted?key=" + key + "&hex=" + to_hex(c.answer)), {{"X-Token", "t"}}));
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.error.value_or("");
    EXPECT_EQ(r.error.value_or(""), c.error) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
    EXPECT_EQ(header(r, "x-before"), "1") << c.name;
    EXPECT_EQ(header(r, "x-after"), "2") << c.name;
    EXPECT_EQ(header(r, "x-nul"), "<absent>") << c.name;
    // A NUL inside a name leaves out the whole line, not just the part before the NUL.
    EXPECT_EQ(header(r, "x-n"), "<absent>") << c.name;
    // The answer was read again, from a request that said the same.
    const json hits = json::parse(send(config("GET", own_->url("/hits?key=" + key))).body, nullptr, false);
    ASSERT_TRUE(hits.is_array()) << c.name;
    ASSERT_EQ(hits.size(), 2u) << c.name;
    EXPECT_EQ(hits[1]["method"], c.method) << c.name;
    EXPECT_EQ(hits[1]["headers"], hits[0]["headers"]) << c.name;
    EXPECT_EQ(hits[1]["body"], hits[0]["body"]) << c.name;
  }
}

// Each hop's answer has a NUL byte, so both the 307 and the final answer are read twice. Every
// repeat must still be the PUT with its payload, because 307 keeps both the method and the body.
TEST_F(OwnServerTest, ARequestReadAgainPastANulByteKeepsItsBodyAndRedirects) {
  const std::string nul("X-Nul: a\0b\r\n", 12);
  const std::string final_answer = "HTTP/1.1 200 OK\r\n" + nul + "Content-Length: 4\r\n\r\ndone";
  const std::string final_url = own_->url("/counted?key=final&hex=" + to_hex(final_answer));
  const std::string moved = "HTTP/1.1 307 Temporary Redirect\r\n" + nul + "Location: " + final_url +
                            "\r\nContent-Length: 0\r\n\r\n";
  const RequestResponse r = send(config("PUT", own_->url("/counted?key=moved&hex=" + to_hex(moved)),
                                        {{"Content-Type", "text/plain"}}, std::string("payload")));
  EXPECT_EQ(r.status, 200) << r.error.value_or("");
  EXPECT_EQ(r.body, "done");
  const json first = json::parse(send(config("GET", own_->url("/hits?key=moved"))).body, nullptr, false);
  const json last = json::parse(send(config("GET", own_->url("/hits?key=final"))).body, nullptr, false);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(last.size(), 2u);
  for (const json& hit : {first[1], last[1]}) {
    EXPECT_EQ(hit["method"], "PUT");
    EXPECT_EQ(hit["body"], "payload");
  }
}

// Reading the answer again sends the request again: a POST or a PATCH may
// not be repeated, so it ends with the reason and is sent once.
TEST_F(OwnServerTest, APostIsNotSentAgainToReadPastANulByte) {
  const std::string answer =
      "HTTP/1.1 200 OK\r\n" + std::string("X-Nul: a\0b\r\n", 12) + "Content-Length: 2\r\n\r\nok";
  // After the first answer, POST and PATCH end with status 0 and the reason, and /counted records
  // a single hit.
  for (const std::string method : {"POST", "PATCH"}) {
    const std::string key = "once-" + method;
    const RequestResponse r =
        send(config(method, own_->url("/counted?key=" + key + "&hex=" + to_hex(answer)), {}, std::string("charge")));
    EXPECT_EQ(r.status, 0) << method;
    EXPECT_EQ(r.error.value_or(""),
              "Request error: Nul byte in header (a " + method + " is not sent a second time to read past it)");
    const json hits = json::parse(send(config("GET", own_->url("/hits?key=" + key))).body, nullptr, false);
    EXPECT_EQ(hits.size(), 1u) << method;
  }
}

// A TLS server is started just for this test. Its certificate is not trusted by the system, so the
// handshake fails as a connection error.
TEST_F(OwnServerTest, UntrustedCertificateIsAConnectionError) {
  const auto python = testing::find_python();
  auto tls = LoopbackServer::start(*python, TAVELIN_SOURCE_DIR, "tls_server.py");
  ASSERT_TRUE(tls.ok()) << tls.error();
  const RequestResponse r = send(config("GET", "https://127.0.0.1:" + std::to_string((*tls)->port()) + "/"));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.error.value_or("").starts_with("Connection error: ")) << r.error.value_or("<none>");
  EXPECT_TRUE(r.headers.empty());
}

// The answer is read again on a connection that libcurl secures as any
// other: the test server's certificate is trusted here in place of the
// system's, and a head with a NUL byte arrives over TLS like over plain
// HTTP.
TEST_F(OwnServerTest, AHeaderWithANulByteIsLeftOutOverTls) {
  // The test's own TLS server, started for this test alone.
  const auto python = testing::find_python();
  auto tls = LoopbackServer::start(*python, TAVELIN_SOURCE_DIR, "tls_server.py");
  ASSERT_TRUE(tls.ok()) << tls.error();
  const std::string origin = "https://127.0.0.1:" + std::to_string((*tls)->port());
  std::string pem;
  {
    // Peer checks are off only on this fetch, which obtains the server's PEM certificate; the
    // sends under test keep them on.
    curl::Easy fetch(curl_easy_init());
    ASSERT_TRUE(fetch);
    curl_easy_setopt(fetch.get(), CURLOPT_URL, (origin + "/cert.pem").c_str());
    curl_easy_setopt(fetch.get(), CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(fetch.get(), CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(fetch.get(), CURLOPT_WRITEDATA, &pem);
    // The unary + turns the capture-less lambda into a plain function pointer, which libcurl's
    // variadic setopt needs.
    curl_easy_setopt(fetch.get(), CURLOPT_WRITEFUNCTION, +[](char* d, size_t n, size_t m, void* u) {
      static_cast<std::string*>(u)->append(d, n * m);
      return n * m;
    });
    ASSERT_EQ(curl_easy_perform(fetch.get()), CURLE_OK);
  }
  ASSERT_NE(pem.find("BEGIN CERTIFICATE"), std::string::npos) << pem;
  tavelin::testing::TempDir dir;
  const std::string ca = dir.file("ca.pem");
  {
    FILE* f = std::fopen(ca.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(pem.data(), 1, pem.size(), f);
    std::fclose(f);
  }
  // ca_file names the fetched certificate, so the sends below trust this server in place of the
  // system's store.
  const TransferOptions trusting{ca};

  auto plain = execute_request(config("GET", origin + "/"), trusting);
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_EQ(plain->body, "secure") << plain->error.value_or("");

  // Two rounds in a row must give the same answer, so nothing from one read carries into the next.
  for (int round = 0; round < 2; ++round) {
    auto r = execute_request(config("GET", origin + "/nul-header"), trusting);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->status, 200) << r->error.value_or("");
    EXPECT_FALSE(r->error.has_value()) << *r->error;
    EXPECT_EQ(r->body, "secure read");
    EXPECT_EQ(header(*r, "x-before"), "1");
    EXPECT_EQ(header(*r, "x-after"), "2");
    EXPECT_EQ(header(*r, "x-nul"), "<absent>");
  }
  // Without the trust the second try refuses the peer as the first does.
  const RequestResponse untrusted = send(config("GET", origin + "/nul-header"));
  EXPECT_TRUE(untrusted.error.value_or("").starts_with("Connection error: ")) << untrusted.error.value_or("<none>");
}

// ---- Against httpbin ------------------------------------------------------------

TEST_F(HttpbinTest, StatusCodesAndPhrases) {
  struct Case {
    uint16_t code;
    const char* phrase;
  } cases[] = {
      {200, "OK"}, {201, "Created"}, {203, "Non Authoritative Information"}, {204, "No Content"},
      {299, "Unknown"}, {404, "Not Found"}, {418, "I'm a teapot"}, {500, "Internal Server Error"},
      {599, "Unknown"},
  };
  for (const auto& c : cases) {
    const RequestResponse r = send(config("GET", httpbin_->url("/status/" + std::to_string(c.code))));
    EXPECT_EQ(r.status, c.code);
    EXPECT_EQ(r.status_text, c.phrase) << c.code;
    EXPECT_FALSE(r.error.has_value()) << c.code << " " << r.error.value_or("");
  }
}

// Each httpbin route compresses its JSON and sets a flag in it. The flag can be read only if the
// body was decoded, and size equals the decoded length.
TEST_F(HttpbinTest, CompressedBodiesAreDecoded) {
  struct Case {
    const char* path;
    const char* flag;
    const char* encoding;
  } cases[] = {{"/gzip", "gzipped", "gzip"}, {"/deflate", "deflated", "deflate"}, {"/brotli", "brotli", "br"}};
  for (const auto& c : cases) {
    const RequestResponse r = send(config("GET", httpbin_->url(c.path)));
    ASSERT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(header(r, "content-encoding"), c.encoding) << c.path;
    const json body = json::parse(r.body, nullptr, false);
    ASSERT_FALSE(body.is_discarded()) << c.path << ": " << r.body.substr(0, 100);
    EXPECT_EQ(body.value(c.flag, false), true) << c.path;
    EXPECT_EQ(r.size, r.body.size()) << c.path;
  }
}

// /redirect/10 arrives and /redirect/11 fails, so the redirect limit admits ten hops but not
// eleven. A failed chain reports status 0 with a "Request error".
TEST_F(HttpbinTest, RedirectsAreFollowedToTheEnd) {
  struct Case {
    const char* path;
    bool arrives;
  } cases[] = {
      {"/redirect/3", true}, {"/relative-redirect/2", true}, {"/absolute-redirect/2", true},
      {"/redirect/10", true}, {"/redirect/11", false},
  };
  for (const auto& c : cases) {
    const RequestResponse r = send(config("GET", httpbin_->url(c.path)));
    if (!c.arrives) {
      EXPECT_EQ(r.status, 0) << c.path;
      EXPECT_TRUE(r.error.value_or("").starts_with("Request error: ")) << c.path << " " << r.error.value_or("");
      continue;
    }
    EXPECT_EQ(r.status, 200) << c.path << " " << r.error.value_or("");
    EXPECT_EQ(header(r, "location"), "<absent>") << c.path;
    EXPECT_NE(r.body.find("\"url\""), std::string::npos) << c.path;
  }
}

TEST_F(HttpbinTest, RedirectsChangeMethodsAsBrowsersDo) {
  // 301 and 302 turn only a POST into a GET; 303 turns every method into a GET. 307 and 308 keep
  // the method, the body and Content-Type.
  struct Case {
    const char* method;
    int status;
    const char* final_method;
    bool changed;  // turned into a GET, losing the body and its headers
  } cases[] = {
      {"POST", 301, "GET", true},    {"POST", 302, "GET", true},   {"POST", 303, "GET", true},
      {"PUT", 303, "GET", true},     {"DELETE", 303, "GET", true}, {"PATCH", 303, "GET", true},
      {"PUT", 302, "PUT", false},    {"POST", 307, "POST", false}, {"PATCH", 308, "PATCH", false},
      {"GET", 303, "GET", false},
  };
  for (const auto& c : cases) {
    const std::string url = httpbin_->url("/redirect-to?url=%2Fanything&status_code=" + std::to_string(c.status));
    // GET is sent without a body, so its echoed data is empty whether or not the method changed.
    const bool has_body = std::string_view(c.method) != "GET";
    const RequestConfig cfg = config(c.method, url, {{"Content-Type", "text/plain"}},
                                     has_body ? std::optional<std::string>("payload") : std::nullopt);
    const RequestResponse r = send(cfg);
    ASSERT_EQ(r.status, 200) << describe(cfg) << " " << r.error.value_or("");
    const json body = json::parse(r.body);
    EXPECT_EQ(body["method"], c.final_method) << describe(cfg);
    EXPECT_EQ(body["data"], has_body && !c.changed ? "payload" : "") << describe(cfg);
    // When a redirect turns a request into a GET, the Content-Type header is dropped along with
    // the body.
    EXPECT_EQ(body["headers"].contains("Content-Type"), !c.changed) << describe(cfg);
  }
}

TEST_F(HttpbinTest, CredentialsStayWithTheirOrigin) {
  // Authorization and Cookie are the credentials. X-Other is an ordinary header that must follow
  // every hop.
  const Headers credentials = {{"Authorization", "Bearer secret"}, {"Cookie", "session=1"}, {"X-Other", "kept"}};
  const std::string localhost_echo = "http://localhost:" + std::to_string(own_->port()) + "/echo";
  struct Case {
    std::string target;  // where httpbin redirects to
    bool kept;
  } cases[] = {
      {own_->url("/echo"), false},            // another port
      {localhost_echo, false},                // another host name
  };
  for (const auto& c : cases) {
    std::string escaped;
    // Only ':' and '/' are escaped, so the redirect target survives as one query parameter.
    for (const char ch : c.target) {
      if (ch == ':' || ch == '/') {
        escaped += ch == ':' ? "%3A" : "%2F";
      } else {
        escaped += ch;
      }
    }
    const RequestConfig cfg = config("GET", httpbin_->url("/redirect-to?url=" + escaped), credentials);
    const RequestResponse r = send(cfg);
    ASSERT_EQ(r.status, 200) << describe(cfg) << " " << r.error.value_or("");
    const Echo e = echo_of(r);
    EXPECT_EQ(e.has_name_ignoring_case("authorization"), c.kept) << c.target;
    EXPECT_EQ(e.has_name_ignoring_case("cookie"), c.kept) << c.target;
    EXPECT_EQ(e.values("x-other"), (std::vector<std::string>{"kept"})) << c.target;
  }

  // Within one origin they travel on.
  const RequestResponse same = send(config("GET", httpbin_->url("/redirect-to?url=%2Fheaders"), credentials));
  ASSERT_EQ(same.status, 200) << same.error.value_or("");
  const json headers = json::parse(same.body)["headers"];
  EXPECT_EQ(headers.value("Authorization", ""), "Bearer secret");
  EXPECT_EQ(headers.value("Cookie", ""), "session=1");
}

TEST_F(HttpbinTest, EchoedRequestAndResponseHeaders) {
  // A JSON body with a non-ASCII name must arrive intact, since httpbin parses it back into the
  // same string.
  const RequestResponse posted = send(config("POST", httpbin_->url("/post"), {{"Content-Type", "application/json"}},
                                             std::string(R"({"name":"Zoë"})")));
  ASSERT_EQ(posted.status, 200) << posted.error.value_or("");
  const json body = json::parse(posted.body);
  EXPECT_EQ(body["json"]["name"], "Zoë");
  EXPECT_EQ(body["headers"].value("Content-Type", ""), "application/json");

  // Set-Cookie is sent twice; the reported entry holds b=2, the later of the two.
  const RequestResponse cookies = send(config("GET", httpbin_->url("/response-headers?Set-Cookie=a%3D1&Set-Cookie=b%3D2")));
  EXPECT_EQ(header(cookies, "set-cookie"), "b=2");
}

}  // namespace
}  // namespace tavelin::http
