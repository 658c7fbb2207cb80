// The native index against the page's own model of a body: every answer of
// the table in testdata/body_index_cases.json (written from the page's
// model, see ui/workbench/response/body-index-parity.test.ts) must come out
// the same, for nested values, empty containers, long strings, non-ASCII
// text, nesting deeper than 1,000 levels and bodies that are not JSON.
#include "http/body_index.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace tavelin::http {
namespace {

nlohmann::json load_cases() {
  std::ifstream in(std::string(TAVELIN_SOURCE_DIR) + "/src/http/testdata/body_index_cases.json");
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

TEST(BodyIndex, AnswersAsThePageModelDoes) {
  const nlohmann::json cases = load_cases();
  ASSERT_GT(cases.size(), 10u);
  for (const nlohmann::json& c : cases) {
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
               {5e-324, "5e-324"}, {2.5e-7, "2.5e-7"}};
  for (const Case& c : cases) EXPECT_EQ(js_number_text(c.v), c.text) << c.text;
}

}  // namespace
}  // namespace tavelin::http
