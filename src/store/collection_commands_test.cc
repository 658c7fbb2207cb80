// Collection commands: sort orders per workspace, partial updates, the
// delete cascade, moves (and the loop refusal), reorders, transactions.
#include <gtest/gtest.h>

#include <limits>

#include "store/store_test_support.h"

namespace tavelin::store {
namespace {

// Runs the collection commands against the store and checks both their JSON answers and the rows
// they leave, read back through raw SQL. SetUp adds one workspace and keeps its id in ws_. Many
// tests first force updated_at to 1 and sync_status to synced, so a later write shows as a newer
// time or a pending status. Two tests install an aborting trigger so that a later statement of a
// command fails, proving the whole command rolls back.
class CollectionCommands : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ws_ = new_workspace();
  }
  // Workspace id made in SetUp; collections go here unless a test makes another workspace.
  std::string ws_;
};

TEST_F(CollectionCommands, NextSortOrder) {
  // Each case replaces the rows, creates one collection and reads its sortOrder: the largest live
  // order plus one, or 0 with no live rows. Live orders 0, 1, 5 beside a deleted 9 give 6, and -10
  // gives -9. INT64_MAX stays INT64_MAX, and a text maximum 'high' gives 0.
  struct Case {
    const char* what;
    const char* existing;  // VALUES rows (id, sort_order, deleted_at) of this workspace
    int64_t want;
  } cases[] = {
      {"empty workspace", "", 0},
      {"largest live plus one, deleted ignored", "('a', 0, NULL), ('b', 1, NULL), ('c', 5, NULL), ('d', 9, 7)", 6},
      {"only deleted rows", "('a', 3, 7)", 0},
      {"negative orders", "('a', -10, NULL)", -9},
      {"saturates", "('a', 9223372036854775807, NULL)", std::numeric_limits<int64_t>::max()},
      {"unreadable maximum gives 0", "('a', 'high', NULL)", 0},
  };
  for (const auto& c : cases) {
    // Clears every collection, so each case starts from exactly its own rows.
    sql("DELETE FROM collections");
    if (*c.existing) {
      // Inserts through a VALUES list so a case can give any number of rows; workspace, name and
      // both times are the same for all of them.
      sql(std::string("INSERT INTO collections (id, sort_order, deleted_at, workspace_id, name, created_at, "
                      "updated_at) SELECT column1, column2, column3, '") +
          ws_ + "', 'x', 1, 1 FROM (VALUES " + c.existing + ")");
    }
    // The parent does not matter: one sequence per workspace.
    auto made = ok(create_collection(db(), ws_, "New", std::string("a")));
    EXPECT_EQ(made["sortOrder"].get<int64_t>(), c.want) << c.what;
  }
}

TEST_F(CollectionCommands, CreateStoresWhatItIsGiven) {
  // A parent in another workspace and an id naming no row are both stored as given, with no check.
  const std::string other_ws = new_workspace("Other");
  const std::string foreign_parent = new_collection(other_ws);
  auto top = ok(create_collection(db(), ws_, "Top", std::nullopt));
  EXPECT_EQ(keys(top), "id,workspaceId,name,parentId,headers,auth,variables,sortOrder,createdAt,updatedAt");
  EXPECT_TRUE(top["parentId"].is_null());
  // A new collection holds empty headers and variables lists and an empty auth object as text.
  EXPECT_EQ(top["headers"], "[]");
  EXPECT_EQ(top["auth"], "{}");
  EXPECT_EQ(top["variables"], "[]");
  EXPECT_EQ(top["createdAt"], top["updatedAt"]);
  EXPECT_EQ(sync_status("collections", top["id"]), "pending");

  for (const std::string& parent : {foreign_parent, std::string("names-nothing")}) {
    auto made = ok(create_collection(db(), ws_, "Child", parent));
    EXPECT_EQ(made["parentId"], parent);
  }
  // The answer matches what a list reads back.
  auto listed = ok(list_collections(db(), ws_));
  // Top plus the two children: listing filters by workspace, not by where the parent lives.
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0], top);

  // A workspace id naming no row is refused by the foreign key, yet a soft-deleted workspace still
  // accepts a new collection.
  EXPECT_EQ(fails(create_collection(db(), "no-such-workspace", "X", std::nullopt)), "FOREIGN KEY constraint failed");
  ok(delete_workspace(db(), other_ws));
  ok(create_collection(db(), other_ws, "In a deleted workspace", std::nullopt));
}

