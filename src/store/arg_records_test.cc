// Decoding texts of the command surface, as tables of cases.
#include "base/args.h"

#include <gtest/gtest.h>

#include "store/arg_records.h"

namespace tavelin {
namespace {

using args::Json;

// Checks, case by case, the exact error texts that argument decoding produces. The cases cover how
// args::describe renders each kind of JSON value, how the store's record readers take a record as
// a keyed object or as a positional array, and how args::Arguments reports a wrong, missing or
// bytes-only value for one key. Each table pairs an input with the text wanted, or with "ok" when
// decoding must succeed. The helper folds a result into that same string, so one EXPECT_EQ covers
// both outcomes.
std::string detail_of_add_history(const std::string& text) {
  auto r = store::read_add_history_data(Json::parse(text));
  return r.ok() ? "ok" : r.error();
}

// A float with a zero fraction loses it in its text: 3.0 renders as `3` and 1e3 as `1000`. The
// largest u64 still renders as an integer, and strings keep their quotes and escapes.
TEST(Describe, RendersEachKind) {
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"-7", "integer `-7`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"5.5", "floating point `5.5`"},
      {"3.0", "floating point `3`"},
      {"1e3", "floating point `1000`"},
      {R"("a\"b\n")", R"(string "a\"b\n")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  // The streamed input names the failing case, since the table carries no labels of its own.
  for (const auto& c : cases) EXPECT_EQ(args::describe(Json::parse(c.json)), c.want) << c.json;
}

TEST(ReadRecord, AddHistoryDataCases) {
  // Every required key of the object form except duration, so each case adds or changes only the
  // field it tests.
  const std::string base =
      R"("workspaceId":"w","method":"GET","url":"u","requestHeaders":"{}","responseStatus":200,"responseHeaders":"{}","responseSize":0)";
  // In the object form, unknown keys and a null optional pass. In the array form exactly 11
  // elements are wanted: shorter lists report the expected count and longer ones report "fewer
  // elements". 9223372036854775808 is INT64_MAX plus one, so it is a value error rather than a
  // type error.
  struct Case {
    std::string json;
    std::string want;
  } cases[] = {
      {"{" + base + R"(,"duration":5})", "ok"},
      {"{" + base + "}", "missing field `duration`"},
      {R"({"method":"GET"})", "missing field `workspaceId`"},
      {"{" + base + R"(,"duration":5.5})", "invalid type: floating point `5.5`, expected i64"},
      {"{" + base + R"(,"duration":"5"})", R"(invalid type: string "5", expected i64)"},
      {"{" + base + R"(,"duration":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      // Of two wrong values the key that sorts first is reported.
      {R"({"url":1,"method":null})", "invalid type: null, expected a string"},
      {"{" + base + R"(,"duration":5,"requestId":null,"unknown":[1]})", "ok"},
      {R"("text")", R"(invalid type: string "text", expected struct AddHistoryData)"},
      {R"([null,"w","GET","u","{}",null,200,"{}",null,0,5])", "ok"},
      {R"([null,"w","GET"])", "invalid length 3, expected struct AddHistoryData with 11 elements"},
      {R"([null,"w","GET","u","{}",null,200,"{}",null,0,5,1])",
       "invalid length 12, expected fewer elements in array"},
      {R"([1])", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(detail_of_add_history(c.json), c.want) << c.json;
}

TEST(ReadRecord, ReorderItemForms) {
  // The array form is positional: the first element is the id and the second is the sort order.
  auto by_array = store::read_reorder_item(Json::parse(R"(["id-1", 3])"));
  ASSERT_TRUE(by_array.ok());
  EXPECT_EQ(by_array->id, "id-1");
  EXPECT_EQ(by_array->sort_order, 3);

  // 3.0 is refused for sortOrder although it is whole: a float is not taken as an integer, and its
  // text drops the fraction.
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {R"(["id-1"])", "invalid length 1, expected struct ReorderItem with 2 elements"},
      {R"(["id-1", 3, 4])", "invalid length 3, expected fewer elements in array"},
      {"[]", "invalid length 0, expected struct ReorderItem with 2 elements"},
      {R"({"id":"x","sortOrder":3.0})", "invalid type: floating point `3`, expected i64"},
  };
  for (const auto& c : cases) {
    auto r = store::read_reorder_item(Json::parse(c.json));
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error(), c.want) << c.json;
  }
}

TEST(ReadRecord, OptionalNullIsNotGiven) {
  // A null optional decodes the same as an absent key.
  auto r = store::read_update_request_data(Json::parse(R"({"collectionId":null,"name":"n"})"));
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->collection_id.has_value());
  EXPECT_EQ(r->name, "n");

  // Every field here is optional, so an empty object decodes, while a string does not.
  auto empty = store::read_update_collection_data(Json::parse("{}"));
  EXPECT_TRUE(empty.ok());
  auto text = store::read_update_collection_data(Json::parse(R"("x")"));
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), R"(invalid type: string "x", expected struct UpdateCollectionData)");
}

// Every error is prefixed with the key and command. For u32, -1 and 4294967296 (2^32) are value
// errors, while 2.5 is a type error. text_or_null accepts an array payload and a null value.
TEST(Arguments, TopLevelKinds) {
  struct Case {
    const char* payload;  // nullptr: a raw byte payload
    const char* kind;
    const char* want;
  } cases[] = {
      {"{}", "text", "invalid args `name` for command `cmd`: command cmd missing required key name"},
      {R"({"name":5})", "text", "invalid args `name` for command `cmd`: invalid type: integer `5`, expected a string"},
      {R"({"name":"x"})", "text", "ok"},
      {nullptr, "text",
       "invalid args `name` for command `cmd`: command cmd expected a value for key name but the IPC call used a "
       "bytes payload"},
      {"[]", "text_or_null", "ok"},
      {R"({"name":null})", "text_or_null", "ok"},
      {R"({"name":0})", "u32", "ok"},
      {R"({"name":-1})", "u32", "invalid args `name` for command `cmd`: invalid value: integer `-1`, expected u32"},
      {R"({"name":4294967296})", "u32",
       "invalid args `name` for command `cmd`: invalid value: integer `4294967296`, expected u32"},
      {R"({"name":2.5})", "u32",
       "invalid args `name` for command `cmd`: invalid type: floating point `2.5`, expected u32"},
      {R"({"name":3.0})", "i64", "invalid args `name` for command `cmd`: invalid type: floating point `3`, expected i64"},
      {R"({"name":3})", "i64", "ok"},
  };
  for (const auto& c : cases) {
    std::optional<Json> payload;
    // An empty optional stands for a bytes payload, which is handed to Arguments as a null
    // pointer.
    if (c.payload) payload = Json::parse(c.payload);
    args::Arguments a("cmd", payload ? &*payload : nullptr);
    std::string got;
    // Any kind other than the three named falls through to i64.
    const std::string kind = c.kind;
    if (kind == "text") {
      auto r = a.text("name");
      got = r.ok() ? "ok" : r.error();
    } else if (kind == "text_or_null") {
      auto r = a.text_or_null("name");
      got = r.ok() ? "ok" : r.error();
    } else if (kind == "u32") {
      auto r = a.u32_or_null("name");
      got = r.ok() ? "ok" : r.error();
    } else {
      auto r = a.i64("name");
      got = r.ok() ? "ok" : r.error();
    }
    EXPECT_EQ(got, c.want) << (c.payload ? c.payload : "(bytes)") << " as " << c.kind;
  }
}

}  // namespace
}  // namespace tavelin
