// JSON column text nested far deeper than any argument may be: read,
// pushed, compared and kept in conflicts without walking it as a tree
// (which would recurse once per level and exhaust the stack).
#include <string>

#include "base/args.h"
#include "sync/apply.h"
#include "sync/conflicts.h"
#include "sync/sync_commands.h"
#include "sync/sync_test_support.h"

namespace tavelin::sync {
namespace {

using testing::OJson;
using testing::op;
using testing::SyncTest;

std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

class DeepJsonTest : public SyncTest {
 protected:
  std::string text(const Result<std::string>& r) { return r.ok() ? r.value() : "error: " + r.error(); }
};

TEST_F(DeepJsonTest, DeepColumnTextTravelsAsTextThroughPullConflictAndPush) {
  const std::string deep = nested(100000);
  workspace("w1", "W", 1000, "synced");
  // Pulled from another device: the text is stored as it came.
  const Json pulled = {{"id", "r1"}, {"workspaceId", "w1"}, {"name", "Theirs"}, {"headers", deep},
                       {"createdAt", 1}, {"updatedAt", 2}};
  const auto created = apply_pulled_batch(db(), {op("request", "r1", "create", pulled)});
  EXPECT_TRUE(created.errors.empty()) << created.errors.front();
  EXPECT_EQ(value("SELECT length(headers) FROM requests WHERE id = 'r1'"), std::to_string(deep.size()));
  EXPECT_EQ(row("request", "r1")["headers"], deep);

  // Edited here, then changed there again: a conflict is recorded and listed.
  sql("UPDATE requests SET name = 'Mine', sync_status = 'pending' WHERE id = 'r1'");
  Json again = pulled;
  again["name"] = "Theirs again";
  again["updatedAt"] = 3;
  // A later change there: an operation no newer than the one applied is
  // one this device has seen.
  const auto conflicted =
      apply_pulled_batch(db(), {op("request", "r1", "update", again, "2024-06-10T06:13:21.000+00:00")});
  ASSERT_EQ(conflicted.conflicts.size(), 1u);
  const OJson listed = parse(get_sync_conflicts(db()));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["localData"]["headers"], deep);
  EXPECT_EQ(listed[0]["remoteData"]["headers"], deep);

