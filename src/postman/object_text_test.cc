// The flat object writer against the tree it stands in for: every input is
// read both ways, and both must agree on whether it is a JSON object and,
// when it is, on every byte of the text written.
#include "postman/object_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/json_reader.h"
#include "postman/json_text.h"

namespace tavelin::postman {
namespace {

// The tree's answer: the text, or nullopt when it is not a JSON object.
std::optional<std::string> through_tree(std::string_view text) {
  Result<Json> read = json_reader::parse(text, kMaxJsonDepth);
  if (!read.ok() || !read.value().is_object()) return std::nullopt;
  auto written = write_json(read.value());
  if (!written.ok()) return std::nullopt;
  return written.value();
}

std::optional<std::string> through_flat(ObjectText& o, std::string_view text) {
  if (!o.read(text)) return std::nullopt;
  std::string out = "prefix kept:";
  o.write(out);
  EXPECT_EQ(out.substr(0, 12), "prefix kept:");
  return out.substr(12);
}

void expect_same(ObjectText& o, const std::string& text) {
  const auto tree = through_tree(text);
  const auto flat = through_flat(o, text);
  ASSERT_EQ(tree.has_value(), flat.has_value()) << text;
  if (!tree) return;
  EXPECT_EQ(*tree, *flat) << text;
  // The members the sorting into lists asks about.
  const Json parsed = Json::parse(text);
  for (const char* key : {"request", "name", "url", "method", "item", "info", "values", "a", ""}) {
    EXPECT_EQ(o.has(key), parsed.contains(key)) << key << " in " << text;
    EXPECT_EQ(o.has_array(key), parsed.contains(key) && parsed[key].is_array()) << key << " in " << text;
  }
}

TEST(ObjectText, WritesWhatTheTreeWrites) {
  const std::string deep128 = std::string(127, '[') + std::string(127, ']');
  const std::vector<std::string> cases = {
      // Key order, repeated keys (the last value stays, in the sorted place)
      R"({"b":1,"a":2,"c":{"z":1,"y":[3,{"k":1,"j":2}]}})",
      R"({"a":1,"b":2,"a":3})",
      R"({"a":{"x":1},"a":[1,2],"b":0,"a":"last"})",
      R"({"item":[1],"item":{"not":"array"},"name":"n"})",
      R"({"values":{"x":1},"values":[],"name":"env"})",
      R"({"B":1,"a":2,"_":3,"é":4,"e":5,"":6,"\u0000":7})",
      R"({"ab":1,"a":2,"abc":3,"a\u0062":4})",
      // Strings: escapes, unicode, controls
      R"({"s":"quote \" backslash \\ slash \/ \b\f\n\r\t end"})",
      R"({"s":"\u0041\u00e9\u00E9\u20ac\ud83d\ude00 \u0001\u001f\u007f\u0000"})",
      "{\"s\":\"raw é € 😀 \x7f\"}",
      R"({"s":"\ud83d"})",
      R"({"s":"\ude00"})",
      R"({"s":"\ud83d\u0041"})",
      R"({"s":"\x41"})",
      R"({"s":"\u12"})",
      "{\"s\":\"tab\there\"}",
      "{\"s\":\"nul\0byte\"}",
      "{\"s\":\"bad \xC3\x28 utf8\"}",
      "{\"s\":\"overlong \xC0\xAF\"}",
      "{\"s\":\"surrogate \xED\xA0\x80\"}",
      // Numbers
      R"({"n":[0,-0,1,-1,123456789,9223372036854775807,-9223372036854775808,18446744073709551615]})",
      R"({"n":[18446744073709551616,-9223372036854775809,1e2,1E2,1e+2,1e-2,0.1,-0.0,0.0,1.50,2.5e-7]})",
      R"({"n":[1e308,1.7976931348623157e308,4.9e-324,1e-400,123456789012345678901234567890,3.141592653589793238]})",
      R"({"n":1e400})",
      R"({"n":-1e400})",
      R"({"n":01})",
      R"({"n":1.})",
      R"({"n":.5})",
      R"({"n":+1})",
      R"({"n":1e})",
      R"({"n":-})",
      R"({"n":0x10})",
      R"({"n":NaN})",
      // Literals and structure
      R"({"t":true,"f":false,"z":null,"e":[],"o":{},"ee":[[]],"oo":{"":{}}})",
      R"({"t":tru})",
      R"({"t":nulll})",
      " {\n\t\"a\" :\r [ 1 , 2 ] ,\"b\":{ } } ",
      R"({"a":1,})",
      R"({"a":[1,]})",
      R"({,"a":1})",
      R"({"a" 1})",
      R"({a:1})",
      R"({'a':1})",
      R"({"a":1}})",
      R"({"a":1} {"b":2})",
      R"({"a":1)",
      R"([{"a":1}])",
      R"("text")",
      "{\"a\":1}\v",
      "{\"a\":\f1}",
      "{\"a\":1}\0",
      // Nesting at and past the limit
      "{\"d\":" + deep128 + "}",
      "{\"d\":[" + deep128 + "]}",
      // The shape of the records the desktop store keeps
      R"({"name":"Café 1 request 0","request":{"method":"POST","url":"https://api.example.com/v1/items/0",)"
      R"("header":[{"key":"Content-Type","value":"application/json"}],"body":{"mode":"raw","raw":"{\"a\":1}"}}})",
  };
  ObjectText o;
  for (const std::string& text : cases) expect_same(o, text);
}

// Objects built at random from pieces chosen to meet the corners above,
// then some of them damaged by a byte or two: the two readings still agree.
TEST(ObjectText, AgreesWithTheTreeOnGeneratedObjects) {
  std::mt19937 rng(27);
  const std::vector<std::string> keys = {"\"a\"", "\"b\"", "\"name\"", "\"item\"", "\"values\"", "\"é\"",
                                         "\"\\u0061\"", "\"a\\\"b\"", "\"\"", "\"B\"", "\"ab\""};
  const std::vector<std::string> scalars = {"0", "-0", "1", "-12", "1.5", "1e3", "-2.5E-3", "18446744073709551616",
                                            "true", "false", "null", "\"\"", "\"x\\ny\"", "\"\\u00e9\\ud83d\\ude00\"",
                                            "\"€\"", "\"\\/\\b\\u001F\"", "0.30000000000000004", "100000000000000000000.0"};
  std::function<std::string(int)> value = [&](int depth) -> std::string {
    const unsigned pick = rng() % 10;
    if (depth > 4 || pick < 5) return scalars[rng() % scalars.size()];
    std::string out;
    const unsigned n = rng() % 5;
    if (pick < 7) {
      out = "[";
      for (unsigned i = 0; i < n; ++i) out += (i ? "," : "") + value(depth + 1);
      return out + "]";
    }
    out = "{";
    for (unsigned i = 0; i < n; ++i) out += (i ? "," : "") + keys[rng() % keys.size()] + ":" + value(depth + 1);
    return out + "}";
  };
  const std::string damage = "{}[]\",:\\ 0e.-\x01\xC3";
  ObjectText o;
  for (int round = 0; round < 3000; ++round) {
    std::string text = "{";
    const unsigned n = 1 + rng() % 6;
    for (unsigned i = 0; i < n; ++i) text += (i ? "," : "") + keys[rng() % keys.size()] + ":" + value(0);
    text += "}";
    if (round % 3 == 0) {
      const unsigned hits = 1 + rng() % 2;
      for (unsigned h = 0; h < hits; ++h) text[rng() % text.size()] = damage[rng() % damage.size()];
    }
    expect_same(o, text);
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace tavelin::postman
