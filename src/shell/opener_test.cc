#include "shell/opener.h"

#include <gtest/gtest.h>

namespace tavelin::shell {
namespace {

TEST(Opener, MatchesTheDefaultPattern) {
  struct Case {
    std::string_view address;
    bool allowed;
  } cases[] = {
      {"https://example.com/api/auth/google?redirect=desktop", true},
      {"http://ab", true},
      {"https://a.b", true},
      {"mailto:ab", true},
      {"mailto:someone@example.com", true},
      {"tel:12", true},
      {"https://a", false},  // one word character and nothing after it
      {"mailto:a", false},
      {"tel:", false},
      {"HTTPS://example.com", false},  // case-sensitive
      {"Mailto:ab", false},
      {"ftp://example.com", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {" https://example.com", false},  // anchored at the start
      {"https://-example.com", false},  // a word character must follow the prefix
      {"https://a\nb", false},           // `.` does not match a line feed
      {"https://ab\n", false},           // no control character anywhere, even after the match
      {std::string_view("https://ab\0evil", 15), false},  // a NUL would cut the address short
      {"https://ab/\r\nx", false},
      {"https://ab\tc", false},
      {"https://ab\x7f", false},
      {"https://ab/caf\xc3\xa9", true},  // bytes above ASCII are not control characters
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(opener_allows(c.address), c.allowed) << '"' << c.address << '"';
}

TEST(Opener, RefusalNamesPositionAndPattern) {
  EXPECT_EQ(opener_refusal(),
            "Scoped command argument at position 0 was found, but failed regex validation "
            "^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+");
}

}  // namespace
}  // namespace tavelin::shell
