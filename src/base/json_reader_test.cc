// The bounded reading of JSON text: the depth count, the limit, and errors
// as values.
#include "base/json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace tavelin::json_reader {
namespace {

std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(JsonReader, DepthIsCountedOutsideStrings) {
  struct Case {
    std::string text;
    int depth;
  } cases[] = {
      {"", 0},
      {"7", 0},
      {"[]", 1},
      {R"([{"a":[{}]}])", 4},
      {R"(["[[[[", {"k[": "{{"}])", 2},
      {R"(["\"[[", "\\", [[]]])", 3},
      {R"("\\\"[[[[")", 0},
      {nested(1000), 1000},
  };
  for (const auto& c : cases) EXPECT_EQ(nesting_depth(c.text, 5000), c.depth) << c.text.substr(0, 40);
  // Counting stops just past the limit.
  EXPECT_EQ(nesting_depth(nested(100000), 1000), 1001);
}

TEST(JsonReader, ParsesOnlyWithinTheLimit) {
  struct Case {
    std::string text;
    int limit;
    std::string error;  // "" when it parses
  } cases[] = {
      {nested(kMaxNesting), kMaxNesting, ""},
      {nested(kMaxNesting + 1), kMaxNesting, "nested deeper than 1000 levels"},
      {nested(100000), kMaxNesting, "nested deeper than 1000 levels"},
      {R"({"a":{"b":[1]}})", 3, ""},
      {R"({"a":{"b":[[1]]}})", 3, "nested deeper than 3 levels"},
      // Brackets in strings are text, however many.
      {"[\"" + nested(100000) + "\"]", 1, ""},
  };
  for (const auto& c : cases) {
    const auto parsed = parse(c.text, c.limit);
    EXPECT_EQ(parsed.ok() ? "" : parsed.error(), c.error) << c.text.substr(0, 40);
    EXPECT_EQ(accept(c.text, c.limit), c.error.empty()) << c.text.substr(0, 40);
  }
  EXPECT_EQ(parse(nested(3))->dump(), "[[[]]]");
}

TEST(JsonReader, TextThatIsNotJsonIsAnErrorWithTheParsersDetail) {
  for (const std::string text : {"{broken", "", "[1,]", "[1] [2]", "\"\xff\"", "{\"a\":1,\"a\" 2}"}) {
    const auto parsed = parse(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error().find("[json.exception"), std::string::npos) << parsed.error();
    EXPECT_NE(parsed.error().find("parse error"), std::string::npos) << parsed.error();
    EXPECT_FALSE(accept(text)) << text;
  }
  // The library's parser stops at a NUL byte and ignores the rest.
  for (const std::string& text : {std::string("[1]\0junk", 8), std::string("\"a\0\"", 4), std::string("\0", 1)}) {
    const auto parsed = parse(text);
    EXPECT_EQ(parsed.ok() ? "ok" : parsed.error(), "parse error: NUL byte at offset " + std::to_string(text.find('\0')));
    EXPECT_FALSE(accept(text));
  }

  // The parser quotes what it last read; the detail stays short.
  const auto long_token = parse("[\"" + std::string(100000, 'x'));
  ASSERT_FALSE(long_token.ok());
  EXPECT_LE(long_token.error().size(), kMaxDetail + 3);
  EXPECT_TRUE(long_token.error().ends_with("...")) << long_token.error();
}

}  // namespace
}  // namespace tavelin::json_reader
