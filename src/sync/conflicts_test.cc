// Listing and resolving conflicts, and the status summary.
#include "sync/conflicts.h"

#include "sync/apply.h"
#include "sync/sync_commands.h"
#include "sync/sync_test_support.h"

namespace tavelin::sync {
namespace {

using testing::OJson;
using testing::op;
using testing::SyncTest;

// Each helper goes through the command layer (resolve_sync_conflict, get_sync_conflicts), so
// results are the JSON text the interface receives.
class ConflictTest : public SyncTest {
 protected:
  // A pending local workspace "Mine" and a recorded conflict with `remote`.
  std::string conflict_with(const Json& remote) {
    // Clearing first lets a test call this twice and still start from one fresh pending "Mine"
    // row, whatever an earlier resolution wrote over w1.
    sql("DELETE FROM workspaces");
    workspace("w1", "Mine", 1000);
    auto r = apply_pulled_batch(db(), {op("workspace", "w1", "update", remote)});
    EXPECT_EQ(r.conflicts.size(), 1u);
    // An empty id, rather than indexing an empty vector, makes a later resolve fail with "Query
    // returned no rows".
    return r.conflicts.empty() ? "" : r.conflicts[0].id;
  }
  std::string resolve(const std::string& id, const std::string& how) {
    auto r = resolve_sync_conflict(db(), id, how);
    // Success and failure fold into one string: a successful resolution returns the text "null", a
    // failure its message.
    return r.ok() ? r.value() : r.error();
  }
  // Resolving never deletes conflict rows, so only the resolved flag separates open ones.
  int64_t open_conflicts() { return count("SELECT COUNT(*) FROM sync_conflicts WHERE resolved = 0"); }
};

TEST_F(ConflictTest, ListsOpenConflictsNewestFirst) {
  EXPECT_EQ(parse(get_sync_conflicts(db())), OJson::array());
  const std::string older = conflict_with(Json::parse(R"({"name":"A"})"));
  // Pinning this conflict to 1 makes the hand-inserted one (created_at 2) the newer, so the DESC
  // order lists k2 first.
  sql("UPDATE sync_conflicts SET created_at = 1");
  // 'not json' comes back as null local data, and the entity 'r' does not exist as a request row.
  sql("INSERT INTO sync_conflicts (id, entity_type, entity_id, entity_name, local_data, remote_data, local_timestamp, "
      "remote_timestamp, created_at) VALUES ('k2', 'request', 'r', 'N', 'not json', '{\"x\":1}', 7, 't', 2)");
  OJson list = parse(get_sync_conflicts(db()));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].dump(),
            R"({"id":"k2","entityType":"request","entityId":"r","entityName":"N","localData":null,)"
            R"("remoteData":{"x":1},"localTimestamp":7,"remoteTimestamp":"t","createdAt":2})");
  EXPECT_EQ(list[1]["id"], older);
  EXPECT_EQ(list[1]["localData"]["name"], "Mine");

  EXPECT_EQ(resolve(older, "keep_local"), "null");
  EXPECT_EQ(parse(get_sync_conflicts(db())).size(), 1u);
  // The UPDATE in mark_pending matches no row for 'r', which is not an error, so the conflict is
  // still marked resolved.
  EXPECT_EQ(resolve("k2", "keep_local"), "null");
  EXPECT_EQ(parse(get_sync_conflicts(db())), OJson::array());
}

TEST_F(ConflictTest, RefusalsLeaveTheConflictOpenAndNothingWritten) {
  const std::string id = conflict_with(Json::parse(R"({"name":"Theirs"})"));
  EXPECT_EQ(resolve("no-such-conflict", "keep_local"), "Query returned no rows");
  EXPECT_EQ(resolve(id, "keep_newest"), "Unknown resolution: keep_newest");
  // Resolution names are compared exactly, so case matters.
  EXPECT_EQ(resolve(id, "Keep_Local"), "Unknown resolution: Keep_Local");
  sql("UPDATE workspaces SET sync_status = 'synced'");
  EXPECT_EQ(open_conflicts(), 1);
  EXPECT_EQ(value("SELECT name || ' ' || sync_status FROM workspaces"), "Mine synced");
  // 'folder' has no sync table, so the lookup fails before any write.
  sql("UPDATE sync_conflicts SET entity_type = 'folder'");
  EXPECT_EQ(resolve(id, "keep_local"), "Unknown entity type: folder");
}

TEST_F(ConflictTest, KeepLocalPendsTheRowAsItIs) {
  const std::string id = conflict_with(Json::parse(R"({"name":"Theirs"})"));
  // keep_local must set 'pending' again even when the row was pushed after the conflict was
  // recorded.
  sql("UPDATE workspaces SET sync_status = 'synced'");  // pushed meanwhile
  EXPECT_EQ(resolve(id, "keep_local"), "null");
  EXPECT_EQ(value("SELECT name || ' ' || sync_status FROM workspaces"), "Mine pending");
  EXPECT_EQ(value("SELECT resolved || ' ' || resolution FROM sync_conflicts"), "1 keep_local");
}

