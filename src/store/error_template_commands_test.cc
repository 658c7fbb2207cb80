// Error template commands: defaults, sort order per workspace, partial
// updates of live rows only.
#include <gtest/gtest.h>

#include "store/store_test_support.h"

namespace tavelin::store {
namespace {

// Fixture that gives each test a fresh workspace in ws_.
class ErrorTemplateCommands : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ws_ = new_workspace();
  }
  std::string ws_;
};

TEST_F(ErrorTemplateCommands, CreateWithDefaultsAndSortOrder) {
  const std::string other = new_workspace("Other");
  // A template in another workspace comes first, so the 0 below shows that orders are counted per
  // workspace.
  ok(create_error_template(db(), {other, "Elsewhere", 500, {}, {}, {}}));
  // The empty optional fields take their defaults: schema "{}", an empty example body and an empty
  // description.
  auto first = ok(create_error_template(db(), {ws_, "Not found", 404, {}, {}, {}}));
  EXPECT_EQ(first["schema"], "{}");
  EXPECT_EQ(first["exampleBody"], "");
  EXPECT_EQ(first["description"], "");
  EXPECT_EQ(first["sortOrder"], 0);
  EXPECT_EQ(first["createdAt"], first["updatedAt"]);
  EXPECT_EQ(sync_status("error_templates", first["id"]), "pending");

  struct Case {
    int64_t status;
    int64_t sort_order;
  } cases[] = {{999, 1}, {-1, 2}};
  for (const auto& c : cases) {
    auto made = ok(create_error_template(db(), {ws_, "T", c.status, R"({"type":"object"})", "{}", "d"}));
    EXPECT_EQ(made["statusCode"], c.status);
    EXPECT_EQ(made["sortOrder"], c.sort_order);
    EXPECT_EQ(made["schema"], R"({"type":"object"})");
  }
  auto listed = ok(list_error_templates(db(), ws_));
  ASSERT_EQ(listed.size(), 3u);
  // The first listed template equals the record that create answered.
  EXPECT_EQ(listed[0], first);
  EXPECT_EQ(fails(create_error_template(db(), {"nope", "T", 1, {}, {}, {}})), "FOREIGN KEY constraint failed");
}

TEST_F(ErrorTemplateCommands, UpdateAndDelete) {
  const std::string id = ok(create_error_template(db(), {ws_, "T", 400, {}, {}, {}}))["id"];
  sql("UPDATE error_templates SET updated_at = 1, sync_status = 'synced'");
  // An update with no fields writes nothing: updatedAt stays 1 and the row stays synced.
  EXPECT_EQ(ok(update_error_template(db(), id, {}))["updatedAt"], 1);
  EXPECT_EQ(sync_status("error_templates", id), "synced");

  // The empty third field leaves schema at "{}", while the given example body and sort order 9 are
  // written.
  auto changed = ok(update_error_template(db(), id, {"Bad", 422, {}, "{\"e\":1}", {}, 9}));
  EXPECT_EQ(changed["name"], "Bad");
  EXPECT_EQ(changed["statusCode"], 422);
  EXPECT_EQ(changed["schema"], "{}");
  EXPECT_EQ(changed["exampleBody"], "{\"e\":1}");
  EXPECT_EQ(changed["sortOrder"], 9);
  EXPECT_GT(changed["updatedAt"].get<int64_t>(), 1);
  EXPECT_EQ(sync_status("error_templates", id), "pending");

  mark_synced("error_templates");
  EXPECT_EQ(ok(delete_error_template(db(), id)).dump(), "null");
  EXPECT_EQ(sync_status("error_templates", id), "pending");
  EXPECT_EQ(ok(list_error_templates(db(), ws_)).size(), 0u);
  // A deleted template cannot be updated; the next check shows its stored name is unchanged.
  EXPECT_EQ(fails(update_error_template(db(), id, {"Again", {}, {}, {}, {}, {}})), "Query returned no rows");
  EXPECT_EQ(value("SELECT name FROM error_templates WHERE id = '" + id + "'"), "Bad");
  EXPECT_EQ(fails(update_error_template(db(), "no-such-id", {})), "Query returned no rows");
  // Deleting an unknown id still answers null.
  EXPECT_EQ(ok(delete_error_template(db(), "no-such-id")).dump(), "null");
}

}  // namespace
}  // namespace tavelin::store
