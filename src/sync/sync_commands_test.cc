// Settings, device id and the sign-in token through the commands.
#include "sync/sync_commands.h"

#include <fstream>
#include <iterator>
#include <regex>

#include "sync/sync_meta.h"
#include "sync/sync_test_support.h"

namespace tavelin::sync {
namespace {

using testing::SyncTest;

// A credential store whose every call fails, like a keyring that went
// away in the middle of a session.
class BrokenStore : public CredentialStore {
 public:
  Result<std::optional<std::string>> get(std::string_view) override { return err("keyring gone"); }
  Status set(std::string_view, std::string_view) override { return err("keyring gone"); }
  Status remove(std::string_view) override { return err("keyring gone"); }
};

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SettingsTest : public SyncTest {};

TEST_F(SettingsTest, ApiUrlIsStoredExactlyAsGiven) {
  EXPECT_EQ(get_api_url(db()).value(), "null");
  for (const std::string url : {"https://sync.example.test/", "", "  spaced\t\"quoted\"  "}) {
    ASSERT_EQ(set_api_url(db(), url).value(), "null");
    EXPECT_EQ(parse(get_api_url(db())), url) << url;
  }
}

TEST_F(SettingsTest, DeviceIdIsMadeOnceAndRemadeWhenLost) {
  const std::string first = parse(get_device_id(db()));
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << first;
  EXPECT_EQ(parse(get_device_id(db())), first);
  sql("DELETE FROM sync_meta WHERE key = 'device_id'");
  const std::string second = parse(get_device_id(db()));
  EXPECT_NE(second, first);
  EXPECT_EQ(value("SELECT value FROM sync_meta WHERE key = 'device_id'"), second);
}

class TokenTest : public SyncTest {
 protected:
  MemoryCredentialStore store_;
};

TEST_F(TokenTest, SetThenGetAnswersTheSameBytes) {
  EXPECT_EQ(get_auth_token(db(), store_).value(), "null");
  const std::string token = "tok\xc3\xa9n \"with\" \\ and\nlines";
  ASSERT_EQ(set_auth_token(db(), store_, token).value(), "null");
  EXPECT_EQ(parse(get_auth_token(db(), store_)), token);
  EXPECT_EQ(store_.get(kSyncTokenEntry).value(), token);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_meta"), 0) << "the token must not reach the database";
}

TEST_F(TokenTest, ClearWithNothingStoredAnswersNull) {
  EXPECT_EQ(clear_auth_token(db(), store_).value(), "null");
  ASSERT_EQ(set_auth_token(db(), store_, "t").value(), "null");
  EXPECT_EQ(clear_auth_token(db(), store_).value(), "null");
  EXPECT_EQ(get_auth_token(db(), store_).value(), "null");
}

TEST_F(TokenTest, ClearReportsAStoreThatCannotRemove) {
  BrokenStore broken;
  sql("INSERT INTO sync_meta (key, value) VALUES ('auth_token', 'legacy')");
  auto r = clear_auth_token(db(), broken);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "keyring gone");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_meta WHERE key = 'auth_token'"), 0) << "the legacy row goes anyway";
}

TEST_F(TokenTest, ClearReportsTheDatabaseError) {
  sql("INSERT INTO sync_meta (key, value) VALUES ('auth_token', 'legacy')");
  sql("CREATE TRIGGER keep BEFORE DELETE ON sync_meta BEGIN SELECT RAISE(ABORT, 'kept by trigger'); END");
  auto r = clear_auth_token(db(), store_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "kept by trigger");
}

TEST_F(TokenTest, FailingStoreReadsAsNoTokenAndStillMovesTheLegacyRow) {
  BrokenStore broken;
  EXPECT_EQ(get_auth_token(db(), broken).value(), "null");
  sql("INSERT INTO sync_meta (key, value) VALUES ('auth_token', 'legacy')");
  EXPECT_EQ(parse(get_auth_token(db(), broken)), "legacy");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_meta WHERE key = 'auth_token'"), 0);
}

// The legacy clear-text row is moved into the credential store, and its
// bytes are gone from every file of the database afterwards, whether the
// row sat in the main file or only in the write-ahead log.
TEST_F(TokenTest, LegacyTokenMovesToTheStoreAndLeavesNoBytesBehind) {
  struct Case {
    const char* name;
    bool checkpoint_first;  // true: the row is in the main file; false: only in the log
    bool by_set;            // true: wiped by set_auth_token instead of get_auth_token
  };
  for (const Case c : {Case{"main file, get", true, false}, Case{"log only, get", false, false},
                       Case{"main file, set", true, true}}) {
    SCOPED_TRACE(c.name);
    fresh();
    MemoryCredentialStore store;
    // Long and distinctive, so a stray copy cannot be a coincidence; the
    // filler makes the page change in more than one place.
    const std::string legacy = "legacy-token-4f1c9a7e-" + std::string(200, 'z') + "-end";
    sql("INSERT INTO sync_meta (key, value) VALUES ('api_url', 'https://sync.example.test')");
    sql("INSERT INTO sync_meta (key, value) VALUES ('auth_token', '" + legacy + "')");
    if (c.checkpoint_first) sql("PRAGMA wal_checkpoint(TRUNCATE)");
    // Some builds of SQLite have it on by default; turn it off to see that
    // the wipe does not rely on that.
    sql("PRAGMA secure_delete = OFF");
    ASSERT_NE(file_bytes(file(c.checkpoint_first ? "tavelin.db" : "tavelin.db-wal")).find(legacy),
              std::string::npos)
        << "setup: the token should be on disk before the migration";

    if (c.by_set) {
      ASSERT_EQ(set_auth_token(db(), store, "fresh").value(), "null");
      EXPECT_EQ(store.get(kSyncTokenEntry).value(), "fresh");
    } else {
      EXPECT_EQ(parse(get_auth_token(db(), store)), legacy);
      EXPECT_EQ(store.get(kSyncTokenEntry).value(), legacy);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_meta WHERE key = 'auth_token'"), 0);
    EXPECT_EQ(value("SELECT value FROM sync_meta WHERE key = 'api_url'"), "https://sync.example.test");
    EXPECT_EQ(value("PRAGMA secure_delete"), "0") << "the connection's setting is restored";
    for (const char* name : {"tavelin.db", "tavelin.db-wal", "tavelin.db-shm"}) {
      EXPECT_EQ(file_bytes(this->file(name)).find("legacy-token-4f1c9a7e"), std::string::npos) << name;
    }
  }
}

class CycleCommandsTest : public SyncTest {};

// Push bodies and pull answers travel as text, so stored JSON text keeps
// every digit: an integer beyond 2^53 goes out, comes back and is marked
// synced exactly (a page that parsed it would round it, and the row would
// never count as synced).
TEST_F(CycleCommandsTest, OperationDataTravelsAsExactText) {
  workspace("w1", "W", 1000, "synced");
  sql(R"(INSERT INTO requests (id, workspace_id, name, headers, created_at, updated_at) VALUES
         ('r1', 'w1', 'Big', '[{"key":"n","value":12345678901234567891}]', 1, 5))");
  for (int i = 0; i < 30; ++i) request("q" + std::to_string(i), "w1");
  const auto batches = parse(get_push_batches(db(), 25));
  EXPECT_EQ(batches["count"], 31);
  ASSERT_EQ(batches["batches"].size(), 2u);
  const std::string first = batches["batches"][0];
  EXPECT_NE(first.find("12345678901234567891"), std::string::npos);
  EXPECT_EQ(testing::OJson::parse(first)["operations"].size(), 25u);
  for (const auto& body : batches["batches"]) ASSERT_TRUE(mark_pushed_batch(db(), body.get<std::string>()).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM requests WHERE sync_status = 'pending'"), 0);
  EXPECT_FALSE(mark_pushed_batch(db(), "[1]").ok());

  // Another device's pull answer with the same kind of number.
  sql("DELETE FROM requests WHERE id = 'r1'");
  const std::string answer = R"({"operations":[{"entityType":"request","entityId":"r1","action":"update","data":
      {"id":"r1","workspaceId":"w1","name":"Big","headers":[{"key":"n","value":12345678901234567891}],
       "createdAt":1,"updatedAt":5},"timestamp":"1970-01-01T00:00:00.005+00:00","clientId":"other"}]})";
  ASSERT_TRUE(apply_pulled_answer(db(), answer, 1'000'000'000).ok());
  EXPECT_EQ(value("SELECT headers FROM requests WHERE id = 'r1'"), R"([{"key":"n","value":12345678901234567891}])");
}

// A whole number beyond 64 bits in stored JSON text keeps its digits on
// every way a row travels: pushed, pulled, applied through either command,
// and held in a conflict (neither rounded to a floating value nor written
// as the decoder's {"bytes": [...]} form).
TEST_F(CycleCommandsTest, WholeNumbersBeyond64BitsTravelAsWritten) {
  const std::string big = "123456789012345678901234567890";
  const std::string headers = R"([{"key":"n","value":)" + big + "}]";
  workspace("w1", "W", 1000, "synced");
  sql("INSERT INTO requests (id, workspace_id, name, headers, created_at, updated_at) VALUES ('r1', 'w1', 'Big', '" +
      headers + "', 1, 5)");
  const auto batches = parse(get_push_batches(db(), 25));
  ASSERT_EQ(batches["batches"].size(), 1u);
  const std::string body = batches["batches"][0];
  EXPECT_NE(body.find(big), std::string::npos) << body;
  ASSERT_TRUE(mark_pushed_batch(db(), body).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM requests WHERE sync_status = 'pending'"), 0);

  const std::string data = R"({"id":"r2","workspaceId":"w1","name":"Big","headers":)" + headers +
                           R"(,"createdAt":1,"updatedAt":5})";
  const std::string operation = R"({"entityType":"request","entityId":"r2","action":"update","data":)" + data +
                                R"(,"timestamp":"1970-01-01T00:00:00.005+00:00","clientId":"other"})";
  ASSERT_TRUE(apply_pulled_answer(db(), R"({"operations":[)" + operation + "]}", 1'000'000'000).ok());
  EXPECT_EQ(value("SELECT headers FROM requests WHERE id = 'r2'"), headers);

  // The older command, whose operations come through the argument decoder.
  sql("DELETE FROM requests WHERE id = 'r2'");
  auto args = args::parse_text("apply_remote_sync", R"({"operations":[)" + operation + "]}");
  ASSERT_TRUE(args.ok()) << args.error();
  auto ops = read_sync_operations(args.value()["operations"]);
  ASSERT_TRUE(ops.ok()) << ops.error();
  ASSERT_TRUE(apply_remote_sync(db(), ops.value()).ok());
  EXPECT_EQ(value("SELECT headers FROM requests WHERE id = 'r2'"), headers);

  // A conflict keeps both sides as written.
  sql("UPDATE requests SET sync_status = 'pending', name = 'Mine', remote_id = NULL WHERE id = 'r2'");
  const std::string newer = R"({"entityType":"request","entityId":"r2","action":"update","data":)" + data +
                            R"(,"timestamp":"1970-01-01T00:00:00.009+00:00","clientId":"other"})";
  ASSERT_TRUE(apply_pulled_answer(db(), R"({"operations":[)" + newer + "]}", 1'000'000'000).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_conflicts WHERE instr(local_data, '" + big + "') > 0 AND instr(remote_data, '" +
                  big + "') > 0"),
            1);
  const std::string listed = get_sync_conflicts(db()).value();
  EXPECT_EQ(listed.find("bytes"), std::string::npos) << listed;
  EXPECT_NE(listed.find(big), std::string::npos) << listed;
}

// A pull answer too long for one call arrives in parts and is applied as
// one answer; the staged text is dropped once applied.
TEST_F(CycleCommandsTest, APullAnswerStagedInPartsIsAppliedAsOne) {
  workspace("w1", "W", 1000, "synced");
  const std::string answer =
      R"({"operations":[{"entityType":"request","entityId":"r1","action":"update","data":)"
      R"({"id":"r1","workspaceId":"w1","name":"Caf\u00e9 é","createdAt":1,"updatedAt":5},)"
      R"("timestamp":"1970-01-01T00:00:00.005+00:00","clientId":"other"}]})";
  const size_t third = answer.size() / 3;
  ASSERT_EQ(stage_pulled_part("pull-1", answer.substr(0, third)).value(), "null");
  ASSERT_EQ(stage_pulled_part("pull-1", answer.substr(third, third)).value(), "null");
  ASSERT_EQ(stage_pulled_part("pull-1", answer.substr(2 * third)).value(), "null");
  const auto applied = parse(apply_staged_answer(db(), "pull-1", 1'000'000'000));
  EXPECT_EQ(applied["errors"], testing::OJson::array());
  EXPECT_EQ(value("SELECT name FROM requests WHERE id = 'r1'"), "Café é");
  EXPECT_EQ(parse(get_pull_since(db())), "1970-01-12T13:36:40.000Z");

  auto again = apply_staged_answer(db(), "pull-1", 1'000'000'000);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "No pull answer is staged under pull-1");
  ASSERT_TRUE(stage_pulled_part("pull-2", "<html>Bad").ok());
  ASSERT_TRUE(stage_pulled_part("pull-2", " gateway</html>").ok());
  auto bad = apply_staged_answer(db(), "pull-2", 2'000'000'000);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "The pull answer is not JSON");
}

// Several pushed slices are marked in one call; a body that is no push
// body marks nothing.
TEST_F(CycleCommandsTest, SeveralPushedSlicesAreMarkedTogether) {
  workspace("w1", "W", 1000, "synced");
  for (int i = 0; i < 60; ++i) request("q" + std::to_string(i), "w1");
  const auto batches = parse(get_push_batches(db(), 25));
  std::vector<std::string> bodies;
  for (const auto& b : batches["batches"]) bodies.push_back(b.get<std::string>());
  ASSERT_EQ(bodies.size(), 3u);
  auto refused = mark_pushed_batches(db(), {bodies[0], "[1]"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "The push body holds no list of operations");
  EXPECT_EQ(count("SELECT COUNT(*) FROM requests WHERE sync_status = 'pending'"), 60);
  ASSERT_EQ(mark_pushed_batches(db(), bodies).value(), "null");
  EXPECT_EQ(count("SELECT COUNT(*) FROM requests WHERE sync_status = 'pending'"), 0);
}

TEST_F(CycleCommandsTest, APullAnswerThatIsNoListOfOperationsChangesNothing) {
  ASSERT_TRUE(apply_pulled_answer(db(), R"({"operations":[]})", 1'000'000'000).ok());
  const std::string since = parse(get_pull_since(db()));
  EXPECT_EQ(since, "1970-01-12T13:36:40.000Z") << "the time sent, less ten minutes";
  const struct {
    const char* answer;
    const char* error;
  } cases[] = {
      {"<html>Bad gateway</html>", "The pull answer is not JSON"},
      {R"({"ops":[]})", "The pull answer holds no list of operations"},
      {R"({"operations":[{"entityType":"request"}]})",
       "The pull answer holds an invalid operation: missing field `entityId`"},
  };
  for (const auto& c : cases) {
    auto r = apply_pulled_answer(db(), c.answer, 2'000'000'000);
    ASSERT_FALSE(r.ok()) << c.answer;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(parse(get_pull_since(db())), since) << "the pull position stays";
  }
}

TEST_F(CycleCommandsTest, ThePullPositionOfEarlierInstallationsIsTheirLastSync) {
  EXPECT_EQ(get_pull_since(db()).value(), "null");
  sql("INSERT INTO sync_meta (key, value) VALUES ('last_synced_at', '1718000000123')");
  EXPECT_EQ(parse(get_pull_since(db())), "2024-06-10T06:03:20.123Z");
}

// Another account signing in: this device's rows become pending again so
// they reach the new account, and nothing of the old account's server
// state is used with the new one.
TEST_F(CycleCommandsTest, AnotherAccountGetsEveryRowOfThisDevice) {
  workspace("w1", "W", 1000, "synced");
  request("r1", "w1", "R", 1000, "synced");
  const auto first = parse(begin_account_sync(db(), "ada"));
  EXPECT_EQ(first["switched"], false);
  EXPECT_EQ(first["pending"], 0);
  EXPECT_EQ(first["deviceRenewed"], false);
  sql("UPDATE requests SET remote_id = '2024-06-10T06:13:20Z'");
  sql("INSERT INTO sync_meta (key, value) VALUES ('pull_cursor', '5'), ('held_operations', '[]')");
  sql("INSERT INTO sync_conflicts (id, entity_type, entity_id, entity_name, local_data, remote_data, local_timestamp, "
      "remote_timestamp, created_at) VALUES ('k', 'request', 'r1', 'R', '{}', '{}', 0, 't', 0)");
  const auto again = parse(begin_account_sync(db(), "ada"));
  EXPECT_EQ(again["switched"], false);
  EXPECT_EQ(again["pending"], 0);
  EXPECT_NE(again["generation"], first["generation"]) << "every session is a new generation";
  const auto other = parse(begin_account_sync(db(), "bob"));
  EXPECT_EQ(other["switched"], true);
  EXPECT_EQ(other["pending"], 2);
  EXPECT_EQ(value("SELECT sync_status || ' ' || IFNULL(remote_id, 'none') FROM requests"), "pending none");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_meta WHERE key IN ('pull_cursor', 'held_operations')"), 0);
  EXPECT_EQ(get_pull_since(db()).value(), "null");
  EXPECT_EQ(value("SELECT resolution FROM sync_conflicts WHERE id = 'k'"), "account_switched");
  EXPECT_EQ(value("SELECT value FROM sync_meta WHERE key = 'account_id'"), "bob");
}

}  // namespace
}  // namespace tavelin::sync
