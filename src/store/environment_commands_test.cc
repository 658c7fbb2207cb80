// Environment commands: creation order, whole updates, the active flag.
#include <gtest/gtest.h>

#include "store/store_test_support.h"

namespace tavelin::store {
namespace {

// Fixture that gives each test a fresh workspace in ws_, made after the base StoreTest setup has
// run.
class EnvironmentCommands : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ws_ = new_workspace();
  }
  std::string new_environment(const std::string& ws, const std::string& name) {
    // Creates an environment and returns only the id of the record that the create command
    // answers.
    return ok(create_environment(db(), ws, name))["id"].get<std::string>();
  }
  // "name:isActive " for each listed environment.
  std::string flags(const std::string& ws) {
    std::string out;
    for (const auto& e : ok(list_environments(db(), ws))) {
      // Entries keep the listing's order, so the string checks order and flags together, e.g.
      // "dev:on prod:off ".
      out += e["name"].get<std::string>() + (e["isActive"].get<bool>() ? ":on " : ":off ");
    }
    return out;
  }
  std::string ws_;
};

TEST_F(EnvironmentCommands, CreateAndList) {
  EXPECT_EQ(ok(list_environments(db(), ws_)).dump(), "[]");
  auto made = ok(create_environment(db(), ws_, "Dev"));
  EXPECT_EQ(made["variables"], "[]");
  EXPECT_EQ(made["isActive"], false);
  // Both times come from one stamp, so a new record has equal createdAt and updatedAt.
  EXPECT_EQ(made["createdAt"], made["updatedAt"]);
  EXPECT_EQ(sync_status("environments", made["id"]), "pending");
  // Backdating every existing row makes Dev strictly older than Prod, so the creation-time order
  // of the listing is fixed; made is then patched to 1 before it is compared.
  sql("UPDATE environments SET created_at = 1");
  new_environment(ws_, "Prod");
  auto listed = ok(list_environments(db(), ws_));
  ASSERT_EQ(listed.size(), 2u);
  made["createdAt"] = 1;
  // The listed record equals what create answered, apart from the backdated createdAt.
  EXPECT_EQ(listed[0], made);
  EXPECT_EQ(listed.back()["name"], "Prod");  // the newest is last
  // An unknown workspace is rejected by the database's foreign key, and that message is what the
  // command reports.
  EXPECT_EQ(fails(create_environment(db(), "no-such-workspace", "X")), "FOREIGN KEY constraint failed");
}

TEST_F(EnvironmentCommands, UpdateWritesBothFields) {
  const std::string id = new_environment(ws_, "Dev");
  ok(set_active_environment(db(), ws_, id));
  // Resetting updated_at and the sync status makes the update's effect on both visible.
  sql("UPDATE environments SET updated_at = 1, sync_status = 'synced'");
  auto updated = ok(update_environment(db(), id, "Development", R"([{"key":"a","value":"1","enabled":true}])"));
  EXPECT_EQ(updated["name"], "Development");
  EXPECT_EQ(updated["variables"], R"([{"key":"a","value":"1","enabled":true}])");
  // The update writes name and variables only; the active flag set earlier survives.
  EXPECT_EQ(updated["isActive"], true);
  EXPECT_GT(updated["updatedAt"].get<int64_t>(), 1);
  EXPECT_EQ(sync_status("environments", id), "pending");

  ok(delete_environment(db(), id));
  sql("UPDATE environments SET sync_status = 'synced'");
  // After the delete, the update changes nothing: it answers the deleted row as stored, with the
  // old name and the sync status untouched.
  auto deleted = ok(update_environment(db(), id, "Other", "[]"));
  EXPECT_EQ(deleted["name"], "Development");
  EXPECT_EQ(sync_status("environments", id), "synced");
  // An id with no row at all fails, unlike the deleted one above.
  EXPECT_EQ(fails(update_environment(db(), "no-such-id", "X", "[]")), "Query returned no rows");
}

TEST_F(EnvironmentCommands, ActiveEnvironment) {
  const std::string other_ws = new_workspace("Other");
  const std::string dev = new_environment(ws_, "dev");
  const std::string prod = new_environment(ws_, "prod");
  const std::string foreign = new_environment(other_ws, "foreign");
  // Distinct created_at values fix dev before prod in the listing; updated_at = 1 lets each case
  // check that no time was changed.
  sql("UPDATE environments SET created_at = 1, updated_at = 1 WHERE id = '" + dev + "'");
  sql("UPDATE environments SET created_at = 2, updated_at = 2 WHERE id = '" + prod + "'");

  // Each case names the id to activate (nullopt clears all) and the flags expected afterwards.
  struct Case {
    const char* what;
    std::optional<std::string> activate;
    const char* want;
  } cases[] = {
      {"activate dev", dev, "dev:on prod:off "},
      {"switch to prod", prod, "dev:off prod:on "},
      {"none", std::nullopt, "dev:off prod:off "},
      {"another workspace's", foreign, "dev:off prod:off "},
      {"an id that names nothing", std::string("nothing"), "dev:off prod:off "},
  };
  for (const auto& c : cases) {
    // Every row is reset to synced before each case, so the checks show which rows this call
    // marked pending.
    mark_synced("environments");
    EXPECT_EQ(ok(set_active_environment(db(), ws_, c.activate)).dump(), "null") << c.what;
    EXPECT_EQ(flags(ws_), c.want) << c.what;
    // Every live environment of the workspace is rewritten and marked; no time changes.
    EXPECT_EQ(sync_status("environments", dev), "pending") << c.what;
    EXPECT_EQ(sync_status("environments", prod), "pending") << c.what;
    // The other workspace's row is never touched, even when its own id is passed.
    EXPECT_EQ(sync_status("environments", foreign), "synced") << c.what;
    EXPECT_EQ(value("SELECT updated_at FROM environments WHERE id = '" + dev + "'"), "1") << c.what;
  }
  // Passing the foreign id through ws_ did not activate it in its own workspace either.
  EXPECT_EQ(flags(other_ws), "foreign:off ");

  EXPECT_EQ(ok(get_active_environment(db(), ws_)).dump(), "null");
  ok(set_active_environment(db(), ws_, prod));
  EXPECT_EQ(ok(get_active_environment(db(), ws_))["id"], prod);
  ok(delete_environment(db(), prod));
  // Deleting leaves is_active at 1 on the row, yet get_active_environment no longer answers it.
  EXPECT_EQ(value("SELECT is_active FROM environments WHERE id = '" + prod + "'"), "1");  // kept
  EXPECT_EQ(ok(get_active_environment(db(), ws_)).dump(), "null");
  // A deleted environment cannot be activated again.
  ok(set_active_environment(db(), ws_, prod));
  EXPECT_EQ(ok(get_active_environment(db(), ws_)).dump(), "null");
}

TEST_F(EnvironmentCommands, SwitchIsAllOrNothing) {
  const std::string dev = new_environment(ws_, "dev");
  const std::string prod = new_environment(ws_, "prod");
  ok(set_active_environment(db(), ws_, dev));
  // The trigger aborts any update that sets is_active to 1, so the switch fails partway.
  sql("CREATE TRIGGER no_activation BEFORE UPDATE OF is_active ON environments WHEN new.is_active = 1 "
      "BEGIN SELECT RAISE(ABORT, 'activation refused'); END");
  EXPECT_EQ(fails(set_active_environment(db(), ws_, prod)), "activation refused");
  // dev is still active, so the clearing of its flag was undone together with the refused
  // activation.
  EXPECT_EQ(ok(get_active_environment(db(), ws_))["id"], dev);
}

}  // namespace
}  // namespace tavelin::store