TEST_F(CollectionCommands, ListOrdersBySortOrderThenCreation) {
  // Two rows share order 1, so creation time breaks the tie; 'gone' has deleted_at set and must
  // not appear.
  sql("INSERT INTO collections (id, workspace_id, name, sort_order, created_at, updated_at, deleted_at) VALUES "
      "('late', '" + ws_ + "', 'x', 1, 50, 50, NULL), ('early', '" + ws_ + "', 'x', 1, 10, 10, NULL), "
      "('first', '" + ws_ + "', 'x', -3, 99, 99, NULL), ('gone', '" + ws_ + "', 'x', 0, 1, 1, 5)");
  auto listed = ok(list_collections(db(), ws_));
  std::string ids;
  for (const auto& c : listed) ids += c["id"].get<std::string>() + " ";
  EXPECT_EQ(ids, "first early late ");
}

TEST_F(CollectionCommands, PartialUpdate) {
  const std::string id = new_collection(ws_);
  // Baseline: any write by update_collection shows as a newer updated_at and a pending status.
  sql("UPDATE collections SET updated_at = 1, sync_status = 'synced'");

  // With no field given, nothing changes, not even the time or the sync status.
  auto same = ok(update_collection(db(), id, {}));
  EXPECT_EQ(same["updatedAt"], 1);
  EXPECT_EQ(sync_status("collections", id), "synced");

  // The fields are positional; only headers and variables are given, and the variables are stored
  // although they are not JSON.
  auto changed = ok(update_collection(db(), id, {std::nullopt, R"([{"key":"X"}])", std::nullopt, "not json"}));
  EXPECT_EQ(changed["name"], "C");
  EXPECT_EQ(changed["headers"], R"([{"key":"X"}])");
  EXPECT_EQ(changed["auth"], "{}");
  EXPECT_EQ(changed["variables"], "not json");  // stored unread
  EXPECT_GT(changed["updatedAt"].get<int64_t>(), 1);
  EXPECT_EQ(sync_status("collections", id), "pending");

  // A deleted collection is answered as stored, unchanged.
  ok(delete_collection(db(), id));
  sql("UPDATE collections SET sync_status = 'synced'");
  // On a deleted row the call still succeeds, but it answers the row unchanged and leaves
  // sync_status alone.
  auto deleted = ok(update_collection(db(), id, {"Renamed", {}, {}, {}}));
  EXPECT_EQ(deleted["name"], "C");
  EXPECT_EQ(sync_status("collections", id), "synced");

  // An id naming no row fails with the database's no-rows text.
  EXPECT_EQ(fails(update_collection(db(), "no-such-id", {"X", {}, {}, {}})), "Query returned no rows");
}

