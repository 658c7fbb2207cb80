// Redirect rules: method changes and the headers that travel on.
#include "http/redirects.h"

#include <gtest/gtest.h>

namespace tavelin::http {
namespace {

// Each row gives the status, the incoming method, the expected method and whether the body is
// kept. The rows cover the POST-only rewrite on 301 and 302, the wider rewrite on 303 that spares
// GET and HEAD, and 307 and 308 keeping everything.
TEST(MethodAfterRedirect, Table) {
  struct Case {
    long status;
    const char* method;
    const char* want;
    bool keep_body;
  } cases[] = {
      {301, "POST", "GET", false}, {302, "POST", "GET", false}, {303, "POST", "GET", false},
      {301, "PUT", "PUT", true}, {302, "DELETE", "DELETE", true}, {303, "PUT", "GET", false},
      {303, "PATCH", "GET", false}, {303, "DELETE", "GET", false}, {303, "OPTIONS", "GET", false},
      {303, "GET", "GET", true}, {303, "HEAD", "HEAD", true}, {301, "GET", "GET", true},
      {307, "POST", "POST", true}, {308, "PUT", "PUT", true}, {307, "HEAD", "HEAD", true},
  };
  for (const auto& c : cases) {
    const NextHop next = method_after_redirect(c.status, c.method);
    EXPECT_EQ(next.method, c.want) << c.status << " " << c.method;
    EXPECT_EQ(next.keep_body, c.keep_body) << c.status << " " << c.method;
  }
}

// 304, 305 and 306 are in the redirect range but are not followed. 300 and 399 check the ends of
// that range, and 309 checks the code just past 308.
TEST(IsFollowedRedirect, Table) {
  for (long s : {301, 302, 303, 307, 308}) EXPECT_TRUE(is_followed_redirect(s)) << s;
  for (long s : {200, 300, 304, 305, 306, 309, 399}) EXPECT_FALSE(is_followed_redirect(s)) << s;
}

// Runs strip_for_redirect on eight lower-case headers and returns the names that survive, each
// followed by a space, so the expected string also checks their order.
std::string names_after(const char* from, const char* to, bool body_dropped) {
  std::vector<HeaderLine> headers = {{"authorization", "a"}, {"cookie", "c"},      {"content-type", "t"},
                                     {"content-encoding", "e"}, {"x-keep", "k"}, {"content-language", "l"},
                                     {"content-location", "o"}, {"accept", "*/*"}};
  // value() assumes both URLs parse, and every row uses a well-formed absolute URL.
  strip_for_redirect(headers, parse_url(from).value(), parse_url(to).value(), body_dropped);
  std::string out;
  for (const auto& h : headers) out += h.name + " ";
  return out;
}

// A same-origin hop keeps the credentials. A new port or a new host counts as a new origin. Going
// from https to http on the same host still drops the credentials. x-keep and accept survive every
// row.
TEST(StripForRedirect, Table) {
  struct Case {
    const char* from;
    const char* to;
    bool body_dropped;
    const char* want;
  } cases[] = {
      {"http://a.test/", "http://a.test/next", false,
       "authorization cookie content-type content-encoding x-keep content-language content-location accept "},
      {"http://a.test/", "http://a.test/next", true, "authorization cookie x-keep accept "},
      {"http://a.test/", "http://a.test:81/", false,
       "content-type content-encoding x-keep content-language content-location accept "},
      {"http://a.test/", "http://b.test/", true, "x-keep accept "},
      {"https://a.test/", "http://a.test/", false,
       "content-type content-encoding x-keep content-language content-location accept "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names_after(c.from, c.to, c.body_dropped), c.want) << c.from << " -> " << c.to << " " << c.body_dropped;
  }
}

}  // namespace
}  // namespace tavelin::http
