// JSON string output: escapes and UTF-8 repair, including texts long enough
// to take the word-at-a-time path and specials at every position of a word.
#include "base/json_writer.h"

#include <gtest/gtest.h>

namespace tavelin {
namespace {

// Starts from an empty string, so the result is the literal alone.
std::string json_string_of(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

TEST(AppendJsonString, EscapesAndRepairs) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"", R"("")"},
      {"plain ascii text, long enough for words", R"("plain ascii text, long enough for words")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
      {std::string("nul\0byte", 8), R"("nul\u0000byte")"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},
      {"overlong \xC0\xAF", "\"overlong \xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"surrogate \xED\xA0\x80", "\"surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"cut \xE2\x82", "\"cut \xEF\xBF\xBD\""},
      {"too high \xF4\x90\x80\x80", "\"too high \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  // Each maximal invalid prefix gives one U+FFFD: the truncated E2 82 is one, while C0, ED before
  // A0 and F4 before 90 fail at their first byte, so each later byte is a prefix of its own; 0x7F
  // passes unescaped.
  for (const auto& c : cases) EXPECT_EQ(json_string_of(c.text), c.want) << c.text;
}

TEST(AppendJsonString, SpecialAtEveryPositionOfAWord) {
  for (const char special : {'"', '\\', '\n', '\x1f'}) {
    // A length of 24 makes three words on the skip path, so the special is tried at every offset
    // of the first, middle and last word.
    for (size_t at = 0; at < 24; ++at) {
      std::string text(24, 'x');
      text[at] = special;
      std::string want(1, '"');
      want.append(at, 'x');
      want += special == '"' ? "\\\"" : special == '\\' ? "\\\\" : special == '\n' ? "\\n" : "\\u001f";
      want.append(23 - at, 'x');
      want += '"';
      EXPECT_EQ(json_string_of(text), want) << "special " << int(special) << " at " << at;
    }
  }
  // A multi-byte sequence straddling two words.
  std::string text = "1234567\xC3\xA9" "89";
  // C3 A9 sits at offsets 7 and 8, so the first word holds only its lead byte and the byte path
  // must decode the pair whole.
  EXPECT_EQ(json_string_of(text), "\"" + text + "\"");
}

TEST(JsonWriter, WritesMembersInOrderWithNulls) {
  JsonWriter w;
  w.begin_object()
      .field("id", "a")
      .field("description", std::optional<std::string>())
      .field("n", int64_t{-3})
      .field_bool("isActive", true)
      .key("list")
      .begin_array()
      .integer(1)
      .raw("{}")
      .end_array()
      .end_object();
  // Commas come only between siblings, never after a key or an opening bracket.
  EXPECT_EQ(w.str(), R"({"id":"a","description":null,"n":-3,"isActive":true,"list":[1,{}]})");
}

}  // namespace
}  // namespace tavelin
