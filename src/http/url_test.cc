// URL checks: schemes, cleaning, relative references and origins.
#include "http/url.h"

#include <gtest/gtest.h>

namespace tavelin::http {
namespace {

// Flattens a result into one comparable string: the normalised text, then scheme, host and port,
// or "error: " followed by the message.
std::string parsed(std::string_view text) {
  auto r = parse_url(text);
  if (!r.ok()) return "error: " + r.error();
  return r->text + " | " + r->scheme + " " + r->host + " " + r->port;
}

// The field host is lower-cased while text keeps its case (Example.COM). The default port is
// filled in. Outer whitespace is trimmed, inner tabs and line breaks are dropped, spaces become
// %20 and non-ASCII path bytes are percent-encoded. Schemes other than http and https are refused
// only after a successful parse.
TEST(ParseUrl, Cases) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"http://example.com/a", "http://example.com/a | http example.com 80"},
      {"HTTPS://Example.COM:8443/x?q=1", "https://Example.COM:8443/x?q=1 | https example.com 8443"},
      {"  http://x/a b?q=a b\t\n", "http://x/a%20b?q=a%20b | http x 80"},
      {"http://x/caf\xC3\xA9", "http://x/caf%c3%a9 | http x 80"},
      {"http://[::1]:9/", "http://[::1]:9/ | http [::1] 9"},
      // A host that is a number once decoded reads as the address it is.
      {"http:/%38", "http://0.0.0.8/ | http 0.0.0.8 80"},
      {"http://0%78%38/", "http://0.0.0.8/ | http 0.0.0.8 80"},
      {"not a url", "error: URL rejected: Bad scheme"},
      {"localhost:3000/users", "error: URL rejected: Unsupported number of slashes following scheme"},
      {"ftp://x/y", "error: URL rejected: the scheme ftp is not supported (only http and https)"},
      {"file:///etc/passwd", "error: URL rejected: the scheme file is not supported (only http and https)"},
      {"http://", "error: URL rejected: No host part in the URL"},
      {"", "error: URL rejected: Bad scheme"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.want) << c.text;
  // The explicit length 11 keeps the NUL inside the view. It is refused with libcurl's
  // malformed-input text, not cut short at the C string end.
  EXPECT_EQ(parsed(std::string_view("http://x/\0y", 11)), "error: URL rejected: Malformed input to a URL function");
}

TEST(ResolveUrl, Cases) {
  // The base has a non-default port and a query, so each case shows what the reference keeps.
  // "../q" climbs from /x/y to /q, and "?n=1" replaces only the query. "//b.test/p" replaces the
  // whole authority, so port 8080 falls back to the default.
  const Url base = parse_url("http://a.test:8080/x/y?z").value();
  struct Case {
    const char* reference;
    const char* want;
  } cases[] = {
      {"../q", "http://a.test:8080/q"},
      {"/abs", "http://a.test:8080/abs"},
      {"?n=1", "http://a.test:8080/x/y?n=1"},
      {"//b.test/p", "http://b.test/p"},
      {"https://c.test/", "https://c.test/"},
      {"/with space", "http://a.test:8080/with%20space"},
      {"//%38/p", "http://0.0.0.8/p"},
  };
  for (const auto& c : cases) {
    auto r = resolve_url(base, c.reference);
    EXPECT_EQ(r.ok() ? r->text : "error: " + r.error(), c.want) << c.reference;
  }
  // A relative resolve that reaches an unsupported scheme fails with the same message as
  // parse_url.
  auto ftp = resolve_url(base, "ftp://f/");
  ASSERT_FALSE(ftp.ok());
  EXPECT_EQ(ftp.error(), "URL rejected: the scheme ftp is not supported (only http and https)");
}

TEST(SameOrigin, Table) {
  struct Case {
    const char* from;
    const char* to;
    bool want;
  } cases[] = {
      {"http://a.test/x", "http://a.test/y", true},
      {"http://a.test/", "http://A.TEST:80/", true},
      {"https://a.test/", "https://a.test:443/z", true},
      {"http://a.test/", "http://a.test:81/", false},
      {"http://a.test/", "http://b.test/", false},
      {"http://a.test/", "https://a.test/", false},
      {"https://a.test/", "http://a.test/", false},
      {"https://a.test:8080/", "http://a.test:8080/", false},
  };
  // value() assumes every URL in the table parses.
  for (const auto& c : cases) {
    EXPECT_EQ(same_origin(parse_url(c.from).value(), parse_url(c.to).value()), c.want) << c.from << " -> " << c.to;
  }
}

}  // namespace
}  // namespace tavelin::http
