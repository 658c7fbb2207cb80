#include "lib/json_writer.h"

#include <gtest/gtest.h>

namespace tavelin {
namespace {

TEST(JsonWriter, EscapesAndRepairsText) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\s/\n\t\x01", R"("q\"b\\s/\n\t\u0001")"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"bad\xFFtail", "\"bad\xEF\xBF\xBDtail\""},
      {"cut\xE2\x82", "\"cut\xEF\xBF\xBD\""},              // truncated sequence: one replacement
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate is not UTF-8
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},        // overlong
      {std::string("nul\0in", 6), R"("nul\u0000in")"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_string(out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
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
  // The value after key("list") is the array, and raw("{}") lands in it verbatim next to the
  // integer.
  EXPECT_EQ(w.str(), R"({"id":"a","description":null,"n":-3,"isActive":true,"list":[1,{}]})");
}

}  // namespace
}  // namespace tavelin
