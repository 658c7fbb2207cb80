// Settings, device id and the sign-in token through the commands.
#include "sync/sync_commands.h"

#include <fstream>
#include <iterator>
#include <regex>

#include "base/ids.h"
#include "sync/apply.h"
#include "sync/sync_meta.h"
#include "sync/sync_test_support.h"

namespace tavelin::sync {
namespace {

using testing::OJson;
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
  const std::string both = first + batches["batches"][1].get<std::string>();
  EXPECT_NE(both.find("12345678901234567891"), std::string::npos);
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


// An interrupted pull leaves its staged part behind; the next pull starts
// afresh instead of failing for the size of both. Every staged byte
// counts against the limit, the ids' too.
TEST_F(CycleCommandsTest, AnInterruptedPullNoLongerCountsAgainstTheNext) {
  const std::string part(16 << 20, ' ');
  const size_t parts = (kMaxStagedBytes / part.size()) * 5 / 8;  // more than half the limit
  for (size_t i = 0; i < parts; ++i) ASSERT_TRUE(stage_pulled_part("interrupted", part).ok());
  for (size_t i = 0; i < parts; ++i) {
    auto staged = stage_pulled_part("next", part);
    ASSERT_TRUE(staged.ok()) << staged.error() << " at part " << i;
  }
  EXPECT_EQ(staged_bytes(), std::string("next").size() + parts * part.size());
  ASSERT_FALSE(apply_staged_answer(db(), "interrupted", 1).ok()) << "the interrupted pull's part is gone";
  EXPECT_EQ(parse(discard_pulled_answer("next")), nullptr);
  EXPECT_EQ(staged_bytes(), 0u);
  EXPECT_EQ(parse(discard_pulled_answer("never-staged")), nullptr);

  ASSERT_TRUE(stage_pulled_part("a-long-pull-id", "{}").ok());
  EXPECT_EQ(staged_bytes(), std::string("a-long-pull-id").size() + 2);
  ASSERT_TRUE(discard_pulled_answer("a-long-pull-id").ok());
}

// The push batches stay here behind a handle: the page names the batches
// the server took by number, and only rows still as pushed are marked.
TEST_F(CycleCommandsTest, KeptPushBatchesAreMarkedByNumber) {
  workspace("w1", "W", 1000, "synced");
  for (int i = 0; i < 60; ++i) request("r" + std::to_string(i), "w1", "R", 1000 + i);
  const OJson kept = parse(get_push_batches(db(), kPushBatchSize));
  ASSERT_EQ(kept["batches"].size(), 3u);
  const std::string handle = kept["handle"].get<std::string>();
  // Changed while the push was under way: stays pending for the next.
  const std::string changed = OJson::parse(kept["batches"][1].get<std::string>())["operations"][0]["entityId"];
  sql("UPDATE requests SET name = 'Again', updated_at = 9000 WHERE id = '" + changed + "'");

  EXPECT_EQ(parse(mark_kept_batches(db(), handle, {2})), (OJson{{"marked", 24}}));
  EXPECT_EQ(parse(mark_kept_batches(db(), handle, {2})), (OJson{{"marked", 0}})) << "a batch is marked once";
  EXPECT_EQ(count("SELECT COUNT(*) FROM requests WHERE sync_status = 'pending'"), 36);
  EXPECT_EQ(sync_status("requests", changed), "pending");
  auto wrong = mark_kept_batches(db(), handle, {3, 4});
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(), "There is no push batch 4");
  EXPECT_EQ(count("SELECT COUNT(*) FROM requests WHERE sync_status = 'pending'"), 36) << "nothing marked";
  EXPECT_EQ(parse(mark_kept_batches(db(), handle, {1, 3})), (OJson{{"marked", 35}}));
  EXPECT_EQ(value("SELECT remote_id FROM requests WHERE id = 'r0'"),
            "1000 " + value("SELECT value FROM sync_meta WHERE key = 'device_id'"));

  // The next collection replaces the set; the earlier handle is gone.
  const OJson next = parse(get_push_batches(db(), kPushBatchSize));
  EXPECT_EQ(next["count"], 1);
  auto gone = mark_kept_batches(db(), handle, {1});
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "The push batches " + handle + " are no longer kept");
  EXPECT_EQ(parse(release_push_batches(db(), next["handle"].get<std::string>())), nullptr);
  EXPECT_FALSE(mark_kept_batches(db(), next["handle"].get<std::string>(), {1}).ok());
  sql("UPDATE requests SET sync_status = 'synced'");
  EXPECT_EQ(parse(get_push_batches(db(), kPushBatchSize))["handle"], nullptr);
}

