// The sync rows of the command table: their argument decoding, and the
// credential store the application hands to the token commands.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/router.h"
#include "app/router_test_support.h"
#include "base/temp_dir.h"

namespace tavelin {
namespace {

// Each test gets a fresh database file in its own temporary directory and a router over it,
// sharing the in-memory credential store with the test so the test can inspect what the token
// commands write.
class SyncRouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::Database::New(dir_.file("tavelin.db"));
    ASSERT_TRUE(opened.ok()) << opened.error();
    std::shared_ptr<db::Database> db = std::move(opened).value();
    // The lambda captures the shared database pointer by value, so the database stays open for as
    // long as the router keeps its factory.
    router_ = std::make_unique<CommandRouter>([db] { return db; }, credentials_);
  }

  // The arguments text is parsed as JSON before the router sees it, and the tagged answer reads
  // "ok:" or "err:" followed by the value or message.
  std::string run(const std::string& name, const char* args) {
    return testing::run_in_place(*router_, name, shell::Json::parse(args))->tagged();
  }

  // Declared first, so it is destroyed after router_ and the database the router holds.
  testing::TempDir dir_;
  std::shared_ptr<MemoryCredentialStore> credentials_ = std::make_shared<MemoryCredentialStore>();
  std::unique_ptr<CommandRouter> router_;
};

TEST_F(SyncRouterTest, ArgumentsAreDecodedBeforeTheCommandRuns) {
  const struct {
    const char* name;
    const char* args;
    const char* want;
  } cases[] = {
      {"mark_operations_synced",
       R"({"operations":[{"entityType":"request","entityId":"r","action":"update","timestamp":"t","clientId":null}]})",
       "err:invalid args `operations` for command `mark_operations_synced`: invalid type: null, expected a string"},
      {"apply_remote_sync", "{}",
       "err:invalid args `operations` for command `apply_remote_sync`: command apply_remote_sync missing required key "
       "operations"},
      {"apply_remote_sync", R"({"operations":{}})",
       "err:invalid args `operations` for command `apply_remote_sync`: invalid type: map, expected a sequence"},
      {"apply_remote_sync", R"({"operations":[["request","r","update",null]]})",
       "err:invalid args `operations` for command `apply_remote_sync`: invalid length 4, expected struct "
       "SyncOperation with 6 elements"},
      {"resolve_sync_conflict", R"({"conflictId":"x"})",
       "err:invalid args `resolution` for command `resolve_sync_conflict`: command resolve_sync_conflict missing "
       "required key resolution"},
      // Any resolution text passes decoding; the command itself refuses.
      {"resolve_sync_conflict", R"({"conflictId":"x","resolution":"keep_newest"})", "err:Query returned no rows"},
      {"set_api_url", R"({"url":5})",
       "err:invalid args `url` for command `set_api_url`: invalid type: integer `5`, expected a string"},
      {"set_auth_token", "{}",
       "err:invalid args `token` for command `set_auth_token`: command set_auth_token missing required key token"},
      {"get_sync_status", "[1,2]", R"(ok:{"pendingCount":1,"lastSyncedAt":null,"isSyncing":false})"},
      {"apply_remote_sync", R"({"operations":[]})", R"(ok:{"appliedCount":0,"errors":[],"conflicts":[]})"},
  };
  // One pending workspace, as the program's start seeds it.
  run("create_workspace", R"({"name":"W"})");
  // The workspace created just before makes pendingCount 1 in the get_sync_status case, and that
  // case shows an array of arguments still passes for a command that takes none.
  for (const auto& c : cases) EXPECT_EQ(run(c.name, c.args), c.want) << c.name << " " << c.args;
}

TEST_F(SyncRouterTest, TokenCommandsUseTheStoreTheApplicationGave) {
  EXPECT_EQ(run("get_auth_token", "{}"), "ok:null");
  EXPECT_EQ(run("set_auth_token", R"({"token":"abc"})"), "ok:null");
  // The router stores the token under the "sync-token" key of the store it was given.
  EXPECT_EQ(credentials_->get("sync-token").value(), "abc");
  EXPECT_EQ(run("get_auth_token", "{}"), R"(ok:"abc")");
  EXPECT_EQ(run("clear_auth_token", "{}"), "ok:null");
  // After clearing, the key reads back as an empty optional rather than an error.
  EXPECT_EQ(credentials_->get("sync-token").value(), std::nullopt);
}

}  // namespace
}  // namespace tavelin
