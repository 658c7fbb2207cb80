// The native index against the page's own model of a body: every answer of
// the table in testdata/body_index_cases.json (written from the page's
// model, see ui/workbench/response/body-index-parity.test.ts) must come out
// the same, for nested values, empty containers, long strings, non-ASCII,
// wide and combining characters, byte order marks, lone surrogates, CRLF,
// nesting deeper than 65,535 levels and bodies that are not JSON.
#include "viewer/body_index.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace tavelin::viewer {
namespace {

nlohmann::json load_cases() {
  std::ifstream in(std::string(TAVELIN_SOURCE_DIR) + "/src/viewer/testdata/body_index_cases.json");
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

TEST(BodyIndex, AnswersAsThePageModelDoes) {
  const nlohmann::json cases = load_cases();
  ASSERT_GT(cases.size(), 10u);
  // Each case stops at its first wrong answer; the others still run.
  for (const nlohmann::json& c : cases) {
    [&] {
      const std::string name = c["name"];
      BodyIndex index(std::make_shared<const std::string>(c["body"].get<std::string>()));
      size_t step = 0;
      for (const nlohmann::json& s : c["steps"]) {
        Result<std::string> got = index.answer(s["q"].dump());
        ASSERT_TRUE(got.ok()) << name << " step " << step << " " << s["q"].dump() << ": " << got.error();
        const nlohmann::json answer = nlohmann::json::parse(*got);
        ASSERT_EQ(answer, s["a"]) << name << " step " << step << " " << s["q"].dump();
        ++step;
      }
    }();
  }
}

TEST(BodyIndex, DeepNestingBeyondTheParsersDefault) {
  // Far deeper than the page's own parser's nesting: parsed, not refused.
  std::string body = std::string(5000, '[') + "1" + std::string(5000, ']');
  BodyIndex index(std::make_shared<const std::string>(body));
  EXPECT_TRUE(index.is_json());
  // Five expanded levels, the collapsed sixth on one line, five closing lines.
  EXPECT_EQ(index.tree_layout(RowMetrics{}), 11u);
}

TEST(BodyIndex, ABodyOfMillionsOfLinesAnswersAsASmallOneDoes) {
  // Arrays of several megabytes live on their own allocation path.
  const size_t n = 1200000;
  std::string body = "[";
  for (size_t i = 0; i < n; ++i) body += i ? ",7" : "7";
  body += "]";
  BodyIndex index(std::make_shared<const std::string>(body));
  ASSERT_TRUE(index.is_json());
  EXPECT_EQ(index.raw_length(), body.size());
  EXPECT_GT(index.index_bytes(), n * 9);
  EXPECT_EQ(index.tree_layout(RowMetrics{}), n + 2);
  const nlohmann::json last = nlohmann::json::parse(index.tree_slice(n, n + 2));
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0]["text"], "7");
  EXPECT_EQ(last[0]["comma"], false);
  EXPECT_EQ(last[1]["kind"], 3);
  EXPECT_EQ(index.toggle(0, false), 1u);
  EXPECT_EQ(index.text_layout(BodyIndex::Kind::kDisplay, RowMetrics{}), n + 2);
  EXPECT_EQ(index.search("7"), n);
}

// Where each match of `query` starts in each line of the display text:
// found here the plain way, and by the index from its marks.
std::vector<std::pair<size_t, size_t>> plain_matches(const std::string& display, const std::string& query) {
  std::string lower = display, q = query;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : q) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<std::pair<size_t, size_t>> out;
  size_t line = 0, line_start = 0;
  for (size_t at = lower.find(q); at != std::string::npos; at = lower.find(q, at + q.size())) {
    for (size_t nl = lower.find('\n', line_start); nl != std::string::npos && nl < at; nl = lower.find('\n', line_start)) {
      ++line;
      line_start = nl + 1;
    }
    out.emplace_back(line, at - line_start);
  }
  return out;
}

std::vector<std::pair<size_t, size_t>> marked_matches(BodyIndex& index) {
  const size_t rows = index.text_layout(BodyIndex::Kind::kDisplay, RowMetrics{});
  const nlohmann::json slice = nlohmann::json::parse(index.text_slice(BodyIndex::Kind::kDisplay, 0, rows));
  std::vector<std::pair<size_t, size_t>> out;
  for (const nlohmann::json& row : slice) {
    size_t col = 0;
    for (const nlohmann::json& seg : row["segments"]) {
      if (seg.contains("match")) out.emplace_back(row["row"].get<size_t>(), col);
      col += seg["text"].get<std::string>().size();
    }
  }
  return out;
}