// Signing into another account ends the session a long apply or a push
// belongs to: the apply stops before its next chunk and marks nothing
// more, the old push batches mark nothing, and the pull position stays.
TEST_F(CycleCommandsTest, AnEndedSessionNeitherAppliesNorMarksAnyMore) {
  workspace("w1", "W", 1000, "synced");
  const uint64_t old_session = parse(begin_account_sync(db(), "ada"))["generation"].get<uint64_t>();
  request("mine", "w1", "Mine", 1000);
  const std::string handle = parse(get_push_batches(db(), kPushBatchSize, old_session))["handle"];

  // The apply runs in chunks; the session ends after its first.
  std::vector<SyncOperation> ops;
  for (int i = 0; i < 5000; ++i) {
    const std::string id = "r" + std::to_string(i);
    ops.push_back(testing::op("request", id, "update",
                              Json{{"id", id}, {"workspaceId", "w1"}, {"name", "n"}, {"createdAt", 1},
                                   {"updatedAt", 1}}));
  }
  ApplyOptions options;
  options.pull_cursor = 123;
  int asked = 0;
  options.still_current = [&](sqlite3* conn) {
    // After the first chunk, as another thread's sign-in would (it then
    // waits for the lock).
    if (++asked == 3) (void)write_meta(conn, kSessionKey, std::to_string(old_session + 100));
    return is_current_generation_inner(conn, old_session);
  };
  BatchOutcome stopped = apply_remote_operations(db(), ops, now_ms(), options);
  (void)begin_account_sync(db(), "bob");
  EXPECT_TRUE(stopped.stopped);
  EXPECT_FALSE(stopped.committed);
  const int64_t kept = count("SELECT COUNT(*) FROM requests WHERE id != 'mine'");
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, 5000);
  ASSERT_FALSE(stopped.errors.empty());
  EXPECT_EQ(stopped.errors.back(), "Signed in to another account meanwhile: stopped after " + std::to_string(kept) +
                                       " of 5000 operations");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_meta WHERE key = 'pull_cursor'"), 0);
  // Every row is pending for the new account; nothing of the old session
  // marks any of them synced.
  EXPECT_EQ(count("SELECT COUNT(*) FROM requests WHERE sync_status = 'synced'"), 0);
  auto marked = mark_kept_batches(db(), handle, {1}, old_session);
  ASSERT_FALSE(marked.ok());
  EXPECT_EQ(sync_status("requests", "mine"), "pending");

  // The commands of the old session refuse at once.
  auto late = apply_pulled_answer(db(), R"({"operations":[]})", 5000, old_session);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), "Signed in to another account meanwhile: nothing was applied");
  EXPECT_FALSE(get_push_batches(db(), kPushBatchSize, old_session).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_meta WHERE key = 'pull_cursor'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM requests WHERE sync_status = 'synced'"), 0);
}

// The cycle's forms leave the time of the last sync alone: a cycle whose
// pushes all fail must not move it. The cycle stores it itself once it
// completed, with mark_operations_synced of no operations.
TEST_F(CycleCommandsTest, TheCycleFormsLeaveTheTimeOfTheLastSyncAlone) {
  workspace("w1", "W", 1000, "synced");
  request("mine", "w1", "Mine", 1000);
  const std::string pulled =
      R"({"operations":[{"entityType":"request","entityId":"r1","action":"update","data":)"
      R"({"id":"r1","workspaceId":"w1","name":"N","createdAt":1,"updatedAt":5},)"
      R"("timestamp":"1970-01-01T00:00:00.005+00:00","clientId":"other"}]})";
  EXPECT_TRUE(parse(apply_pulled_answer(db(), pulled, 1'000'000'000))["errors"].empty());
  EXPECT_EQ(value("SELECT name FROM requests WHERE id = 'r1'"), "N");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_meta WHERE key = 'last_synced_at'"), 0);
  const OJson kept = parse(get_push_batches(db(), kPushBatchSize));
  EXPECT_EQ(parse(mark_kept_batches(db(), kept["handle"].get<std::string>(), {1})), (OJson{{"marked", 1}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_meta WHERE key = 'last_synced_at'"), 0);
  ASSERT_TRUE(mark_operations_synced(db(), {}).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_meta WHERE key = 'last_synced_at'"), 1);
}

// The session lives in the data directory: a new session begun by another
// process on the same file ends this one's too.
TEST_F(CycleCommandsTest, ASessionBegunByAnotherProcessEndsThisOne) {
  const uint64_t mine = parse(begin_account_sync(db(), "ada"))["generation"].get<uint64_t>();
  EXPECT_TRUE(is_current_generation(db(), mine));
  {
    auto other = db::Database::New(file("tavelin.db"));
    ASSERT_TRUE(other.ok()) << other.error();
    EXPECT_TRUE(is_current_generation(*other.value(), mine));
    (void)begin_account_sync(*other.value(), "ada");
  }
  EXPECT_FALSE(is_current_generation(db(), mine));
  auto late = apply_pulled_answer(db(), R"({"operations":[]})", 5000, mine);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), "Signed in to another account meanwhile: nothing was applied");
}

// An operation of a kind or action a newer version pushes does not stop
// this device from receiving: the cycle's apply passes it over, says so,
// applies the rest and moves the pull position.
TEST_F(CycleCommandsTest, OperationsOfANewerVersionArePassedOverNotFatal) {
  workspace("w1", "W", 1000, "synced");
  const std::string answer =
      R"({"operations":[{"entityType":"folder","entityId":"f1","action":"update","data":{},)"
      R"("timestamp":"1970-01-01T00:00:00.005+00:00","clientId":"newer"},)"
      R"({"entityType":"request","entityId":"r0","action":"merge","data":null,)"
      R"("timestamp":"1970-01-01T00:00:00.005+00:00","clientId":"newer"},)"
      R"({"entityType":"request","entityId":"r1","action":"update","data":)"
      R"({"id":"r1","workspaceId":"w1","name":"N","createdAt":1,"updatedAt":5},)"
      R"("timestamp":"1970-01-01T00:00:00.005+00:00","clientId":"other"}]})";
  const OJson applied = parse(apply_pulled_answer(db(), answer, 1'000'000'000));
  EXPECT_EQ(applied["errors"], OJson::array());
  EXPECT_FALSE(applied.contains("complete"));
  EXPECT_EQ(applied["appliedCount"], 1);
  EXPECT_EQ(applied["skippedCount"], 2);
  EXPECT_EQ(applied["skipped"], (OJson::array({"Unknown entity type: folder", "Unknown action: merge"})));
  EXPECT_EQ(value("SELECT name FROM requests WHERE id = 'r1'"), "N");
  EXPECT_EQ(parse(get_pull_since(db())), "1970-01-12T13:36:40.000Z");
}
}  // namespace
}  // namespace tavelin::sync
