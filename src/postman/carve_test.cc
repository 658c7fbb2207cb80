// The shared-reading carver against a direct reading from every brace, on
// random texts built to have many braces, strings and escapes, and a few
// fixed stretches whose candidates are known.
#include "postman/carve.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tavelin::postman {
namespace {

std::string to_utf8(const std::u32string& s) {
  std::string o;
  for (char32_t c : s) {
    if (c < 0x80) {
      o.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      o.push_back(static_cast<char>(0xC0 | (c >> 6)));
      o.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      o.push_back(static_cast<char>(0xE0 | (c >> 12)));
      o.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      o.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return o;
}

// The carve as written out: from every "{" a fresh reading of at most
// `window` code points.
std::vector<std::string> carve_directly(const std::u32string& text, size_t window) {
  std::vector<std::string> out;
  size_t p = 0;
  while (p < text.size()) {
    if (text[p] != U'{') {
      ++p;
      continue;
    }
    int depth = 0;
    bool in_string = false;
    bool escape = false;
    size_t close = std::u32string::npos;
    for (size_t i = p; i < text.size() && i < p + window; ++i) {
      const char32_t c = text[i];
      if (escape) {
        escape = false;
      } else if (c == U'\\' && in_string) {
        escape = true;
      } else if (c == U'"') {
        in_string = !in_string;
      } else if (in_string) {
      } else if (c == U'{') {
        ++depth;
      } else if (c == U'}') {
        if (--depth == 0) {
          close = i;
          break;
        }
      }
    }
    if (close == std::u32string::npos) {
      ++p;
      continue;
    }
    out.push_back(to_utf8(text.substr(p, close - p + 1)));
    p = close + 1;
  }
  return out;
}

std::vector<std::string> carve_all(std::string_view text, size_t window) {
  std::vector<std::string> out;
  carve(text, [&](std::string_view c) { out.emplace_back(c); }, window);
  return out;
}

TEST(Carve, AgreesWithAFreshReadingFromEveryBrace) {
  // Alphabets weighted towards the characters that steer the reading; "é"
  // and "€" make bytes and characters differ, so the window is tested in
  // characters.
  const std::vector<std::u32string> alphabets = {
      U"{{{{}\"\\a",        // brace heavy, few closes
      U"{}{}\"\\\"aé",      // balanced with strings
      U"{{}}\"\"\\\\€a b",  // escapes and quotes
      U"{{{{{{{{\"",        // almost only opening braces
  };
  std::mt19937 rng(20240611);
  int compared = 0;
  for (const auto& alphabet : alphabets) {
    for (size_t window : {1u, 2u, 3u, 7u, 16u, 61u}) {
      for (int round = 0; round < 60; ++round) {
        std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
        std::uniform_int_distribution<size_t> length(0, 400);
        std::u32string text;
        const size_t n = length(rng);
        for (size_t i = 0; i < n; ++i) text.push_back(alphabet[pick(rng)]);
        const auto expected = carve_directly(text, window);
        const auto got = carve_all(to_utf8(text), window);
        ASSERT_EQ(got, expected) << "window " << window << ", text " << to_utf8(text);
        ++compared;
      }
    }
  }
  EXPECT_EQ(compared, 4 * 6 * 60);
}

TEST(Carve, LongTextsWhereOldBracesLeaveTheWindow) {
  // Long enough for braces to be forgotten and the stacks compacted.
  std::mt19937 rng(77);
  const std::u32string alphabet = U"{{{{{{}\"\\ab";
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  for (size_t window : {50u, 3000u}) {
    for (int round = 0; round < 3; ++round) {
      std::u32string text;
      for (size_t i = 0; i < 30000; ++i) text.push_back(alphabet[pick(rng)]);
      ASSERT_EQ(carve_all(to_utf8(text), window), carve_directly(text, window)) << "window " << window << ", round " << round;
    }
  }
}

TEST(Carve, KnownStretches) {
  struct Case {
    const char* label;
    std::string text;
    std::vector<std::string> candidates;
  };
  const Case cases[] = {
      {"braces and escaped quotes inside strings", R"(xx{"a":"}{\"}","b":{"c":1}}yy)",
       {R"({"a":"}{\"}","b":{"c":1}})"}},
      {"nested objects are not handed out again", R"({"item":[{"x":1}]} {"y":2})",
       {R"({"item":[{"x":1}]})", R"({"y":2})"}},
      {"a lone brace before a complete object", R"({ {"a":1})", {R"({"a":1})"}},
      {"a stray close joins the lone brace and the object", R"({ {"a":1} })", {R"({ {"a":1} })"}},
      {"square brackets are not counted", R"({"a":[}])", {R"({"a":[})"}},
      {"nothing", "no braces here", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(carve_all(c.text, kCarveWindow), c.candidates) << c.label;
}

TEST(Carve, TheWindowCountsCharactersNotBytes) {
  // 5 characters in 6 bytes: closes within a window of 5, not of 4.
  const std::string text = "{\"é\"}";
  EXPECT_EQ(carve_all(text, 5), std::vector<std::string>{text});
  EXPECT_TRUE(carve_all(text, 4).empty());
}

}  // namespace
}  // namespace tavelin::postman