  // Kept local, pushed as text, and marked synced once pushed as it is.
  EXPECT_EQ(text(resolve_sync_conflict(db(), conflicted.conflicts[0].id, "keep_local")), "null");
  const std::string pending = text(get_pending_operations(db()));
  const auto as_pulled = args::parse_text("apply_remote_sync", "{\"operations\":" + pending + "}");
  ASSERT_TRUE(as_pulled.ok()) << as_pulled.error();
  EXPECT_EQ(as_pulled.value()["operations"][0]["data"]["headers"], deep);
  const auto ops = collect_pending_operations(db());
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(text(mark_operations_synced(db(), ops)), "null");
  EXPECT_EQ(sync_status("requests", "r1"), "synced");
}

TEST_F(DeepJsonTest, ColumnTextTravelsAsJsonOnlyWhereThePullingDeviceCanReadIt) {
  workspace("w1", "W", 1000, "synced");
  request("r1", "w1");
  request("r2", "w1");
  sql("UPDATE requests SET headers = '" + nested(kMaxColumnNesting) + "' WHERE id = 'r1'");
  sql("UPDATE requests SET headers = '" + nested(kMaxColumnNesting + 1) + "' WHERE id = 'r2'");
  // JSON up to a NUL byte, then anything: not JSON, however the parser reads it.
  request("r3", "w1");
  sql("UPDATE requests SET headers = CAST(X'5B315D007D7B' AS TEXT) WHERE id = 'r3'");
  EXPECT_EQ(row("request", "r3")["headers"], std::string("[1]\0}{", 6));
  EXPECT_TRUE(row("request", "r1")["headers"].is_array());
  EXPECT_TRUE(row("request", "r2")["headers"].is_string());
  const std::string pending = text(get_pending_operations(db()));
  const auto as_pulled = args::parse_text("apply_remote_sync", "{\"operations\":" + pending + "}");
  ASSERT_TRUE(as_pulled.ok()) << as_pulled.error();
  ASSERT_EQ(as_pulled.value()["operations"].size(), 3u);
  EXPECT_TRUE(as_pulled.value()["operations"][0]["data"]["headers"].is_array());
  EXPECT_TRUE(as_pulled.value()["operations"][1]["data"]["headers"].is_string());
  EXPECT_EQ(as_pulled.value()["operations"][2]["data"]["headers"], std::string("[1]\0}{", 6));
  const auto ops = collect_pending_operations(db());
  EXPECT_EQ(ops.size(), 3u);
  EXPECT_EQ(text(mark_operations_synced(db(), ops)), "null");
  EXPECT_EQ(count("SELECT COUNT(*) FROM requests WHERE sync_status = 'synced'"), 3);
}

TEST_F(DeepJsonTest, DeepConflictRecordsAreErrorValues) {
  workspace("w1", "Mine", 1000);
  const std::string deep = nested(100000);
  sql("INSERT INTO sync_conflicts (id, entity_type, entity_id, entity_name, local_data, remote_data, local_timestamp, "
      "remote_timestamp, created_at) VALUES ('k1', 'workspace', 'w1', 'N', '" + deep + "', '" + deep + "', 7, 't', 2)");
  const OJson listed = parse(get_sync_conflicts(db()));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(listed[0]["localData"].is_null());
  EXPECT_TRUE(listed[0]["remoteData"].is_null());
  for (const char* how : {"keep_remote", "keep_both"}) {
    EXPECT_EQ(text(resolve_sync_conflict(db(), "k1", how)), "error: nested deeper than 1000 levels") << how;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_conflicts WHERE resolved = 0"), 1);
  EXPECT_EQ(value("SELECT name FROM workspaces"), "Mine");
}

TEST_F(DeepJsonTest, DeepAnswersBodiesAndHeldOperationsAreErrorValues) {
  const std::string deep = nested(100000);
  workspace("w1", "W", 1000, "synced");
  request("r1", "w1", "Mine");  // pending
  EXPECT_EQ(text(apply_pulled_answer(db(), "{\"operations\":" + deep + "}", 1'000'000'000)),
            "error: The pull answer is not JSON");
  EXPECT_EQ(text(mark_pushed_batch(db(), "{\"operations\":[{\"data\":" + deep + "}]}")),
            "error: The push body is not JSON");

  // A pulled change of the pending row with deep text: a conflict, kept as text.
  const std::string answer =
      R"({"operations":[{"entityType":"request","entityId":"r1","action":"update","data":{"id":"r1",)"
      R"("workspaceId":"w1","name":"Theirs","headers":")" + deep + R"(","createdAt":1,"updatedAt":5},)"
      R"("timestamp":"1970-01-01T00:00:00.005+00:00","clientId":"other"}]})";
  const OJson applied = parse(apply_pulled_answer(db(), answer, 1'000'000'000));
  ASSERT_EQ(applied["conflicts"].size(), 1u);
  EXPECT_EQ(applied["conflicts"][0]["remoteData"]["headers"], deep);

  // Pushed in batches as text; held operations that do not read are none.
  sql("UPDATE requests SET headers = '" + deep + "' WHERE id = 'r1'");
  sql("DELETE FROM sync_conflicts");
  const OJson batches = parse(get_push_batches(db(), 10));
  ASSERT_EQ(batches["batches"].size(), 1u);
  EXPECT_EQ(OJson::parse(batches["batches"][0].get<std::string>())["operations"][0]["data"]["headers"], deep);
  sql("INSERT OR REPLACE INTO sync_meta (key, value) VALUES ('held_operations', '[" + deep + "]')");
  sql("UPDATE requests SET sync_status = 'synced'");
  EXPECT_TRUE(parse(apply_pulled_answer(db(), R"({"operations":[]})", 1'000'000'000))["errors"].empty());
}

}  // namespace
}  // namespace tavelin::sync
