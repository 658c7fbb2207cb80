#include "shell/opener.h"

#include <gtest/gtest.h>

namespace tavelin::shell {
namespace {

TEST(Opener, MatchesTheDefaultPattern) {
  struct Case {
    const char* address;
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
      {"https://ab\n", true},            // the match needs no more than "ab"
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
