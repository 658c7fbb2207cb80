// Operation records, the row conversion, collecting and marking.
#include "sync/operations.h"

#include <set>

#include "sync/conflicts.h"
#include "sync/sync_commands.h"
#include "sync/sync_tables.h"
#include "sync/sync_test_support.h"

namespace tavelin::sync {
namespace {

using testing::OJson;
using testing::SyncTest;

// Each case is chosen for one rule: 120 ms keeps its trailing zero (".120"), -1 rounds down into
// the previous second as ".999", year 10000 takes a "+" sign and five digits, years 0 and -1 are
// written "0000" and "-0001", and the two int64 extremes fall outside the year range, so they come
// back as plain decimal milliseconds.
TEST(FormatTimestamp, WritesRfc3339InUtc) {
  const struct {
    int64_t ms;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00+00:00"},
      {1718000000123, "2024-06-10T06:13:20.123+00:00"},
      {1718000000005, "2024-06-10T06:13:20.005+00:00"},
      {1718000000120, "2024-06-10T06:13:20.120+00:00"},
      {-1, "1969-12-31T23:59:59.999+00:00"},
      {951782400000, "2000-02-29T00:00:00+00:00"},
      {253402300800000, "+10000-01-01T00:00:00+00:00"},
      {-62167219200000, "0000-01-01T00:00:00+00:00"},
      {-62167219200001, "-0001-12-31T23:59:59.999+00:00"},
      {INT64_MAX, "9223372036854775807"},
      {INT64_MIN, "-9223372036854775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_timestamp(c.ms), c.text) << c.ms;
}

// "_lead" shows that a leading underscore still raises the letter after it, and "a_1b" shows that
// raising a digit leaves it as it is, so the key becomes "a1b".
TEST(CamelCaseKey, DropsUnderscoresAndRaisesTheNextLetter) {
  const std::pair<const char*, const char*> cases[] = {
      {"workspace_id", "workspaceId"}, {"pre_script", "preScript"}, {"is_active", "isActive"},
      {"id", "id"},                    {"trailing_", "trailing"},   {"double__under", "doubleUnder"},
      {"_lead", "Lead"},               {"a_1b", "a1b"},
  };
  for (const auto& [column, key] : cases) EXPECT_EQ(camel_case_key(column), key) << column;
}

// Error texts are compared exactly, so any change to their wording breaks this table. A null
// `data` is accepted where a null `clientId` is not, and the array form is accepted with five or
// six elements only.
TEST(ReadSyncOperation, FollowsTheArgumentRecordRules) {
  const struct {
    const char* json;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {R"({"entityType":"request","entityId":"r","action":"update","timestamp":"t"})", nullptr},
      {R"({"entityType":"request","entityId":"r","action":"update","data":null,"timestamp":"t","clientId":"c"})",
       nullptr},
      {R"({"entityType":"request","entityId":"r","action":"update","timestamp":"t","clientId":null})",
       "invalid type: null, expected a string"},
      {R"({"entityId":"r","action":"update","timestamp":"t"})", "missing field `entityType`"},
      {R"({"entityType":1,"entityId":2,"action":"update","timestamp":"t"})",
       "invalid type: integer `2`, expected a string"},
      {R"(["request","r","delete",null,"t"])", nullptr},
      {R"(["request","r","delete",null,"t","c"])", nullptr},
      {R"(["request","r","delete",null])", "invalid length 4, expected struct SyncOperation with 6 elements"},
      {R"(["request","r","delete",null,"t","c",7])", "invalid length 7, expected fewer elements in array"},
      {R"("request")", "invalid type: string \"request\", expected struct SyncOperation"},
  };
  for (const auto& c : cases) {
    auto r = read_sync_operation(Json::parse(c.json));
    if (c.error) {
      EXPECT_FALSE(r.ok()) << c.json;
      // The error is compared only on failure, so a wrongly accepted case is reported once, by the
      // EXPECT_FALSE above.
      if (!r.ok()) {
        EXPECT_EQ(r.error(), c.error) << c.json;
      }
    } else {
      EXPECT_TRUE(r.ok()) << c.json << ": " << r.error();
    }
  }
  // In the five-element array form, the object in fourth place becomes `data` and the missing
  // sixth leaves client_id empty.
  auto full = read_sync_operation(Json::parse(R"(["request","r","update",{"name":"n"},"t"])"));
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->data, Json::parse(R"({"name":"n"})"));
  EXPECT_EQ(full->client_id, "");
}

class CollectTest : public SyncTest {
 protected:
  // OJson keeps keys in written order, which lets the tests below check the order the collector
  // writes.
  OJson pending() { return parse(get_pending_operations(db())); }
};

TEST_F(CollectTest, EmptyDatabaseAnswersNothingButMakesTheDeviceId) {
  EXPECT_EQ(pending(), OJson::array());
  // Collecting creates the device id even when nothing is pending; 36 is the length of the stored
  // text.
  EXPECT_EQ(value("SELECT length(value) FROM sync_meta WHERE key = 'device_id'"), "36");
}

TEST_F(CollectTest, NewRequestIsOneUpdateWithTheRowAsData) {
  workspace("w1", "W", 1000, "synced");
  // With 1718000000123 ms as updated_at, the timestamp below is format_timestamp of that value.
  request("r1", "w1", "Get", 1718000000123);
  OJson ops = pending();
  ASSERT_EQ(ops.size(), 1u) << ops.dump();
  const OJson& o = ops[0];
  EXPECT_EQ(o["entityType"], "request");
  EXPECT_EQ(o["entityId"], "r1");
  EXPECT_EQ(o["action"], "update");
  EXPECT_EQ(o["timestamp"], "2024-06-10T06:13:20.123+00:00");
  EXPECT_EQ(o["clientId"], value("SELECT value FROM sync_meta WHERE key = 'device_id'"));
  std::string keys;
  for (auto it = o.begin(); it != o.end(); ++it) keys += it.key() + ",";
  // The operation keys follow the fixed write order, not ascending order.
  EXPECT_EQ(keys, "entityType,entityId,action,data,timestamp,clientId,");
  keys.clear();
  for (auto it = o["data"].begin(); it != o["data"].end(); ++it) keys += it.key() + ",";
  // The data keys, by contrast, come out in ascending byte order, and version, remote_id and
  // sync_status are absent.
  EXPECT_EQ(keys,
            "auth,body,bodyType,collectionId,createdAt,deletedAt,headers,id,method,name,params,preScript,sortOrder,"
            "updatedAt,url,workspaceId,");
  // The column defaults arrive as parsed JSON values, not as the strings "[]" and "{}".
  EXPECT_EQ(o["data"]["headers"], OJson::array());
  EXPECT_EQ(o["data"]["auth"], OJson::object());
  EXPECT_EQ(o["data"]["collectionId"], nullptr);
}

TEST_F(CollectTest, JsonColumnsAreParsedOnlyWhenTheyStartAsJson) {
  workspace("w1", "W", 1000, "synced");
  // Each value tests one condition for parsing: headers is broken JSON, params starts with a
  // blank, auth is valid, and body is not one of the four JSON columns.
  sql("INSERT INTO requests (id, workspace_id, name, created_at, updated_at, headers, params, auth, body) VALUES "
      "('r1', 'w1', 'R', 1, 1, '[{\"key\":\"a\"', ' [1]', '{\"type\":\"bearer\"}', '[1,2]')");
  const Json data = row("request", "r1");
  EXPECT_EQ(data["headers"], "[{\"key\":\"a\"") << "invalid JSON stays text";
  EXPECT_EQ(data["params"], " [1]") << "a leading blank is not parsed";
  EXPECT_EQ(data["auth"], Json::parse(R"({"type":"bearer"})"));
  EXPECT_EQ(data["body"], "[1,2]") << "only the four JSON columns are parsed";
}

// The collector writes rows straight to text; conflicts and marking read
// them as trees. Both must give the same value for any content.
TEST_F(CollectTest, CollectedDataEqualsTheRowAsRead) {
  workspace("w1", "W", 1000, "synced");
  // The row mixes what the two paths could treat differently: invalid UTF-8 in text and in JSON
  // text, JSON with spacing, nesting and a trailing newline, JSON followed by extra text, a blob,
  // a float, and quotes, a backslash and a control character.
  sql("INSERT INTO requests (id, workspace_id, name, created_at, updated_at, headers, params, auth, body, sort_order, "
      "url) VALUES ('r1', 'w1', CAST(X'ff41e282' AS TEXT), 1, 1, '{ \"b\": [1, {\"a\": null}] , \"a\":\"x\"}\n', "
      "'[1,2] trailing', CAST(X'7b2261223a2262ff227d' AS TEXT), X'00ff', 1.5, '\"quoted\" \\ \u0001')");
  const OJson ops = pending();
  ASSERT_EQ(ops.size(), 1u);
  // Parsing again with Json sorts the keys, so the comparison with row() ignores order.
  const Json collected = Json::parse(ops[0]["data"].dump());
  EXPECT_EQ(collected, row("request", "r1")) << ops[0]["data"].dump();
  EXPECT_EQ(collected["headers"]["b"][1], Json::parse(R"({"a":null})"));
  // Each bad byte sequence around "A" becomes one U+FFFD.
  EXPECT_EQ(collected["name"], "\xef\xbf\xbd" "A" "\xef\xbf\xbd");
  EXPECT_EQ(collected["params"], "[1,2] trailing");
  EXPECT_TRUE(collected["auth"].is_string()) << "JSON text with invalid UTF-8 stays text";
  // The blob body and the 1.5 sort_order are both written as null.
  EXPECT_EQ(collected["body"], nullptr);
  EXPECT_EQ(collected["sortOrder"], nullptr);
}

TEST_F(CollectTest, DeletedRowIsADeleteWithoutData) {
  // Without a status, both rows start out pending, so the deleted collection follows the workspace
  // in table order.
  workspace("w1");
  collection("c1", "w1");
  sql("UPDATE collections SET deleted_at = 5");
  OJson ops = pending();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0]["entityType"], "workspace") << "workspaces come first";
  EXPECT_EQ(ops[1]["action"], "delete");
  EXPECT_EQ(ops[1]["data"], nullptr);
}

TEST_F(CollectTest, SkipsSyncedRowsAndRowsWithAnOpenConflict) {
  workspace("w1", "W", 1000, "synced");
  request("r1", "w1");
  request("r2", "w1");
  // The open conflict on r1 holds back only r1; r2 still goes out.
  sql("INSERT INTO sync_conflicts (id, entity_type, entity_id, local_data, remote_data, local_timestamp, "
      "remote_timestamp, created_at) VALUES ('k1', 'request', 'r1', 'null', 'null', 0, 't', 1)");
  OJson ops = pending();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0]["entityId"], "r2");
  // The count is 2 because the synced workspace is not pending but the held-back r1 still is.
  EXPECT_EQ(read_sync_status(db()).pending_count, 2) << "held back rows are still pending";

  ASSERT_TRUE(resolve_conflict(db(), "k1", "keep_local").ok());
  EXPECT_EQ(pending().size(), 2u) << "resolving releases the row";
}

