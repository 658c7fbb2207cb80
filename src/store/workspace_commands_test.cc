// Workspace commands: listing order, soft deletion that reaches nothing
// inside, updates of deleted rows, sync marks.
#include <gtest/gtest.h>

#include "store/store_test_support.h"

namespace tavelin::store {
namespace {

class WorkspaceCommands : public testing::StoreTest {};

TEST_F(WorkspaceCommands, CreateListDelete) {
  EXPECT_EQ(ok(list_workspaces(db())).dump(), "[]");

  auto first = ok(create_workspace(db(), "First"));
  EXPECT_TRUE(first["description"].is_null());
  EXPECT_EQ(first["createdAt"], first["updatedAt"]);
  // 36 characters is the length of a UUID in its hyphenated text form.
  EXPECT_EQ(first["id"].get<std::string>().size(), 36u);
  EXPECT_EQ(sync_status("workspaces", first["id"]), "pending");
  const std::string a = first["id"];
  // Pushes every existing workspace, only "First" at this point, to the oldest time, so the list
  // order does not depend on clock resolution.
  sql("UPDATE workspaces SET created_at = 1");  // older than anything made below
  const std::string b = new_workspace("Second");
  // A collection inside "First", used later to show that deleting the workspace leaves it.
  new_collection(a, "Inside");

  auto listed = ok(list_workspaces(db()));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["id"], a);
  EXPECT_EQ(listed[1]["id"], b);

  // Clears the pending marks from creation, so the pending seen after the delete comes from the
  // delete itself.
  mark_synced("workspaces");
  EXPECT_EQ(ok(delete_workspace(db(), a)).dump(), "null");
  EXPECT_EQ(sync_status("workspaces", a), "pending");
  listed = ok(list_workspaces(db()));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], b);
  // Nothing inside the workspace is touched.
  EXPECT_EQ(ok(list_collections(db(), a)).size(), 1u);
  // Deleting again, or an id that names nothing, succeeds.
  EXPECT_EQ(ok(delete_workspace(db(), a)).dump(), "null");
  // An id that names nothing makes the soft delete update no row and still succeed.
  EXPECT_EQ(ok(delete_workspace(db(), "no-such-id")).dump(), "null");
}

TEST_F(WorkspaceCommands, Update) {
  const std::string live = new_workspace("Old");
  const std::string gone = new_workspace("Gone");
  // Gives both rows a recognisable updatedAt of 1 before "gone" is deleted.
  sql("UPDATE workspaces SET updated_at = 1, sync_status = 'synced'");
  ok(delete_workspace(db(), gone));
  // Undoes the pending mark the delete set, so that any later mark would show.
  mark_synced("workspaces");

  auto renamed = ok(update_workspace(db(), live, "New"));
  EXPECT_EQ(renamed["name"], "New");
  // Greater than 1 shows the update rewrote updated_at.
  EXPECT_GT(renamed["updatedAt"].get<int64_t>(), 1);
  EXPECT_EQ(sync_status("workspaces", live), "pending");

  // A deleted workspace is answered as stored and not marked.
  auto deleted = ok(update_workspace(db(), gone, "Renamed"));
  EXPECT_EQ(deleted["name"], "Gone");
  // Still 1: the update skipped the deleted row entirely.
  EXPECT_EQ(deleted["updatedAt"], 1);
  EXPECT_EQ(sync_status("workspaces", gone), "synced");

  // The error is read_one's kNoRows text.
  EXPECT_EQ(fails(update_workspace(db(), "no-such-id", "X")), "Query returned no rows");
}

TEST_F(WorkspaceCommands, NamesAreDataNotSql) {
  // A name that would end a quoted SQL string and drop a table if it were spliced into the
  // statement text.
  const std::string hostile = "x'); DROP TABLE requests;--";
  const std::string id = new_workspace(hostile);
  EXPECT_EQ(ok(update_workspace(db(), id, hostile + " again"))["name"], hostile + " again");
  EXPECT_EQ(ok(list_workspaces(db()))[0]["name"], hostile + " again");
  // The requests table still exists, so the name was only ever bound as a value.
  EXPECT_EQ(count("SELECT count(*) FROM sqlite_master WHERE name = 'requests'"), 1);
}

}  // namespace
}  // namespace tavelin::store
