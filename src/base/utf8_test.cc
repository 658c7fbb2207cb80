// The one UTF-8 check of the program: what is valid, and where a valid run
// ends.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tavelin::utf8 {
namespace {

TEST(Utf8, Valid) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"plain", true},         {"\xc3\xa9", true},      {"\xe2\x82\xac", true}, {"\xf0\x9f\x98\x80", true},
      {"\xc3", false},         {"\x80", false},         {"\xf4\x90\x80\x80", false},
      {"\xe0\x80\xaf", false}, {"\xf0\x80\x80\xaf", false}, {std::string("a\0b", 3), true},
      {"\xed\xa0\x80", false},  // a surrogate
      {"", true},
      // Past the word-at-a-time stretch of plain text.
      {"0123456789abcdef\xc3", false}, {"0123456789abcdef\xc3\xa9", true},
  };
  for (const auto& c : cases) EXPECT_EQ(valid(c.text), c.valid) << ::testing::PrintToString(c.text);
}

TEST(Utf8, ValidPrefixStopsAtTheFirstBadSequence) {
  struct Case {
    std::string text;
    size_t from;
    size_t want;
  } cases[] = {
      {"abc", 0, 3},
      {"ab\xff" "cd", 0, 2},
      {"ab\xff" "cd", 3, 2},
      {"0123456789\xe2\x82\xac\x80", 0, 13},
      {"\xc3\xa9\xc3", 0, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valid_prefix(c.text, c.from), c.want) << ::testing::PrintToString(c.text) << " from " << c.from;
  }
}

}  // namespace
}  // namespace tavelin::utf8