TEST_F(CollectionCommands, DeleteReachesOwnLiveRequestsOnly) {
  const std::string parent = new_collection(ws_, "Parent");
  const std::string child = new_collection(ws_, "Child", parent);
  const std::string inside = new_request(ws_, parent);
  const std::string earlier = new_request(ws_, parent);
  const std::string in_child = new_request(ws_, child);
  // One request is already deleted, to show that its time and sync state are kept.
  sql("UPDATE requests SET deleted_at = 3 WHERE id = '" + earlier + "'");
  mark_synced("collections");
  mark_synced("requests");

  EXPECT_EQ(ok(delete_collection(db(), parent)).dump(), "null");
  // The deletion time is read as text and must equal the time written to the live request.
  const std::string when = value("SELECT deleted_at FROM collections WHERE id = '" + parent + "'");
  EXPECT_NE(when, "NULL");
  EXPECT_EQ(value("SELECT deleted_at FROM requests WHERE id = '" + inside + "'"), when);
  EXPECT_EQ(value("SELECT deleted_at FROM requests WHERE id = '" + earlier + "'"), "3");
  EXPECT_EQ(sync_status("collections", parent), "pending");
  EXPECT_EQ(sync_status("requests", inside), "pending");
  EXPECT_EQ(sync_status("requests", earlier), "synced");

  // The child stays listed under its deleted parent, with its request.
  auto listed = ok(list_collections(db(), ws_));
  // Deletion does not reach sub-collections: the child stays listed with a parent id that now
  // names a deleted row, and its request stays live.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["parentId"], parent);
  EXPECT_EQ(ok(list_requests(db(), ws_, child)).size(), 1u);
  EXPECT_EQ(value("SELECT deleted_at FROM requests WHERE id = '" + in_child + "'"), "NULL");

  // Deleting again moves the collection's time; its requests keep theirs.
  sql("UPDATE collections SET deleted_at = 5 WHERE id = '" + parent + "'");
  // Both times are set back to 5, so a second delete shows what it touches: the collection is
  // stamped again, while the already deleted request is not.
  sql("UPDATE requests SET deleted_at = 5 WHERE id = '" + inside + "'");
  ok(delete_collection(db(), parent));
  EXPECT_GT(count("SELECT deleted_at FROM collections WHERE id = '" + parent + "'"), 5);
  EXPECT_EQ(value("SELECT deleted_at FROM requests WHERE id = '" + inside + "'"), "5");

  // Deleting an id that names nothing still answers null.
  EXPECT_EQ(ok(delete_collection(db(), "no-such-id")).dump(), "null");
}

TEST_F(CollectionCommands, DeleteIsAllOrNothing) {
  const std::string id = new_collection(ws_);
  new_request(ws_, id);
  // Makes the request update abort after the collection update has run in the same call.
  sql("CREATE TRIGGER no_request_changes BEFORE UPDATE ON requests BEGIN SELECT RAISE(ABORT, 'requests are "
      "read-only'); END");
  EXPECT_EQ(fails(delete_collection(db(), id)), "requests are read-only");
  // The rollback undoes the collection's own deleted_at, so it stays listed.
  EXPECT_EQ(value("SELECT deleted_at FROM collections WHERE id = '" + id + "'"), "NULL");
  EXPECT_EQ(ok(list_collections(db(), ws_)).size(), 1u);
}

TEST_F(CollectionCommands, Move) {
  const std::string a = new_collection(ws_, "A");
  const std::string b = new_collection(ws_, "B", a);
  const std::string c = new_collection(ws_, "C", b);
  const std::string other = new_collection(ws_, "Other");
  // Baseline for the checks after the table: refused moves must leave this status and order in
  // place.
  sql("UPDATE collections SET updated_at = 1, sync_status = 'synced'");

  // Chains A > B > C beside Other. Moves under A, its child or its grandchild are refused. A
  // parent naming no row ends the upward walk and is allowed. An unknown id updates nothing yet
  // succeeds.
  struct Case {
    const char* what;
    std::string id;
    std::optional<std::string> parent;
    std::string want_error;  // empty: succeeds
  } cases[] = {
      {"into itself", a, a, "Cannot move a collection into itself or one of its sub-collections"},
      {"into its child", a, b, "Cannot move a collection into itself or one of its sub-collections"},
      {"into its grandchild", a, c, "Cannot move a collection into itself or one of its sub-collections"},
      {"under a sibling", other, c, ""},
      {"to an id that names nothing", b, std::string("names-nothing"), ""},
      {"to the top level", c, std::nullopt, ""},
      {"unknown id", "no-such-id", a, ""},
  };
  // Every case moves to sort order 42; an empty want_error means success with a null answer.
  for (const auto& k : cases) {
    auto r = move_collection(db(), k.id, k.parent, 42);
    if (k.want_error.empty()) {
      EXPECT_TRUE(r.ok()) << k.what << ": " << r.error();
      if (r.ok()) {
        EXPECT_EQ(r.value(), "null") << k.what;
      }
    } else {
      EXPECT_FALSE(r.ok()) << k.what;
      if (!r.ok()) {
        EXPECT_EQ(r.error(), k.want_error) << k.what;
      }
    }
  }
  // Refused moves changed nothing; the others set parent, order and time.
  EXPECT_EQ(value("SELECT ifnull(parent_id, 'NULL') || sort_order || sync_status FROM collections WHERE id = '" +
                  a + "'"),
            "NULL0synced");
  EXPECT_EQ(value("SELECT parent_id || sort_order || sync_status FROM collections WHERE id = '" + other + "'"),
            c + "42pending");
  // ifnull is needed because || with NULL yields NULL, which would hide the rest of the string.
  EXPECT_EQ(value("SELECT ifnull(parent_id, 'NULL') || sort_order FROM collections WHERE id = '" + c + "'"),
            "NULL42");
  // C's updated_at has moved past the baseline of 1.
  EXPECT_GT(count("SELECT updated_at FROM collections WHERE id = '" + c + "'"), 1);
}

