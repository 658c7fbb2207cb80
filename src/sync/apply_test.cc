// Applying pulled batches and writing rows.
#include "sync/apply.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "base/ids.h"
#include "sync/sync_commands.h"
#include "sync/sync_meta.h"
#include "sync/sync_test_support.h"

namespace tavelin::sync {
namespace {

using testing::OJson;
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

// A pull can bring children before their parents: answered newest first,
// or after the pushing device lost the slice that held the parent. The
// batch orders parents first; what still lacks its parent waits, held,
// for a later batch instead of failing this one for ever.
TEST_F(ApplyTest, ChildrenBeforeTheirParentsWaitInsteadOfFailingTheBatch) {
  const auto ws = Json::parse(R"({"id":"w2","name":"Team","createdAt":1,"updatedAt":1})");
  const auto outer = Json::parse(R"({"id":"c1","workspaceId":"w2","name":"Outer","parentId":null,"createdAt":1,"updatedAt":1})");
  const auto inner = Json::parse(R"({"id":"c2","workspaceId":"w2","name":"Inner","parentId":"c1","createdAt":1,"updatedAt":1})");
  const auto req = Json::parse(R"({"id":"r1","workspaceId":"w2","collectionId":"c2","name":"Get","createdAt":1,"updatedAt":1})");
  // Newest first: every child ahead of its parent.
  auto r = apply({op("request", "r1", "update", req), op("collection", "c2", "update", inner),
                  op("collection", "c1", "update", outer), op("workspace", "w2", "update", ws)});
  ASSERT_TRUE(r.errors.empty()) << r.errors[0];
  EXPECT_EQ(r.applied_count, 4u);
  EXPECT_EQ(value("SELECT name FROM requests WHERE id = 'r1'"), "Get");

  // The workspace's slice never arrived: the request waits, the rest of
  // the batch is applied, and the request comes in with its parent.
  const auto ws3 = Json::parse(R"({"id":"w3","name":"Late","createdAt":1,"updatedAt":1})");
  const auto orphan = Json::parse(R"({"id":"r3","workspaceId":"w3","name":"Orphan","createdAt":1,"updatedAt":1})");
  r = apply({op("request", "r3", "update", orphan), op("request", "r4", "update",
             Json::parse(R"({"id":"r4","workspaceId":"w1","name":"Fine","createdAt":1,"updatedAt":1})"))});
  ASSERT_TRUE(r.errors.empty()) << r.errors[0];
  EXPECT_EQ(r.held_count, 1u);
  EXPECT_EQ(r.applied_count, 1u);
  EXPECT_EQ(apply_result_json(r), R"({"appliedCount":1,"errors":[],"conflicts":[],"heldCount":1})");
  EXPECT_EQ(value("SELECT name FROM requests WHERE id = 'r4'"), "Fine");
  EXPECT_EQ(count("SELECT COUNT(*) FROM requests WHERE id = 'r3'"), 0);
  r = apply({});  // still missing: still held, nothing fails
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(r.held_count, 1u);
  r = apply({op("workspace", "w3", "update", ws3)});
  ASSERT_TRUE(r.errors.empty()) << r.errors[0];
  EXPECT_EQ(r.held_count, 0u);
  EXPECT_EQ(value("SELECT name || ' ' || sync_status FROM requests WHERE id = 'r3'"), "Orphan synced");
  EXPECT_EQ(value("SELECT COUNT(*) FROM sync_meta WHERE key = 'held_operations'"), "0");
}

// Requests of another copy as a pull brings them, `n` of them.
std::vector<SyncOperation> requests_of_another_copy(int n, const std::string& prefix = "r") {
  std::vector<SyncOperation> ops;
  for (int i = 0; i < n; ++i) {
    const std::string id = prefix + std::to_string(i);
    ops.push_back(op("request", id, "update",
                     Json{{"id", id}, {"workspaceId", "w1"}, {"name", "n"}, {"createdAt", 1}, {"updatedAt", 1}}));
  }
  return ops;
}

// Children of a row deleted before this copy had it (a workspace deleted
// with its collections, a request with its response schemas) arrive after
// a bare delete: they are not held for ever. The deleted parent stands in
// as a deleted row, so the children are kept as on the devices that had
// the parent (where a child of a deleted row stays, unseen), and an older
// version of the deleted row does not bring it back.
TEST_F(ApplyTest, ChildrenOfADeletedParentAreKeptUnderAStandInNotHeld) {
  auto r = apply({
      op("workspace", "gone", "delete", Json(), "2024-06-10T06:14:00Z"),
      op("collection", "c9", "update", Json::parse(R"({"id":"c9","workspaceId":"gone","name":"C","createdAt":1,"updatedAt":1})")),
      op("request", "r9", "update",
         Json::parse(R"({"id":"r9","workspaceId":"gone","collectionId":"c9","name":"R","createdAt":1,"updatedAt":1})")),
      op("request", "q1", "delete", Json(), "2024-06-10T06:14:00Z"),
      op("response_schema", "s1", "update",
         Json::parse(R"({"id":"s1","requestId":"q1","workspaceId":"w1","name":"OK","statusCode":200,"createdAt":1,"updatedAt":1})")),
  });
  ASSERT_TRUE(r.errors.empty()) << r.errors[0];
  EXPECT_EQ(r.held_count, 0u);
  EXPECT_EQ(r.dropped_count, 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_held"), 0);
  EXPECT_EQ(value("SELECT group_concat(id || ':' || (deleted_at IS NOT NULL), ' ') FROM (SELECT id, deleted_at FROM "
                  "workspaces WHERE id = 'gone' UNION ALL SELECT id, deleted_at FROM requests WHERE id = 'q1')"),
            "gone:1 q1:1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM collections WHERE id = 'c9' AND deleted_at IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM requests WHERE id = 'r9' AND deleted_at IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM response_schemas WHERE id = 's1' AND deleted_at IS NULL"), 1);
  r = apply({op("workspace", "gone", "update", Json::parse(R"({"id":"gone","name":"Back","createdAt":1,"updatedAt":1})"))});
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(value("SELECT (deleted_at IS NOT NULL) || name FROM workspaces WHERE id = 'gone'"), "1")
      << "the older version stays deleted";

  // Held first, then the parent's delete arrives: the child comes in.
  r = apply({op("collection", "c8", "update", Json::parse(R"({"id":"c8","workspaceId":"later","name":"C","createdAt":1,"updatedAt":1})"))});
  EXPECT_EQ(r.held_count, 1u);
  r = apply({op("workspace", "later", "delete", Json(), "2024-06-10T06:15:00Z")});
  ASSERT_TRUE(r.errors.empty()) << r.errors[0];
  EXPECT_EQ(r.held_count, 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM collections WHERE id = 'c8' AND deleted_at IS NULL"), 1);
}

// What a server can make this copy hold is bounded: beyond the bound the
// oldest waiting operations are dropped, and counted. Held operations stay
// where they are while later pulls bring other rows.
TEST_F(ApplyTest, HeldOperationsAreBoundedAndNotRewrittenByEachPull) {
  std::vector<SyncOperation> orphans;
  const size_t n = kMaxHeldOperations + 500;
  for (size_t i = 0; i < n; ++i) {
    const std::string id = "o" + std::to_string(i);
    orphans.push_back(op("request", id, "update",
                         Json{{"id", id}, {"workspaceId", "nowhere"}, {"name", "n"}, {"createdAt", 1}, {"updatedAt", 1}}));
  }
  auto r = apply(orphans);
  ASSERT_TRUE(r.errors.empty()) << r.errors[0];
  EXPECT_EQ(r.held_count, kMaxHeldOperations);
  EXPECT_EQ(r.dropped_count, 500u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_held WHERE entity_id = 'o0'"), 0) << "the oldest go first";
  const std::string rows = value("SELECT group_concat(rowid) FROM (SELECT rowid FROM sync_held ORDER BY rowid LIMIT 5)");

  r = apply(requests_of_another_copy(10));
  EXPECT_EQ(r.held_count, kMaxHeldOperations);
  EXPECT_EQ(value("SELECT group_concat(rowid) FROM (SELECT rowid FROM sync_held ORDER BY rowid LIMIT 5)"), rows);

  r = apply({op("workspace", "nowhere", "update", Json::parse(R"({"id":"nowhere","name":"Late","createdAt":1,"updatedAt":1})"))});
  ASSERT_TRUE(r.errors.empty()) << r.errors[0];
  EXPECT_EQ(r.held_count, 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM requests WHERE workspace_id = 'nowhere'"),
            static_cast<int64_t>(kMaxHeldOperations));
}

// Of several operations for one row the newest wins, in whatever order
// the server answers.
TEST_F(ApplyTest, TheNewestOperationOfARowWinsInAnyOrder) {
  request("r1", "w1", "Old", 1000, "synced");
  auto r = apply({op("request", "r1", "update", Json::parse(R"({"name":"Third"})"), "2024-06-10T06:13:22+00:00"),
                  op("request", "r1", "update", Json::parse(R"({"name":"First"})"), "2024-06-10T06:13:20Z"),
                  op("request", "r1", "update", Json::parse(R"({"name":"Second"})"), "2024-06-10T06:13:21.5+00:00")});
  ASSERT_TRUE(r.errors.empty()) << r.errors[0];
  EXPECT_EQ(value("SELECT name FROM requests WHERE id = 'r1'"), "Third");
  // Pulled again later (the overlap of the pull position), an older one
  // changes nothing.
  r = apply({op("request", "r1", "update", Json::parse(R"({"name":"Second"})"), "2024-06-10T06:13:21.5+00:00")});
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(value("SELECT name FROM requests WHERE id = 'r1'"), "Third");
}

// Operations pulled again, or this device's own, never make a conflict
// with a newer local edit, and never overwrite it.
TEST_F(ApplyTest, OperationsAlreadySeenAreNoConflict) {
  request("r1", "w1", "Old", 1000, "synced");
  const auto theirs = op("request", "r1", "update", Json::parse(R"({"name":"Theirs"})"), "2024-06-10T06:13:20Z");
  ASSERT_TRUE(apply({theirs}).errors.empty());
  sql("UPDATE requests SET name = 'Mine', sync_status = 'pending', updated_at = 1718000000000 WHERE id = 'r1'");

  auto own = op("request", "r1", "update", Json::parse(R"({"name":"My earlier push"})"), "2024-06-10T06:14:00Z");
  own.client_id = value("SELECT value FROM sync_meta WHERE key = 'device_id'");
  ASSERT_FALSE(own.client_id.empty());
  auto r = apply({theirs, own});
  EXPECT_TRUE(r.errors.empty());
  EXPECT_TRUE(r.conflicts.empty());
  EXPECT_EQ(value("SELECT name || ' ' || sync_status FROM requests WHERE id = 'r1'"), "Mine pending");

  // What this device pushed and the server took counts as seen too.
  request("r2", "w1", "Pushed", 2000, "pending");
  auto pushed = collect_pending_operations(db());
  ASSERT_EQ(pushed.size(), 2u);
  mark_as_synced(db(), pushed);
  auto stale = op("request", "r2", "update", Json::parse(R"({"name":"Older"})"), "1970-01-01T00:00:01Z");
  r = apply({stale});
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(value("SELECT name FROM requests WHERE id = 'r2'"), "Pushed");
}

// A batch pulled again through the overlap of the pull position, or
// holding only this device's own operations, changes no row: it answers
// so (the page reloads no list for it) and a delete keeps the time it was
// first applied at.
TEST_F(ApplyTest, ABatchPulledAgainChangesNothing) {
  request("r1", "w1", "Old", 1000, "synced");
  request("r2", "w1", "Gone", 1000, "synced");
  std::vector<SyncOperation> batch = {
      op("request", "r1", "update", Json::parse(R"({"name":"New"})"), "2024-06-10T06:13:20Z"),
      op("request", "r2", "delete", Json(), "2024-06-10T06:13:21Z")};
  auto first = apply(batch);
  ASSERT_TRUE(first.errors.empty()) << first.errors[0];
  EXPECT_EQ(first.changed_count, 2u);
  EXPECT_EQ(apply_result_json(first), R"({"appliedCount":2,"errors":[],"conflicts":[]})");
  sql("UPDATE requests SET deleted_at = 77 WHERE id = 'r2'");

  auto own = op("request", "r3", "update", Json::parse(R"({"name":"Mine"})"), "2024-06-10T06:14:00Z");
  own.client_id = value("SELECT value FROM sync_meta WHERE key = 'device_id'");
  ASSERT_FALSE(own.client_id.empty());
  batch.push_back(own);
  auto again = apply(batch);
  ASSERT_TRUE(again.errors.empty()) << again.errors[0];
  EXPECT_EQ(again.changed_count, 0u);
  EXPECT_EQ(apply_result_json(again), R"({"appliedCount":3,"errors":[],"conflicts":[],"ownCount":1,"changedCount":0})");
  EXPECT_EQ(value("SELECT name FROM requests WHERE id = 'r1'"), "New");
  EXPECT_EQ(count("SELECT deleted_at FROM requests WHERE id = 'r2'"), 77);
}

// A remote version equal to the pending local one is the same edit, not a
// conflict; the comparison is exact, also for integers beyond 2^53 in
// JSON columns.
TEST_F(ApplyTest, ARemoteVersionEqualToThePendingRowIsNoConflict) {
  sql(R"(INSERT INTO requests (id, workspace_id, name, headers, created_at, updated_at) VALUES
         ('r1', 'w1', 'Same', '[{"key":"n","value":12345678901234567891}]', 1, 5))");
  const auto data = row("request", "r1");
  auto r = apply({op("request", "r1", "update", data)});
  EXPECT_TRUE(r.errors.empty());
  EXPECT_TRUE(r.conflicts.empty());
  auto close = data;
  close["headers"][0]["value"] = Json::parse("12345678901234567890");
  r = apply({op("request", "r1", "update", close)});
  EXPECT_EQ(r.conflicts.size(), 1u) << "one apart is another value";
}

// A failure that ends the transaction (a full disk: SQLite rolls back by
// itself) stops the batch; nothing after it runs in autocommit mode, so
// nothing of the batch is stored.
TEST_F(ApplyTest, AFullDiskLeavesNothingOfTheBatch) {
  const int64_t pages = count("PRAGMA page_count");
  sql("PRAGMA max_page_count = " + std::to_string(pages + 8));
  std::vector<SyncOperation> ops;
  const std::string filler(2000, 'x');
  for (int i = 0; i < 3000; ++i) {
    const std::string id = "r" + std::to_string(i);
    ops.push_back(op("request", id, "update",
                     Json{{"id", id}, {"workspaceId", "w1"}, {"name", "n"}, {"body", filler}, {"createdAt", 1}, {"updatedAt", 1}}));
  }
  auto r = apply(ops);
  EXPECT_FALSE(r.errors.empty());
  EXPECT_EQ(r.applied_count, 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM requests"), 0);
  EXPECT_LE(r.errors.size(), 2u) << "stops at the first failure that ends the transaction";
}

// Beside another writer the batch waits for the lock instead of failing.
TEST_F(ApplyTest, WaitsForAnotherWriter) {
  // The batch reads before it writes; a deferred transaction that has read
  // cannot wait for the other writer's commit.
  sql("INSERT INTO sync_meta (key, value) VALUES ('device_id', 'this-device')");
  request("r1", "w1", "Old", 1000, "synced");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file("tavelin.db").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO sync_meta (key, value) VALUES ('x', 'y')", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  std::thread release([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  auto r = apply({op("request", "r1", "update", Json::parse(R"({"name":"New"})"))});
  release.join();
  sqlite3_close(other);
  EXPECT_TRUE(r.errors.empty()) << r.errors[0];
  EXPECT_EQ(value("SELECT name FROM requests WHERE id = 'r1'"), "New");
}

// The pull position moves with the committed batch only.
TEST_F(ApplyTest, ThePullPositionMovesOnlyWithACommittedBatch) {
  ASSERT_TRUE(apply_pulled_batch(db(), {}, 5000).errors.empty());
  EXPECT_EQ(value("SELECT value FROM sync_meta WHERE key = 'pull_cursor'"), "5000");
  ASSERT_FALSE(apply_pulled_batch(db(), {op("folder", "f", "update")}, 9000).errors.empty());
  EXPECT_EQ(value("SELECT value FROM sync_meta WHERE key = 'pull_cursor'"), "5000");
}


// A long batch commits in chunks. One that fails part way keeps the
// chunks before the failure, each row synced and seen, and leaves the pull
// position where it was: pulled again, the kept part is skipped and the
// rest applied.
TEST_F(ApplyTest, ALongBatchFailingPartWayKeepsItsEarlierChunksAndIsPulledAgain) {
  ASSERT_TRUE(apply_pulled_batch(db(), {}, 5000).errors.empty());
  std::vector<SyncOperation> ops = requests_of_another_copy(5000);
  ops.push_back(op("request", "bad", "update", Json::array()));
  auto r = apply_pulled_batch(db(), ops, 9000);
  const int64_t kept = count("SELECT COUNT(*) FROM requests");
  EXPECT_GE(kept, 2000) << "at most 2,000 operations to a chunk";
  EXPECT_LT(kept, 5000) << "the chunk of the failure is rolled back";
  // The answer says exactly what stayed, and its error says so too.
  EXPECT_EQ(r.errors, (std::vector<std::string>{"Failed to upsert requests/bad: Data is not an object",
                                                "Applied " + std::to_string(kept) +
                                                    " of 5001 operations before this; they are kept, the rest is "
                                                    "pulled again"}));
  EXPECT_EQ(static_cast<int64_t>(r.applied_count), kept);
  EXPECT_FALSE(r.complete);
  EXPECT_EQ(static_cast<int64_t>(r.changed_count), kept);
  EXPECT_EQ(count("SELECT COUNT(*) FROM requests WHERE sync_status = 'synced' AND remote_id IS NOT NULL"), kept);
  EXPECT_EQ(value("SELECT value FROM sync_meta WHERE key = 'pull_cursor'"), "5000");
  const std::string answer = apply_result_json(r);
  EXPECT_NE(answer.find("\"appliedCount\":" + std::to_string(kept)), std::string::npos) << answer;
  EXPECT_NE(answer.find("\"complete\":false"), std::string::npos) << answer;

  ops.back() = op("request", "bad", "update",
                  Json{{"id", "bad"}, {"workspaceId", "w1"}, {"name", "n"}, {"createdAt", 1}, {"updatedAt", 1}});
  r = apply_pulled_batch(db(), ops, 9000);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM requests"), 5001);
  EXPECT_EQ(static_cast<int64_t>(r.changed_count), 5001 - kept) << "what was kept is skipped as seen";
  EXPECT_EQ(value("SELECT value FROM sync_meta WHERE key = 'pull_cursor'"), "9000");
}

// apply_remote_sync keeps its promise to its callers: a batch of any
// length is applied wholly or not at all.
TEST_F(ApplyTest, ApplyRemoteSyncAppliesALongBatchWhollyOrNotAtAll) {
  std::vector<SyncOperation> ops = requests_of_another_copy(5000);
  ops.push_back(op("request", "bad", "update", Json::array()));
  const OJson failed = parse(apply_remote_sync(db(), ops));
  EXPECT_EQ(failed["appliedCount"], 0);
  EXPECT_EQ(failed["errors"], OJson::array({"Failed to upsert requests/bad: Data is not an object"}));
  EXPECT_EQ(failed["complete"], false);
  EXPECT_EQ(count("SELECT COUNT(*) FROM requests"), 0) << "nothing of a failed batch stays";

  ops.pop_back();
  const OJson whole = parse(apply_remote_sync(db(), ops));
  EXPECT_EQ(whole["appliedCount"], 5000);
  EXPECT_FALSE(whole.contains("complete"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM requests"), 5000);
}

// An operation no copy can apply fails a batch of any length as a whole.
TEST_F(ApplyTest, ALongBatchWithAnUnknownKindWritesNothing) {
  for (const SyncOperation& bad : {op("folder", "f", "update", Json::object()), op("request", "x", "merge")}) {
    std::vector<SyncOperation> ops = requests_of_another_copy(4500);
    ops.push_back(bad);
    auto r = apply(ops);
    EXPECT_EQ(r.errors.size(), 1u) << bad.entity_type << " " << bad.action;
    EXPECT_EQ(r.changed_count, 0u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM requests"), 0);
  }
}

// The lock is free between the chunks of a long batch: a store command
// sent while it is applied runs before the batch ends (it sees part of it).
TEST_F(ApplyTest, StoreCommandsRunBetweenTheChunksOfALongBatch) {
  const int n = 20000;
  std::vector<SyncOperation> ops = requests_of_another_copy(n);
  std::atomic<bool> done{false};
  std::thread batch([&] {
    apply(ops);
    done = true;
  });
  std::set<int64_t> seen;
  while (!done) {
    auto lock = db().lock();
    auto stmt = db::Statement::prepare(lock.conn(), "SELECT COUNT(*) FROM requests");
    ASSERT_TRUE(stmt.ok());
    ASSERT_TRUE(stmt->step().ok());
    seen.insert(stmt->column_int(0));
  }
  batch.join();
  EXPECT_EQ(count("SELECT COUNT(*) FROM requests"), n);
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](int64_t c) { return c > 0 && c < n; }))
      << "no command ran while the batch was applied";
}

TEST(ParseTimestamp, ReadsTheFormsOperationsCarry) {
  const struct {
    const char* text;
    std::optional<int64_t> ms;
  } cases[] = {
      {"1970-01-01T00:00:00+00:00", 0},
      {"2024-06-10T06:13:20.123+00:00", 1717999999999 + 124},
      {"2024-06-10T06:13:20.123Z", 1718000000123},
      {"2024-06-10T08:13:20.1+02:00", 1718000000100},
      {"2024-06-10T06:13:20.123456Z", 1718000000123},
      {"1718000000123", 1718000000123},
      {"2024-06-10", std::nullopt},
      {"2024-06-10T06:13:20", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_timestamp(c.text), c.ms) << c.text;
}

}  // namespace
}  // namespace tavelin::sync