TEST(BodyIndex, SearchFindsWhatTheDisplayTextHolds) {
  // Keys and values the display text writes as the body does, and others
  // it writes its own way (escapes, numbers), in compact and spaced bodies.
  const char* bodies[] = {
      R"({"id":1,"email":"a@example.com","tags":["EMAIL","e-mail"],"n":{"email":null}})",
      "{\n  \"Email\" :\t\"x\" ,\r\n \"list\": [ 1.50, 1e2, -0, 10, 0.000001, 1e-7 ] }",
      R"({"a\/b":"a\/b","k\u0065y":"\u0041a","plain":"aa aaa","tab":"a\tb","q":"say \"aa\""})",
      R"(["aaaa","AaAa",{"aa":"aa"},[],{},true,false,null])",
      R"({"émail":"ÉMAIL email","x":"日本 aa"})",
      R"({"b":"aa","1":"aa","b":"aaa"})",  // put in the engine's order
  };
  const char* queries[] = {"a", "aa", "email", "e", "1", "0", "e2", "a/b", "ey", "-0", "true", "null", "mail", "1e", "5"};
  for (const char* body : bodies) {
    BodyIndex index(std::make_shared<const std::string>(body));
    ASSERT_TRUE(index.is_json()) << body;
    const std::string display = index.display_text();
    for (const char* q : queries) {
      const auto want = plain_matches(display, q);
      const std::optional<size_t> count = index.search(q);
      ASSERT_TRUE(count.has_value());
      EXPECT_EQ(*count, want.size()) << body << " / " << q;
      EXPECT_EQ(marked_matches(index), want) << body << " / " << q;
    }
  }
}

TEST(BodyIndex, ASupersededSearchStopsAndIsForgotten) {
  std::string body = "[";
  for (int i = 0; i < 20000; ++i) body += std::string(i ? "," : "") + "\"item " + std::to_string(i) + "\"";
  body += "]";
  BodyIndex index(std::make_shared<const std::string>(body));
  std::atomic<uint64_t> seq{2};
  // Asked as number 1, while number 2 is the newest: it stops.
  EXPECT_FALSE(index.search("item", SearchCancel{&seq, 1}).has_value());
  Result<std::string> stopped = index.answer(R"(["search","item"])", SearchCancel{&seq, 1});
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error(), BodyIndex::kSuperseded);
  // The stopped query is not taken for done: asked again, it counts.
  EXPECT_EQ(index.search("item", SearchCancel{&seq, 2}), 20000u);
  EXPECT_EQ(index.search("item"), 20000u);
}

TEST(BodyIndex, AWidthSeenBeforeLaysOutAsAFreshIndexDoes) {
  // The rows kept for the width before must not outlive a toggle.
  const std::string body =
      R"({"long":")" + std::string(300, 'x') + R"(","list":[{"k":"a value long enough to wrap at twenty"},[1,2,3],{"deep":{"a":{"b":{"c":[1]}}}}]})";
  const RowMetrics wide{400, 8, 16, 16, 8, 8}, narrow{160, 8, 16, 16, 8, 8};
  BodyIndex index(std::make_shared<const std::string>(body));
  index.tree_layout(wide);
  index.tree_layout(narrow);
  index.toggle(3, false);
  index.tree_layout(wide);
  index.toggle(3, true);
  index.toggle(1, false);
  index.tree_layout(narrow);
  const size_t back = index.tree_layout(wide);
  BodyIndex fresh(std::make_shared<const std::string>(body));
  fresh.toggle(1, false);
  EXPECT_EQ(fresh.tree_layout(wide), back);
  EXPECT_EQ(fresh.tree_slice(0, 100), index.tree_slice(0, 100));
  index.toggle(1, true);
  fresh.toggle(1, true);
  EXPECT_EQ(fresh.tree_slice(0, 100), index.tree_slice(0, 100));
  EXPECT_EQ(fresh.tree_layout(narrow), index.tree_layout(narrow));
  EXPECT_EQ(fresh.tree_slice(0, 100), index.tree_slice(0, 100));
}

TEST(BodyIndex, RefusesMalformedQuestions) {
  BodyIndex index(std::make_shared<const std::string>("{\"a\":1}"));
  for (const char* q : {"", "{}", "[]", "[1]", "[\"nope\"]", "[\"toggle\",\"x\"]", "[\"textLayout\",\"other\",null]",
                        "[\"treeLayout\",\"wide\"]", "[\"search\",3]"}) {
    EXPECT_FALSE(index.answer(q).ok()) << q;
  }
}

TEST(BodyIndex, WritesNumbersAsTheScriptEngineDoes) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {{0, "0"},          {-0.0, "0"},         {1, "1"},          {-1.5, "-1.5"},         {1e21, "1e+21"},
               {1e20, "100000000000000000000"},         {1.5e300, "1.5e+300"}, {0.000001, "0.000001"},
               {1e-7, "1e-7"},    {0.1, "0.1"},        {123456789012345680000.0, "123456789012345680000"},
               {5e-324, "5e-324"}, {2.5e-7, "2.5e-7"},
               // The longest forms: a line that holds 25 characters more
               // is never measured character by character.
               {-1.2345678901234567e-6, "-0.0000012345678901234567"}, {-1.2345678901234567e-300, "-1.2345678901234568e-300"},
               {-123456789012345680000.0, "-123456789012345680000"}};
  for (const Case& c : cases) EXPECT_EQ(js_number_text(c.v), c.text) << c.text;
}

}  // namespace
}  // namespace tavelin::viewer