TEST_F(CollectionCommands, MoveSurvivesALoopAlreadyStored) {
  const std::string x = new_collection(ws_, "X");
  const std::string y = new_collection(ws_, "Y");
  const std::string z = new_collection(ws_, "Z");
  // Stores a loop X > Y > X; check_not_below must still end.
  sql("UPDATE collections SET parent_id = '" + y + "' WHERE id = '" + x + "'");
  sql("UPDATE collections SET parent_id = '" + x + "' WHERE id = '" + y + "'");
  // Moving Z under X walks X, Y, X and stops at the repeat. Moving X under Y meets X on that walk
  // and is refused.
  EXPECT_EQ(ok(move_collection(db(), z, x, 0)).dump(), "null");
  EXPECT_EQ(fails(move_collection(db(), x, y, 0)),
            "Cannot move a collection into itself or one of its sub-collections");
}

TEST_F(CollectionCommands, MoveAndReorderReachDeletedRows) {
  const std::string id = new_collection(ws_);
  ok(delete_collection(db(), id));
  // Move and reorder do not filter on deleted_at, so a deleted collection's order still changes.
  ok(move_collection(db(), id, std::nullopt, 7));
  EXPECT_EQ(count("SELECT sort_order FROM collections WHERE id = '" + id + "'"), 7);
  ok(reorder_collections(db(), {{id, 8}}));
  EXPECT_EQ(count("SELECT sort_order FROM collections WHERE id = '" + id + "'"), 8);
}

TEST_F(CollectionCommands, Reorder) {
  const std::string a = new_collection(ws_, "A");
  const std::string b = new_collection(ws_, "B");
  sql("UPDATE collections SET updated_at = 1, sync_status = 'synced'");

  // An empty list writes nothing and leaves the sync status untouched.
  EXPECT_EQ(ok(reorder_collections(db(), {})).dump(), "null");
  EXPECT_EQ(sync_status("collections", a), "synced");

  // Unknown ids are skipped, and a repeated id takes its last value, so A ends at 9. updated_at
  // stays 1 for both rows: reorder changes the order and status but not the time.
  EXPECT_EQ(ok(reorder_collections(db(), {{a, 5}, {"names-nothing", 1}, {b, -2}, {a, 9}})).dump(), "null");
  EXPECT_EQ(value("SELECT group_concat(sort_order || sync_status || updated_at, ' ') FROM "
                  "(SELECT * FROM collections ORDER BY name)"),
            "9pending1 -2pending1");
  auto listed = ok(list_collections(db(), ws_));
  // B at -2 now lists ahead of A at 9.
  EXPECT_EQ(listed[0]["id"], b);
}

TEST_F(CollectionCommands, ReorderIsAllOrNothing) {
  const std::string a = new_collection(ws_, "A");
  const std::string b = new_collection(ws_, "B");
  mark_synced("collections");
  // The abort fires on B's update, after A's has run in the same call.
  sql("CREATE TRIGGER b_is_fixed BEFORE UPDATE ON collections WHEN old.id = '" + b +
      "' BEGIN SELECT RAISE(ABORT, 'B stays where it is'); END");
  EXPECT_EQ(fails(reorder_collections(db(), {{a, 5}, {b, 6}})), "B stays where it is");
  // A's order and status are as before the call, so the whole reorder rolled back.
  EXPECT_EQ(count("SELECT sort_order FROM collections WHERE id = '" + a + "'"), 0);
  EXPECT_EQ(sync_status("collections", a), "synced");
}

}  // namespace
}  // namespace tavelin::store