class MarkTest : public SyncTest {
 protected:
  // Every test starts with a synced workspace and one pending request, r1, changed at 2000.
  void SetUp() override {
    SyncTest::SetUp();
    workspace("w1", "W", 1000, "synced");
    request("r1", "w1", "R", 2000);
  }
  std::vector<SyncOperation> collected() { return collect_pending_operations(db()); }
  // mark_operations_synced answers "null" even when it skips operations, so this helper checks
  // only that the command succeeded.
  void mark(const std::vector<SyncOperation>& ops) { ASSERT_EQ(mark_operations_synced(db(), ops).value(), "null"); }
};

TEST_F(MarkTest, MarksTheRowAndRaisesItsVersion) {
  auto ops = collected();
  mark(ops);
  EXPECT_EQ(sync_status("requests", "r1"), "synced");
  EXPECT_EQ(value("SELECT version FROM requests WHERE id = 'r1'"), "2");
  // Marking the same operations again still matches the unchanged row, so the version rises again.
  mark(ops);
  EXPECT_EQ(value("SELECT version FROM requests WHERE id = 'r1'"), "3") << "marking twice raises it twice";
  // last_synced_at is written by the command, not by mark_as_synced itself.
  EXPECT_FALSE(value("SELECT value FROM sync_meta WHERE key = 'last_synced_at'").empty());
}

