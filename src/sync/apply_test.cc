// Applying pulled batches and writing rows.
#include "sync/apply.h"

#include "base/ids.h"
#include "sync/sync_commands.h"
#include "sync/sync_meta.h"
#include "sync/sync_test_support.h"

namespace tavelin::sync {
namespace {

using testing::op;
using testing::SyncTest;

class ApplyTest : public SyncTest {
 protected:
  void SetUp() override {
    SyncTest::SetUp();
    workspace("w1", "W", 1000, "synced");
  }
  ApplyRemoteResult apply(const std::vector<SyncOperation>& ops) { return apply_pulled_batch(db(), ops); }
  std::string last_synced() { return value("SELECT value FROM sync_meta WHERE key = 'last_synced_at'"); }
};

TEST_F(ApplyTest, EmptyBatchCommitsAndRecordsTheTime) {
  auto r = apply({});
  EXPECT_EQ(r.applied_count, 0u);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_TRUE(r.conflicts.empty());
  EXPECT_FALSE(last_synced().empty());
  EXPECT_EQ(apply_result_json(r), R"({"appliedCount":0,"errors":[],"conflicts":[]})");
}

TEST_F(ApplyTest, RemoteUpdateOfASyncedRowWritesItsColumns) {
  request("r1", "w1", "Old", 1000, "synced");
  auto r = apply({op("request", "r1", "update",
                     Json::parse(R"({"name":"New","url":"https://x.test","updated_at":5,"version":9})"))});
  EXPECT_EQ(r.applied_count, 1u);
  EXPECT_EQ(value("SELECT name || ' ' || url || ' ' || updated_at || ' ' || version || ' ' || sync_status "
                  "FROM requests WHERE id = 'r1'"),
            "New https://x.test 5 1 synced");
}

// Data as another copy of the program pushes it (camelCase keys, parsed
// JSON columns) lands in the right columns of every table, so a row read
// back here equals the row pushed there.
TEST_F(ApplyTest, RowsPushedByAnotherCopyArriveWhole) {
  const struct {
    const char* kind;
    const char* data;
  } rows[] = {
      {"workspace", R"({"id":"w2","name":"Team","description":"d","createdAt":1,"updatedAt":2,"deletedAt":null})"},
      {"collection",
       R"({"id":"c2","workspaceId":"w2","name":"Folder","parentId":null,"sortOrder":3,"createdAt":1,"updatedAt":2,
           "deletedAt":null,"headers":[{"key":"X","value":"1","enabled":true}],"auth":{"type":"bearer",
           "bearer":{"token":"t"}},"variables":[{"key":"v","value":"2","enabled":true}]})"},
      {"request",
       R"({"id":"r2","collectionId":"c2","workspaceId":"w2","name":"Get","method":"POST","url":"u",
           "headers":[],"params":[{"key":"q","value":"1"}],"body":"{}","bodyType":"json","auth":{},
           "sortOrder":1,"createdAt":1,"updatedAt":2,"deletedAt":null,"preScript":"pm.run(1);"})"},
      {"environment",
       R"({"id":"e2","workspaceId":"w2","name":"Prod","variables":[],"isActive":1,"createdAt":1,"updatedAt":2,
           "deletedAt":null})"},
      {"response_schema",
       R"({"id":"s2","requestId":"r2","workspaceId":"w2","name":"OK","statusCode":200,"schema":"{}",
           "exampleBody":"{\"a\":1}","description":"x","isError":0,"sortOrder":0,"createdAt":1,"updatedAt":2,
           "deletedAt":null})"},
      {"error_template",
       R"({"id":"t2","workspaceId":"w2","name":"Bad","statusCode":400,"schema":"{}","exampleBody":"",
           "description":"y","sortOrder":0,"createdAt":1,"updatedAt":2,"deletedAt":null})"},
  };
  std::vector<SyncOperation> ops;
  for (const auto& r : rows) {
    const Json data = Json::parse(r.data);
    ops.push_back(op(r.kind, data["id"], "update", data));
  }
  auto result = apply(ops);
  ASSERT_TRUE(result.errors.empty()) << result.errors[0];
  EXPECT_EQ(result.applied_count, 6u);
  for (const auto& r : rows) {
    const Json data = Json::parse(r.data);
    EXPECT_EQ(row(r.kind, data["id"]), data) << r.kind;
    EXPECT_EQ(sync_status(std::string(find_sync_table(r.kind)->name), data["id"]), "synced") << r.kind;
  }
  EXPECT_EQ(value("SELECT headers FROM collections WHERE id = 'c2'"), R"([{"enabled":true,"key":"X","value":"1"}])");
}

TEST_F(ApplyTest, DataWithoutAnIdTakesTheOperationsId) {
  auto r = apply({op("request", "r9", "create", Json::parse(R"({"workspaceId":"w1","name":"N","createdAt":1,"updatedAt":1})"))});
  ASSERT_TRUE(r.errors.empty()) << r.errors[0];
  EXPECT_EQ(value("SELECT name FROM requests WHERE id = 'r9'"), "N");
}

TEST_F(ApplyTest, RemoteChangeOfAPendingRowBecomesAConflict) {
  request("r1", "w1", "Mine", 4000);
  const Json remote = Json::parse(R"({"name":"Theirs"})");
  auto r = apply({op("request", "r1", "update", remote, "2024-06-10T06:13:20.123+00:00")});
  EXPECT_EQ(r.applied_count, 0u);
  ASSERT_EQ(r.conflicts.size(), 1u);
  const SyncConflict& c = r.conflicts[0];
  EXPECT_EQ(c.entity_type, "request");
  EXPECT_EQ(c.entity_id, "r1");
  EXPECT_EQ(c.entity_name, "Mine");
  EXPECT_EQ(c.local_data, row("request", "r1"));
  EXPECT_EQ(c.remote_data, remote);
  EXPECT_EQ(c.local_timestamp, 4000);
  EXPECT_EQ(c.remote_timestamp, "2024-06-10T06:13:20.123+00:00");
  EXPECT_EQ(value("SELECT name || ' ' || sync_status FROM requests"), "Mine pending");
  EXPECT_EQ(value("SELECT entity_name || ' ' || resolved FROM sync_conflicts WHERE id = '" + c.id + "'"), "Mine 0");
}

TEST_F(ApplyTest, RemoteDeleteIsAppliedEvenToAPendingRow) {
  request("r1", "w1");
  const int64_t before = now_ms();
  auto r = apply({op("request", "r1", "delete"), op("request", "missing", "delete")});
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(r.applied_count, 2u);
  EXPECT_EQ(sync_status("requests", "r1"), "synced");
  EXPECT_GE(count("SELECT deleted_at FROM requests WHERE id = 'r1'"), before);
}

// One failing operation undoes the whole batch, its conflicts included;
// every failure is reported, none is counted as applied, and the time of
// the last sync does not move past the batch.
TEST_F(ApplyTest, AFailedOperationRollsTheBatchBack) {
  request("r1", "w1", "Mine");  // pending: the update below conflicts
  const struct {
    const char* name;
    SyncOperation bad;
    std::string error;
  } cases[] = {
      {"unknown kind", op("folder", "f1", "update", Json::object()), "Unknown entity type: folder"},
      {"data not an object", op("request", "r2", "update", Json::array()),
       "Failed to upsert requests/r2: Data is not an object"},
      {"capitalised action", op("request", "r2", "Update", Json::object()), "Unknown action: Update"},
      {"insert missing a column", op("request", "r2", "update", Json::parse(R"({"workspaceId":"w1","createdAt":1})")),
       "Failed to upsert requests/r2: NOT NULL constraint failed: requests.name"},
      {"foreign key", op("request", "r2", "update", Json::parse(R"({"workspaceId":"nope","name":"n","createdAt":1,"updatedAt":1})")),
       "Failed to upsert requests/r2: FOREIGN KEY constraint failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM sync_meta");
    auto r = apply({op("workspace", "w3", "create", Json::parse(R"({"name":"A","createdAt":1,"updatedAt":1})")),
                    op("request", "r1", "update", Json::parse(R"({"name":"Theirs"})")), c.bad,
                    op("request", "r3", "delete")});
    EXPECT_EQ(r.errors, std::vector<std::string>{c.error});
    EXPECT_TRUE(r.conflicts.empty());
    EXPECT_EQ(r.applied_count, 0u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM workspaces WHERE id = 'w3'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_conflicts"), 0);
    EXPECT_EQ(last_synced(), "");
  }
}

TEST_F(ApplyTest, EveryFailureOfTheBatchIsReported) {
  auto r = apply({op("folder", "f", "update"), op("request", "r", "merge"), op("request", "r2", "create", Json(42))});
  EXPECT_EQ(r.errors, (std::vector<std::string>{"Unknown entity type: folder", "Unknown action: merge",
                                                "Failed to upsert requests/r2: Data is not an object"}));
  EXPECT_EQ(r.applied_count, 0u) << "never below zero";
}

TEST_F(ApplyTest, BeginFailureReportsAndCountsNothing) {
  sql("BEGIN");  // the batch's own BEGIN then fails
  auto r = apply({});
  sql("ROLLBACK");
  EXPECT_EQ(r.errors, std::vector<std::string>{"Failed to begin transaction: cannot start a transaction within a transaction"});
  EXPECT_EQ(r.applied_count, 0u);
}

// A push marked after the last committed pull has moved last_synced_at
// past the operations of the pull that now fails; the time goes back so
// the next pull asks for them again.
TEST_F(ApplyTest, RolledBackBatchLeavesTheTimeOfTheLastCommittedOne) {
  ASSERT_TRUE(apply({}).errors.empty());
  const std::string committed = last_synced();
  sql("UPDATE sync_meta SET value = '99999999999999' WHERE key = 'last_synced_at'");  // a later push
  ASSERT_FALSE(apply({op("folder", "f", "update")}).errors.empty());
  EXPECT_EQ(last_synced(), committed);
}

TEST_F(ApplyTest, UpsertWritesOnlyListedColumns) {
  request("r1", "w1", "R", 1000, "synced");
  auto lock = db().lock();
  const SyncTable& requests = *find_sync_table("request");
  const Json data = Json::parse(R"({
      "name": "kept", "sync_status": "pending", "version": 99, "remote_id": "x", "syncStatus": "pending",
      "url = 'hacked', name": "x", "id": "other", "body_type": "snake wins", "bodyType": "camel loses",
      "unknown": 1})");
  ASSERT_TRUE(upsert_row(lock.conn(), requests, "r1", data).ok());
  auto stmt = db::Statement::prepare(lock.conn(), "SELECT id, name, url, body_type, version, remote_id, sync_status FROM requests");
  ASSERT_TRUE(stmt->step().value());
  std::string got;
  for (int i = 0; i < 7; ++i) got += std::string(stmt->column_bytes(i)) + "|";
  EXPECT_EQ(got, "r1|kept||snake wins|1||synced|");

  const SyncTable unlisted{"requests", "request", {}};
  ASSERT_TRUE(upsert_row(lock.conn(), unlisted, "r1", Json::parse(R"({"name":"ignored"})")).ok());
  ASSERT_TRUE(upsert_row(lock.conn(), unlisted, "new", Json::parse(R"({"name":"ignored"})")).ok());
}

TEST_F(ApplyTest, UpsertConvertsValuesForBinding) {
  auto lock = db().lock();
  const SyncTable& envs = *find_sync_table("environment");
  const Json data = Json::parse(R"({"workspaceId":"w1","name":"E","isActive":true,"createdAt":18446744073709551615,
                                    "updatedAt":1.5,"variables":{"b":1,"a":[true,null]}})");
  ASSERT_TRUE(upsert_row(lock.conn(), envs, "e1", data, RowState::kPending).ok());
  auto stmt = db::Statement::prepare(lock.conn(), "SELECT is_active, typeof(created_at), typeof(updated_at), variables, "
                                                   "sync_status FROM environments WHERE id = 'e1'");
  ASSERT_TRUE(stmt->step().value());
  EXPECT_EQ(stmt->column_int(0), 1);
  EXPECT_EQ(stmt->column_bytes(1), "real");
  EXPECT_EQ(stmt->column_bytes(2), "real");
  EXPECT_EQ(stmt->column_bytes(3), R"({"a":[true,null],"b":1})");
  EXPECT_EQ(stmt->column_bytes(4), "pending");
}

}  // namespace
}  // namespace tavelin::sync
