// History commands: newest first, limits, removal per workspace.
#include <gtest/gtest.h>

#include "store/store_test_support.h"

namespace tavelin::store {
namespace {

// Fixture that gives each test a fresh workspace in ws_ and helpers to build entries and read
// URLs.
class HistoryCommands : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ws_ = new_workspace();
  }
  AddHistoryData entry(const std::string& ws, const std::string& url) {
    // A loose entry with no request id and no request body, a 200 status and response body "ok".
    return AddHistoryData{std::nullopt, ws, "GET", url, R"({"a":"b"})", std::nullopt, 200, "{}", "ok", 2, 15};
  }
  std::string urls(const std::optional<uint32_t>& limit) {
    std::string out;
    // URLs in listing order, each followed by a space.
    for (const auto& h : ok(list_history(db(), ws_, limit))) out += h["url"].get<std::string>() + " ";
    return out;
  }
  std::string ws_;
};

TEST_F(HistoryCommands, AddAnswersWhatItStored) {
  const std::string req = new_request(ws_);
  AddHistoryData data{req, ws_, "POST", "https://x.test", "{}", "request body", 503, R"({"retry-after":"1"})",
                      std::nullopt, 0, 1234};
  // The answer is built from the arguments; the listing check below confirms it matches the stored
  // row key for key.
  auto added = ok(add_history_entry(db(), data));
  EXPECT_EQ(added["requestId"], req);
  EXPECT_EQ(added["requestBody"], "request body");
  EXPECT_TRUE(added["responseBody"].is_null());
  EXPECT_EQ(added["responseStatus"], 503);
  EXPECT_EQ(added["duration"], 1234);
  EXPECT_EQ(ok(list_history(db(), ws_, std::nullopt))[0], added);
  // An absent response body is stored as SQL NULL, not as empty text.
  EXPECT_EQ(value("SELECT ifnull(response_body, 'NULL') FROM request_history"), "NULL");

  auto bare = entry(ws_, "u");
  bare.response_body.reset();
  auto nulls = ok(add_history_entry(db(), bare));
  EXPECT_TRUE(nulls["requestId"].is_null());
  EXPECT_TRUE(nulls["requestBody"].is_null());
  EXPECT_TRUE(nulls["responseBody"].is_null());

  ok(delete_request(db(), req));
  data.request_id = req;
  // The deleted request's row remains, so the foreign key from history to it still holds.
  ok(add_history_entry(db(), data));  // a deleted saved request still exists

  struct Case {
    const char* what;
    std::optional<std::string> request;
    std::string ws;
  } bad[] = {{"unknown workspace", std::nullopt, "nope"}, {"unknown request", std::string("nope"), ws_}};
  for (const auto& c : bad) {
    auto d = entry(c.ws, "u");
    d.request_id = c.request;
    EXPECT_EQ(fails(add_history_entry(db(), d)), "FOREIGN KEY constraint failed") << c.what;
  }
}

TEST_F(HistoryCommands, ListNewestFirstWithLimit) {
  // 55 entries, five more than the default limit of 50.
  for (int i = 0; i < 55; ++i) ok(add_history_entry(db(), entry(ws_, std::to_string(i))));
  // Setting created_at to each URL's number makes the newest-first order 54 down to 0 with no
  // ties.
  sql("UPDATE request_history SET created_at = CAST(url AS INTEGER)");
  struct Case {
    std::optional<uint32_t> limit;
    size_t count;
    const char* first;
  } cases[] = {{std::nullopt, 50, "54"}, {1, 1, "54"}, {0, 0, ""}, {100, 55, "54"}};
  for (const auto& c : cases) {
    auto listed = ok(list_history(db(), ws_, c.limit));
    // A missing limit prints as 9999 in failure messages.
    EXPECT_EQ(listed.size(), c.count) << c.limit.value_or(9999);
    if (c.count) {
      EXPECT_EQ(listed[0]["url"], c.first);
    }
  }
  EXPECT_EQ(urls(3), "54 53 52 ");
}

TEST_F(HistoryCommands, ClearRemovesOneWorkspace) {
  const std::string other = new_workspace("Other");
  const std::string req = new_request(ws_);
  auto saved = entry(ws_, "saved");
  saved.request_id = req;
  ok(add_history_entry(db(), saved));
  ok(add_history_entry(db(), entry(ws_, "loose")));
  ok(add_history_entry(db(), entry(other, "elsewhere")));

  EXPECT_EQ(ok(clear_history(db(), ws_)).dump(), "null");
  // Every ws_ row is gone, including the one tied to a saved request.
  EXPECT_EQ(count("SELECT count(*) FROM request_history WHERE workspace_id = '" + ws_ + "'"), 0);
  EXPECT_EQ(ok(list_history(db(), other, std::nullopt)).size(), 1u);
  // Clearing a workspace with no history still succeeds.
  EXPECT_EQ(ok(clear_history(db(), ws_)).dump(), "null");
}

TEST_F(HistoryCommands, HeadsLeaveOutBodiesThatOneEntryAnswersAlone) {
  auto big = entry(ws_, "big");
  // A body of 3 << 20 = 3145728 bytes.
  big.response_body = std::string(3 << 20, 'x');
  ok(record_history_entry(db(), big));
  auto none = entry(ws_, "none");
  none.response_body.reset();
  // record_history_entry answers null instead of the stored entry.
  EXPECT_TRUE(ok(record_history_entry(db(), none)).is_null());

  const auto full = ok(list_history(db(), ws_, std::nullopt));
  const auto heads = ok(list_history_heads(db(), ws_, std::nullopt));
  ASSERT_EQ(heads.size(), 2u);
  for (size_t i = 0; i < heads.size(); ++i) {
    EXPECT_TRUE(heads[i]["responseBody"].is_null()) << i;
    auto without = full[i];
    without["responseBody"] = nullptr;
    // Only the body differs between the two listings.
    EXPECT_EQ(heads[i], without) << i;  // every other key, in the same order
  }
  // get_history_body answers the stored body as the same JSON string the full listing holds, and
  // null for an entry stored without one.
  EXPECT_EQ(ok(get_history_body(db(), full[1]["id"].get<std::string>())), full[1]["responseBody"]);
  EXPECT_TRUE(ok(get_history_body(db(), full[0]["id"].get<std::string>())).is_null());
  EXPECT_EQ(fails(get_history_body(db(), "nope")), "History entry not found");
}

}  // namespace
}  // namespace tavelin::store
