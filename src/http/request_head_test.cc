// Method normalisation and the outbound header checks.
#include "http/request_head.h"
#include "http/unicode_upper.h"

#include <gtest/gtest.h>

namespace tavelin::http {
namespace {

// Renders a result as the method itself or as "error: " plus the error text, so success and
// failure rows share one column.
std::string method_outcome(const std::string& method) {
  auto r = normalize_method(method);
  return r.ok() ? r.value() : "error: " + r.error();
}

// The rows include untrimmed spaces, the empty method, unsupported methods quoted upper-cased, and
// names that only reach a known method through full Unicode upper-casing.
TEST(NormalizeMethod, Cases) {
  struct Case {
    const char* method;
    const char* want;
  } cases[] = {
      {"get", "GET"}, {"Get", "GET"}, {"GET", "GET"}, {"post", "POST"}, {"pUt", "PUT"}, {"delete", "DELETE"},
      {"head", "HEAD"}, {"patch", "PATCH"}, {"options", "OPTIONS"},
      // Full upper-casing: dotless i, long s and the st ligature become ASCII.
      {"optıons", "OPTIONS"}, {"poſt", "POST"}, {"po\uFB06", "POST"},
      {"TRACE", "error: Unsupported HTTP method: TRACE"},
      {"connect", "error: Unsupported HTTP method: CONNECT"},
      {" GET", "error: Unsupported HTTP method:  GET"},
      {"GET ", "error: Unsupported HTTP method: GET "},
      {"straße", "error: Unsupported HTTP method: STRASSE"},
      {"", "error: Unsupported HTTP method: "},
  };
  for (const auto& c : cases) EXPECT_EQ(method_outcome(c.method), c.want) << c.method;
}

// Exercises to_upper_full directly. It checks that results do not depend on the locale, that one
// code point can expand to two or three, that code points written with eight-digit escapes are
// handled, that characters without an upper case are left alone, and that bytes which are not
// UTF-8 pass through.
TEST(UpperFull, Mappings) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"options", "OPTIONS"},  // never a dotted capital I, whatever the locale
      {"\u00B5\u00FF\u0131\u017F", "\u039C\u0178IS"},
      {"\u01C5\u01C6", "\u01C4\u01C4"},  // title and lower case of one digraph
      {"\u00DF\u0149\u01F0", "SS\u02BCNJ\u030C"},
      {"\u0390", "\u0399\u0308\u0301"},  // one code point to three
      {"\uFB00\uFB06\u1FB3\u1FBC", "FFST\u0391\u0399\u0391\u0399"},
      {"\u24D0\U00010428\U0001E922", "\u24B6\U00010400\U0001E900"},
      {"\u2126\u212A\u4E2D1-_", "\u2126\u212A\u4E2D1-_"},  // nothing to change
      {"a\xFF\xC3", "A\xFF\xC3"},  // bytes that are not UTF-8 stay
  };
  for (const auto& c : cases) EXPECT_EQ(to_upper_full(c.text), c.want) << c.text;
}

// Matching ignores letter case only. "hosts", "host " and "x-host" are not skipped, and neither is
// "authorization", although proxy-authorization is.
TEST(ShouldSkipOutboundHeader, Table) {
  struct Case {
    const char* name;
    bool want;
  } cases[] = {
      {"host", true}, {"Host", true}, {"CONNECTION", true}, {"keep-alive", true}, {"Transfer-Encoding", true},
      {"te", true}, {"Trailer", true}, {"upgrade", true}, {"Content-Length", true},
      {"proxy-authenticate", true}, {"Proxy-Authorization", true},
      {"", false}, {"hosts", false}, {"host ", false}, {"authorization", false}, {"content-type", false},
      {"trailers", false}, {"x-host", false},
  };
  for (const auto& c : cases) EXPECT_EQ(should_skip_outbound_header(c.name), c.want) << "'" << c.name << "'";
}

// Joins the returned lines as name=value; so that a single string checks the lower-casing, the
// order and the values kept.
std::string headers_outcome(const std::vector<std::pair<std::string, std::string>>& headers) {
  auto r = outbound_headers(headers);
  if (!r.ok()) return "error: " + r.error();
  std::string out;
  for (const auto& h : r.value()) out += h.name + "=" + h.value + ";";
  return out;
}

// The rows cover connection-level headers dropped before any check, two names differing only in
// case kept as two lines, and non-ASCII bytes, tab and empty text in values. They also cover each
// kind of bad name and bad value, and the first bad entry failing the whole list.
TEST(OutboundHeaders, Cases) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string want;
  } cases[] = {
      {{}, ""},
      {{{"Accept", "*/*"}, {"X-Token", "abc"}}, "accept=*/*;x-token=abc;"},
      // Dropped silently, even with a value that would be invalid.
      {{{"Connection", "close"}, {"Host", "evil"}, {"Content-Length", "5\n"}, {"x", "1"}}, "x=1;"},
      {{{"X-A", "1"}, {"x-a", "2"}}, "x-a=1;x-a=2;"},
      {{{"x-accent", "caf\xC3\xA9"}, {"x-tab", "a\tb"}, {"x-empty", ""}}, "x-accent=caf\xC3\xA9;x-tab=a\tb;x-empty=;"},
      {{{"token!#$%&'*+-.^_`|~09", "v"}}, "token!#$%&'*+-.^_`|~09=v;"},
      {{{"bad name", "v"}}, "error: Invalid request header name: bad name"},
      {{{"", "v"}}, "error: Invalid request header name: "},
      {{{"x:y", "v"}}, "error: Invalid request header name: x:y"},
      {{{"caf\xC3\xA9", "v"}}, "error: Invalid request header name: caf\xC3\xA9"},
      {{{std::string(65536, 'a'), "v"}}, "error: Invalid request header name: " + std::string(65536, 'a')},
      {{{"X-Line", "a\nb"}}, "error: Invalid value for request header: X-Line"},
      {{{"X-Cr", "a\rb"}}, "error: Invalid value for request header: X-Cr"},
      {{{"X-Del", "a\x7F"}}, "error: Invalid value for request header: X-Del"},
      {{{"X-Nul", std::string("a\0b", 3)}}, "error: Invalid value for request header: X-Nul"},
      // The first bad entry ends the list.
      {{{"ok", "1"}, {"b d", "x\n"}, {"X-Line", "\n"}}, "error: Invalid request header name: b d"},
  };
  for (const auto& c : cases) {
    // The failure message shows each input as [name]=[value], with the name cut to 40 characters
    // so the 65536-byte row stays readable.
    std::string input;
    for (const auto& [n, v] : c.headers) {
      input.append("[").append(n, 0, 40).append("]=[").append(v).append("] ");
    }
    EXPECT_EQ(headers_outcome(c.headers), c.want) << input;
  }
  // 65535 is the longest accepted name, one byte below the rejected 65536-byte row above, so the
  // limit is checked from both sides.
  EXPECT_EQ(headers_outcome({{std::string(65535, 'a'), "v"}}), std::string(65535, 'a') + "=v;");
}

}  // namespace
}  // namespace tavelin::http
