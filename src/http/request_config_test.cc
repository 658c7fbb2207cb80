// RequestConfig decoding: accepted shapes and the rejection texts.
#include "http/request_config.h"

#include <gtest/gtest.h>

namespace tavelin::http {
namespace {

using args::Json;

// Reduces a decode to "ok" or its exact error text, so each row can state the rejection message
// byte for byte.
std::string outcome(const std::string& text) {
  auto r = read_request_config(Json::parse(text));
  return r.ok() ? "ok" : r.error();
}

// The rows cover both accepted forms: an object, and an array of exactly five elements. They also
// cover unknown keys and nulls in optional fields, timeouts of 0 and of the largest u64, each
// missing required field, a wrong type in each field, negative and fractional timeouts, a bare
// string, and arrays that are too short or too long. The two length errors have different texts.
TEST(RequestConfig, DecodingCases) {
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {R"({"method":"GET","url":"http://x/","headers":{}})", "ok"},
      {R"({"method":"GET","url":"http://x/","headers":{},"body":null,"timeout":null,"extra":[1]})", "ok"},
      {R"({"method":"GET","url":"http://x/","headers":{},"timeout":0})", "ok"},
      {R"({"method":"GET","url":"http://x/","headers":{},"timeout":18446744073709551615})", "ok"},
      {R"({"url":"http://x/","headers":{}})", "missing field `method`"},
      {R"({"method":"GET","headers":{}})", "missing field `url`"},
      {R"({"method":"GET","url":"u"})", "missing field `headers`"},
      {R"({"method":1,"url":"u","headers":{}})", "invalid type: integer `1`, expected a string"},
      {R"({"method":null,"url":"u","headers":{}})", "invalid type: null, expected a string"},
      {R"({"method":"GET","url":"u","headers":{"a":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"method":"GET","url":"u","headers":[]})", "invalid type: sequence, expected a map"},
      {R"({"method":"GET","url":"u","headers":{},"body":{}})", "invalid type: map, expected a string"},
      {R"({"method":"GET","url":"u","headers":{},"body":5})", "invalid type: integer `5`, expected a string"},
      {R"({"method":"GET","url":"u","headers":{},"timeout":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"method":"GET","url":"u","headers":{},"timeout":1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      // Keys are checked in byte order: `body` before `method`.
      {R"({"method":1,"url":"u","headers":{},"body":2})", "invalid type: integer `2`, expected a string"},
      {R"("GET")", R"(invalid type: string "GET", expected struct RequestConfig)"},
      {R"(["GET","http://x/",{},null,null])", "ok"},
      {R"(["GET","http://x/",{},"b",1500])", "ok"},
      {R"(["GET","http://x/",{}])", "invalid length 3, expected struct RequestConfig with 5 elements"},
      {R"(["GET","http://x/",{},null,null,1])", "invalid length 6, expected fewer elements in array"},
  };
  // The JSON text is streamed on failure so the failing row can be found.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.json), c.want) << c.json;
}

// The reader passes values through unchanged. The method keeps its lower case, and the body keeps
// its non-ASCII bytes. The headers come out in byte order, so "A" comes before "b" even though it
// was given second, because upper-case letters sort before lower-case ones.
TEST(RequestConfig, CarriesEveryField) {
  auto r = read_request_config(
      Json::parse(R"({"method":"post","url":"http://x/","headers":{"b":"2","A":"1"},"body":"é","timeout":1500})"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->method, "post");
  EXPECT_EQ(r->url, "http://x/");
  const std::vector<std::pair<std::string, std::string>> want = {{"A", "1"}, {"b", "2"}};
  EXPECT_EQ(r->headers, want);
  EXPECT_EQ(r->body, std::optional<std::string>("é"));
  EXPECT_EQ(r->timeout_ms, std::optional<uint64_t>(1500));

  // The array form with null in both optional slots gives empty optionals rather than an empty
  // string or zero.
  auto bare = read_request_config(Json::parse(R"(["GET","http://x/",{},null,null])"));
  ASSERT_TRUE(bare.ok());
  EXPECT_FALSE(bare->body.has_value());
  EXPECT_FALSE(bare->timeout_ms.has_value());
}

}  // namespace
}  // namespace tavelin::http