TEST_F(MarkTest, RowChangedWhilePushingStaysPending) {
  // Each case defeats one part of the match: the content changes with a new time, the content
  // changes with the same time, or the row is deleted.
  const struct {
    const char* name;
    const char* change;
  } cases[] = {
      {"renamed", "UPDATE requests SET name = 'R2', updated_at = 3000, sync_status = 'pending' WHERE id = 'r1'"},
      {"reordered, same time", "UPDATE requests SET sort_order = 7, sync_status = 'pending' WHERE id = 'r1'"},
      {"deleted", "UPDATE requests SET deleted_at = 3000, sync_status = 'pending' WHERE id = 'r1'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The row is reset on each pass because the previous case changed it; version 1 is the
    // starting point the check below expects.
    sql("UPDATE requests SET name = 'R', sort_order = 0, deleted_at = NULL, updated_at = 2000, "
        "sync_status = 'pending', version = 1");
    auto ops = collected();
    sql(c.change);
    mark(ops);
    EXPECT_EQ(sync_status("requests", "r1"), "pending");
    EXPECT_EQ(value("SELECT version FROM requests WHERE id = 'r1'"), "1");
    EXPECT_EQ(collected().size(), 1u) << "it goes out with the next push";
  }
}

TEST_F(MarkTest, DeleteIsMarkedWhileTheRowStaysDeleted) {
  // Setting deleted_at alone leaves r1 pending, and the collector turns it into a delete.
  sql("UPDATE requests SET deleted_at = 3000");
  auto ops = collected();
  ASSERT_EQ(ops[0].action, "delete");
  mark(ops);
  EXPECT_EQ(sync_status("requests", "r1"), "synced");
}

TEST_F(MarkTest, UnknownKindsAndMissingRowsAreSkippedAndTheTimeStillWritten) {
  // None of these can be marked: "history" is not a synced kind, kind names are case-sensitive,
  // and "nope" has no row.
  std::vector<SyncOperation> ops = {testing::op("history", "r1", "update"), testing::op("Request", "r1", "update"),
                                    testing::op("request", "nope", "delete")};
  mark(ops);
  EXPECT_EQ(sync_status("requests", "r1"), "pending");
  EXPECT_FALSE(value("SELECT value FROM sync_meta WHERE key = 'last_synced_at'").empty());
  // An empty list is accepted and still writes the time.
  mark({});
}

TEST_F(MarkTest, OperationsThatMadeTheRoundTripThroughJsonStillMatch) {
  // The escaped "é" and a sort_order above the 32-bit range must survive writing and reading back,
  // or the data would stop matching the row and it would stay pending.
  sql("UPDATE requests SET headers = '[{\"key\":\"a\",\"value\":\"\\u00e9\",\"enabled\":true}]', "
      "sort_order = 3000000000");
  // As the interface hands them back: parsed and written again.
  const Json text = Json::parse(operations_json(collected()));
  auto ops = read_sync_operations(text);
  ASSERT_TRUE(ops.ok()) << ops.error();
  mark(ops.value());
  EXPECT_EQ(sync_status("requests", "r1"), "synced");
}

// Remote operations may write every column that carries a row's content:
// all columns of the file but the three bookkeeping ones.
TEST(SyncTables, SyncedColumnsAreEveryContentColumnOfTheSchema) {
  tavelin::testing::TempDir dir;
  auto opened = db::Database::New(dir.file("tavelin.db"));
  ASSERT_TRUE(opened.ok());
  auto lock = opened.value()->lock();
  ASSERT_EQ(sync_tables().size(), 6u);
  for (const SyncTable* t : sync_tables()) {
    // The columns come from the live schema, so a column added to a table but not listed in
    // synced_columns fails this test.
    auto stmt = db::Statement::prepare(lock.conn(), "SELECT name FROM pragma_table_info('" + std::string(t->name) + "')");
    ASSERT_TRUE(stmt.ok());
    std::set<std::string> expected;
    while (stmt->step().value()) {
      std::string name(stmt->column_bytes(0));
      if (name != "sync_status" && name != "version" && name != "remote_id") expected.insert(name);
    }
    std::set<std::string> listed;
    for (const auto& c : t->synced_columns()) {
      listed.insert(std::string(c.name));
      // Each column's json key must be exactly what camel_case_key derives from its name.
      EXPECT_EQ(camel_case_key(c.name), c.json) << c.name;
    }
    EXPECT_EQ(listed, expected) << t->name;
    EXPECT_EQ(find_sync_table(t->kind), t);
  }
  EXPECT_EQ(find_sync_table("folder"), nullptr);
  // Lookup is case-sensitive, and kinds outside the six, such as "folder" and "history", return
  // null.
  EXPECT_EQ(find_sync_table("Workspace"), nullptr);
  EXPECT_EQ(find_sync_table("history"), nullptr);
}

}  // namespace
}  // namespace tavelin::sync