TEST_F(ConflictTest, KeepRemoteWritesTheRemoteVersion) {
  // The row keeps updatedAt 5 from the remote data; the newer change time goes to sync_changes
  // instead, and the row is written 'pending'.
  const std::string id = conflict_with(Json::parse(R"({"name":"Theirs","description":"d","updatedAt":5})"));
  EXPECT_EQ(resolve(id, "keep_remote"), "null");
  EXPECT_EQ(value("SELECT name || ' ' || description || ' ' || updated_at || ' ' || sync_status FROM workspaces"),
            "Theirs d 5 pending");
  EXPECT_EQ(open_conflicts(), 0);

  // Null remote data is rejected by upsert_row; the error returns before the conflict is marked,
  // so one stays open.
  const std::string none = conflict_with(Json());
  EXPECT_EQ(resolve(none, "keep_remote"), "Failed to apply remote: Data is not an object");
  EXPECT_EQ(value("SELECT name FROM workspaces"), "Mine");
  EXPECT_EQ(open_conflicts(), 1);
}

TEST_F(ConflictTest, KeepBothAddsThePendingRemoteCopy) {
  // The copy keeps these snake_case times (11, 12) from the remote data, while its id is replaced
  // by a new UUID string of 36 characters.
  const std::string id = conflict_with(
      Json::parse(R"({"id":"w1","name":"Users","created_at":11,"updated_at":12})"));
  sql("UPDATE workspaces SET sync_status = 'synced'");
  EXPECT_EQ(resolve(id, "keep_both"), "null");
  EXPECT_EQ(value("SELECT name || ' ' || sync_status FROM workspaces WHERE id = 'w1'"), "Mine pending");
  EXPECT_EQ(value("SELECT name || ' ' || created_at || ' ' || updated_at || ' ' || sync_status || ' ' || length(id) "
                  "FROM workspaces WHERE id <> 'w1'"),
            "Users (remote) 11 12 pending 36");
  // Both go out with the next push.
  EXPECT_EQ(collect_pending_operations(db()).size(), 2u);
}

// mark_pending runs before the copy and nothing rolls it back; a non-object remote becomes an
// empty object holding only an id, so the missing name fails the NOT NULL constraint.
TEST_F(ConflictTest, KeepBothWithoutRemoteDataFailsAfterPendingTheRow) {
  const std::string id = conflict_with(Json());
  sql("UPDATE workspaces SET sync_status = 'synced'");
  EXPECT_EQ(resolve(id, "keep_both"), "Failed to create copy: NOT NULL constraint failed: workspaces.name");
  EXPECT_EQ(sync_status("workspaces", "w1"), "pending");
  EXPECT_EQ(open_conflicts(), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspaces"), 1);
}

TEST_F(ConflictTest, StoredDataThatDoesNotParseIsRefusedWithTheParsersMessage) {
  const std::string id = conflict_with(Json::parse(R"({"name":"x"})"));
  // parse_stored passes the parser's error through unchanged, and the conflict stays open.
  sql("UPDATE sync_conflicts SET remote_data = '{broken'");
  const std::string message = resolve(id, "keep_remote");
  EXPECT_NE(message.find("parse error"), std::string::npos) << message;
  EXPECT_EQ(open_conflicts(), 1);
}

TEST_F(ConflictTest, StatusCountsLivePendingRows) {
  EXPECT_EQ(parse(get_sync_status(db())).dump(), R"({"pendingCount":0,"lastSyncedAt":null,"isSyncing":false})");
  // Only r1 ends up counted: w1 is synced and the collection is marked deleted.
  workspace("w1", "W", 1, "synced");
  request("r1", "w1");
  collection("c1", "w1");
  sql("UPDATE collections SET deleted_at = 9");
  // lastSyncedAt is returned as the stored text, not as a number.
  sql("INSERT INTO sync_meta (key, value) VALUES ('last_synced_at', '1718000000123')");
  EXPECT_EQ(parse(get_sync_status(db())).dump(), R"({"pendingCount":1,"lastSyncedAt":"1718000000123","isSyncing":false})");
}

// "Keep Remote" after the other device deleted the row: the deletion is
// the remote version now, so the row stays deleted (it does not come back
// on this device alone).
TEST_F(ConflictTest, KeepRemoteAfterARemoteDeleteKeepsTheRowDeleted) {
  const std::string id = conflict_with(Json::parse(R"({"name":"Theirs","createdAt":1,"updatedAt":2,"deletedAt":null})"));
  // This delete arrives after the conflict, so deleted_since sees a deleted, non-pending row.
  ASSERT_TRUE(
      apply_pulled_batch(db(), {op("workspace", "w1", "delete", Json(), "2024-06-10T06:14:00Z")}).errors.empty());
  EXPECT_EQ(resolve(id, "keep_remote"), "null");
  // keep_remote skips the write, so the row stays deleted and 'synced'.
  EXPECT_EQ(value("SELECT (deleted_at IS NOT NULL) || ' ' || sync_status FROM workspaces WHERE id = 'w1'"), "1 synced");
  EXPECT_EQ(open_conflicts(), 0);
}

// The version kept locally goes out as newer than the remote one, so the
// other devices (which hold the remote one) take it.
TEST_F(ConflictTest, KeepLocalPushesAVersionNewerThanTheRemoteOne) {
  const std::string id = conflict_with(Json::parse(R"({"name":"Theirs"})"));  // remote time: June 2024
  EXPECT_EQ(resolve(id, "keep_local"), "null");
  auto ops = collect_pending_operations(db());
  ASSERT_EQ(ops.size(), 1u);
  // mark_pending raises updated_at to at least the remote time plus one, so the pushed operation
  // is newer than the remote one.
  EXPECT_GT(parse_timestamp(ops[0].timestamp).value(), parse_timestamp("2024-06-10T06:13:20.123+00:00").value());
  EXPECT_EQ(ops[0].data["name"], "Mine");
}

}  // namespace
}  // namespace tavelin::sync
