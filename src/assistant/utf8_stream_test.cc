/*
 * Tests for Utf8StreamDecoder. Each test feeds byte pieces to decode() one at a time on a fresh
 * decoder, then calls finish(). It checks that an incomplete character is held back until its last
 * byte arrives, and that each invalid byte or broken sequence comes out as the replacement text.
 */
#include "assistant/utf8_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavelin::assistant {
namespace {

// The expected replacement text for each invalid byte or broken sequence in the cases below.
const std::string kFffd = "\xEF\xBF\xBD";

struct Case {
  const char* name;
  std::vector<std::string> pieces;
  // Because finish() adds one output, `want` always has one entry more than `pieces`.
  std::vector<std::string> want;  // one text per piece, then the finish
};

TEST(Utf8StreamDecoder, CutsAtAnyByteAndReplacesOnlyWhatIsInvalid) {
  // The surrogate case shows what is held and what is replaced: "\xED\xA0" yields two replacements
  // at once, and the lone "\x80" in the next piece yields one more. The end-of-stream case shows
  // "\xE2\x82" held through decode and then replaced once by finish.
  const std::vector<Case> cases = {
      {"ascii passes", {"data: {}\n\n"}, {"data: {}\n\n", ""}},
      {"two-byte character cut in half", {"caf\xC3", "\xA9!"}, {"caf", "\xC3\xA9!", ""}},
      {"four-byte character over three pieces",
       {"\xF0\x9F", "\x98", "\x80 ok"},
       {"", "", "\xF0\x9F\x98\x80 ok", ""}},
      {"a piece that holds only the middle of a character", {"x\xE2", "\x82", "\xAC"}, {"x", "", "\xE2\x82\xAC", ""}},
      {"stray continuation byte is invalid at once", {"a\x80", "b"}, {"a" + kFffd, "b", ""}},
      {"bytes that can never be UTF-8", {"\xC0\xAF\xFF"}, {kFffd + kFffd + kFffd, ""}},
      {"a broken sequence is replaced, not held", {"\xE2\x28\xA1"}, {kFffd + "(" + kFffd, ""}},
      {"surrogate encodings are invalid", {"\xED\xA0", "\x80"}, {kFffd + kFffd, kFffd, ""}},
      {"a cut sequence at the end of the stream", {"ok\xE2\x82"}, {"ok", kFffd}},
      {"a lead byte followed by a new character", {"\xE2", "a"}, {"", kFffd + "a", ""}},
  };
  for (const Case& c : cases) {
    Utf8StreamDecoder d;
    std::vector<std::string> got;
    for (const std::string& p : c.pieces) got.push_back(d.decode(p));
    got.push_back(d.finish());
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(Utf8StreamDecoder, EveryCutOfAMixedTextGivesTheTextBack) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
  // The text is 11 bytes, so the two cuts take 12 × 13 / 2 = 78 pairs. Every pair is tried,
  // including empty first, middle or last pieces.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    for (size_t cut2 = cut; cut2 <= text.size(); ++cut2) {
      Utf8StreamDecoder d;
      std::string got = d.decode(text.substr(0, cut));
      got += d.decode(text.substr(cut, cut2 - cut));
      got += d.decode(text.substr(cut2));
      got += d.finish();
      EXPECT_EQ(got, text) << "cut at " << cut << " and " << cut2;
    }
  }
}

}  // namespace
}  // namespace tavelin::assistant
