// Saved request commands: lists with and without a collection, partial
// updates of live rows only, duplication, reorders.
#include <gtest/gtest.h>

#include "store/store_test_support.h"

namespace tavelin::store {
namespace {

using testing::OJson;

// Each test starts from a fresh workspace that holds one collection.
class RequestCommands : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ws_ = new_workspace();
    col_ = new_collection(ws_);
  }
  // Names of a list answer, in order.
  static std::string ids(const OJson& list) {
    // Each name is followed by a space, so two entries give "b a " and an empty list gives "".
    std::string out;
    for (const auto& r : list) out += r["name"].get<std::string>() + " ";
    return out;
  }
  std::string ws_, col_;
};

TEST_F(RequestCommands, CreateAnswersTheNewRow) {
  // A live row at sort order 4 and one at 11, which the next statement soft-deletes.
  sql("INSERT INTO requests (id, workspace_id, name, sort_order, created_at, updated_at) VALUES "
      "('a', '" + ws_ + "', 'a', 4, 1, 1), ('b', '" + ws_ + "', 'b', 11, 1, 1)");
  sql("UPDATE requests SET deleted_at = 2 WHERE id = 'b'");
  // max(4) + 1 = 5, because the deleted 11 is ignored.
  auto made = ok(create_request(db(), ws_, col_, "Login", "PATCH"));
  EXPECT_EQ(made["sortOrder"], 5);  // workspace-wide, deleted rows not counted
  EXPECT_EQ(made["collectionId"], col_);
  EXPECT_EQ(made["method"], "PATCH");
  // Fields the create does not take come back as their defaults.
  EXPECT_EQ(made["url"], "");
  EXPECT_EQ(made["headers"], "[]");
  EXPECT_EQ(made["params"], "[]");
  EXPECT_EQ(made["body"], "");
  EXPECT_EQ(made["bodyType"], "none");
  EXPECT_EQ(made["auth"], "{}");
  EXPECT_EQ(made["preScript"], "");
  EXPECT_EQ(made["createdAt"], made["updatedAt"]);
  // get answers exactly the JSON that create answered.
  EXPECT_EQ(ok(get_request(db(), made["id"])), made);
  EXPECT_EQ(sync_status("requests", made["id"]), "pending");

  // Each case must fail on a foreign key, for the workspace or for the collection.
  struct Case {
    const char* what;
    std::string ws;
    std::optional<std::string> col;
  } bad[] = {{"unknown workspace", "nope", std::nullopt}, {"unknown collection", ws_, std::string("nope")}};
  for (const auto& c : bad) {
    EXPECT_EQ(fails(create_request(db(), c.ws, c.col, "X", "GET")), "FOREIGN KEY constraint failed") << c.what;
  }
  // A soft-deleted collection still meets the foreign key, so a request can still be created in
  // it.
  ok(delete_collection(db(), col_));
  ok(create_request(db(), ws_, col_, "Into a deleted collection", "GET"));
}

TEST_F(RequestCommands, ListWithAndWithoutCollection) {
  const std::string other_ws = new_workspace("Other");
  const std::string nested = new_collection(ws_, "Nested", col_);
  const std::string foreign = new_collection(other_ws);
  // Rows 2 and 3 share sort order 1 and differ only in created_at. Row 5 is deleted below, and row
  // 6 belongs to another workspace.
  sql("INSERT INTO requests (id, collection_id, workspace_id, name, sort_order, created_at, updated_at) VALUES "
      "('1', NULL, '" + ws_ + "', 'top', 2, 10, 10),"
      "('2', '" + col_ + "', '" + ws_ + "', 'direct-late', 1, 30, 30),"
      "('3', '" + col_ + "', '" + ws_ + "', 'direct-early', 1, 20, 20),"
      "('4', '" + nested + "', '" + ws_ + "', 'nested', 0, 40, 40),"
      "('5', '" + col_ + "', '" + ws_ + "', 'deleted', 0, 5, 5),"
      "('6', NULL, '" + other_ws + "', 'elsewhere', 0, 1, 1)");
  sql("UPDATE requests SET deleted_at = 9 WHERE id = '5'");
  struct Case {
    std::optional<std::string> collection;
    const char* want;
  } cases[] = {
      {std::nullopt, "nested direct-early direct-late top "},
      {col_, "direct-early direct-late "},
      {nested, "nested "},
      {foreign, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(ok(list_requests(db(), ws_, c.collection))), c.want) << c.collection.value_or("(none)");
  }
}

TEST_F(RequestCommands, PartialUpdate) {
  const std::string id = new_request(ws_);
  const std::string other_col = new_collection(ws_, "Other");
  // Resets the row so that any change to updated_at or the sync status shows.
  sql("UPDATE requests SET updated_at = 1, sync_status = 'synced'");

  // With no field given, nothing is written: updatedAt stays 1 and the status stays synced.
  auto same = ok(update_request(db(), id, {}));
  EXPECT_EQ(same["updatedAt"], 1);
  EXPECT_EQ(sync_status("requests", id), "synced");

  UpdateRequestData script;
  script.pre_script = "pm.environment.set('a', 1)";
  auto scripted = ok(update_request(db(), id, script));
  EXPECT_EQ(scripted["preScript"], "pm.environment.set('a', 1)");
  // A single given field is enough to bump updatedAt and mark the row pending.
  EXPECT_GT(scripted["updatedAt"].get<int64_t>(), 1);
  EXPECT_EQ(sync_status("requests", id), "pending");

  // All eleven fields are given, in the order that the expected JSON below lists them.
  UpdateRequestData all{"N", "POST", "https://x.test", "[1]", "[2]", "body", "json", R"({"type":"none"})", "s",
                        other_col, 77};
  auto full = ok(update_request(db(), id, all));
  // createdAt and updatedAt are copied from the answer, because their values depend on the clock.
  EXPECT_EQ(full.dump(),
            OJson({{"id", id},         {"collectionId", other_col}, {"workspaceId", ws_},   {"name", "N"},
                   {"method", "POST"}, {"url", "https://x.test"},  {"headers", "[1]"},     {"params", "[2]"},
                   {"body", "body"},   {"bodyType", "json"},       {"auth", R"({"type":"none"})"},
                   {"preScript", "s"}, {"sortOrder", 77},          {"createdAt", full["createdAt"]},
                   {"updatedAt", full["updatedAt"]}})
                .dump());

  // Not given (null) never moves a request to the top level.
  UpdateRequestData rename;
  rename.name = "Renamed";
  EXPECT_EQ(ok(update_request(db(), id, rename))["collectionId"], other_col);

  UpdateRequestData to_nowhere;
  // Moving a request to an unknown collection fails on its foreign key.
  to_nowhere.collection_id = "no-such-collection";
  EXPECT_EQ(fails(update_request(db(), id, to_nowhere)), "FOREIGN KEY constraint failed");

  ok(delete_request(db(), id));
  // After the delete the row still exists; its status is reset so any later write would show.
  sql("UPDATE requests SET sync_status = 'synced'");
  EXPECT_EQ(fails(update_request(db(), id, rename)), "Query returned no rows");
  // The failed update left the soft-deleted row untouched: its name and synced status are
  // unchanged.
  EXPECT_EQ(value("SELECT name || sync_status FROM requests WHERE id = '" + id + "'"), "Renamedsynced");
  // Even with nothing to change, an unknown id fails, because the read-back finds no row.
  EXPECT_EQ(fails(update_request(db(), "no-such-id", {})), "Query returned no rows");
}

TEST_F(RequestCommands, GetAndDelete) {
  const std::string id = new_request(ws_, col_);
  // Marked synced, so that the delete's reset to pending shows.
  mark_synced("requests");
  // A schema is attached, so the test can check that deleting the request leaves it alone.
  ok(create_response_schema(db(), {id, ws_, "OK", 200, {}, {}, {}, {}}));
  EXPECT_EQ(ok(delete_request(db(), id)).dump(), "null");
  EXPECT_EQ(sync_status("requests", id), "pending");
  EXPECT_EQ(fails(get_request(db(), id)), "Query returned no rows");
  EXPECT_EQ(fails(get_request(db(), "no-such-id")), "Query returned no rows");
  EXPECT_EQ(ok(list_requests(db(), ws_, std::nullopt)).size(), 0u);
  // Its response schemas stay live.
  EXPECT_EQ(ok(list_response_schemas(db(), id)).size(), 1u);
  // Deleting an id that names nothing still answers null.
  EXPECT_EQ(ok(delete_request(db(), "no-such-id")).dump(), "null");
}

TEST_F(RequestCommands, Duplicate) {
  const std::string id = new_request(ws_, col_, "Login");
  // Name, collection and sort order are left unset, so the request keeps them.
  UpdateRequestData content{{}, "PUT", "https://x.test/login", "[h]", "[p]", "{\"a\":1}", "json", "{}", "script",
                            {}, {}};
  ok(update_request(db(), id, content));
  ok(create_response_schema(db(), {id, ws_, "OK", 200, {}, {}, {}, {}}));
  // Old timestamps make the copy's fresh ones visible.
  sql("UPDATE requests SET created_at = 1, updated_at = 1");
  new_request(ws_, std::nullopt, "Later");  // sort order 1

  auto copy = ok(duplicate_request(db(), id));
  EXPECT_NE(copy["id"], id);
  EXPECT_EQ(copy["name"], "Login (copy)");
  EXPECT_EQ(copy["collectionId"], col_);
  // Login has 0 and Later has 1, so the copy gets 2.
  EXPECT_EQ(copy["sortOrder"], 2);
  EXPECT_GT(copy["createdAt"].get<int64_t>(), 1);
  EXPECT_EQ(copy["createdAt"], copy["updatedAt"]);
  // Every content field is copied from the original.
  for (const char* key : {"method", "url", "headers", "params", "body", "bodyType", "auth", "preScript"}) {
    EXPECT_EQ(copy[key], ok(get_request(db(), id))[key]) << key;
  }
  // Response schemas are not copied along with the request.
  EXPECT_EQ(ok(list_response_schemas(db(), copy["id"])).size(), 0u);
  EXPECT_EQ(sync_status("requests", copy["id"]), "pending");
  // Listed last without a collection filter.
  EXPECT_EQ(ok(list_requests(db(), ws_, std::nullopt)).back()["id"], copy["id"]);

  // Copying a copy appends the suffix once more.
  EXPECT_EQ(ok(duplicate_request(db(), copy["id"]))["name"], "Login (copy) (copy)");

  ok(delete_request(db(), id));
  // A deleted request cannot be duplicated.
  EXPECT_EQ(fails(duplicate_request(db(), id)), "Query returned no rows");
}

TEST_F(RequestCommands, Reorder) {
  const std::string a = new_request(ws_, std::nullopt, "a");
  const std::string b = new_request(ws_, std::nullopt, "b");
  sql("UPDATE requests SET updated_at = 1, sync_status = 'synced'");
  // The item naming no row is skipped, and the command still answers null.
  EXPECT_EQ(ok(reorder_requests(db(), {{a, 3}, {"names-nothing", 0}, {b, 1}})).dump(), "null");
  EXPECT_EQ(ids(ok(list_requests(db(), ws_, std::nullopt))), "b a ");
  // Rows are listed by name: a is at 3, b at 1, both pending, and updated_at is still 1.
  EXPECT_EQ(value("SELECT group_concat(sort_order || sync_status || updated_at, ' ') FROM "
                  "(SELECT * FROM requests ORDER BY name)"),
            "3pending1 1pending1");

  // Aborts any update of b, so the second item of the next reorder fails.
  sql("CREATE TRIGGER b_is_fixed BEFORE UPDATE ON requests WHEN old.id = '" + b +
      "' BEGIN SELECT RAISE(ABORT, 'b stays'); END");
  EXPECT_EQ(fails(reorder_requests(db(), {{a, 10}, {b, 11}})), "b stays");
  // a still has 3: its change to 10 was undone together with the failed item.
  EXPECT_EQ(count("SELECT sort_order FROM requests WHERE id = '" + a + "'"), 3);
}

TEST_F(RequestCommands, TextsRoundTripAsPlainText) {
  // Quotes and comment markers must be stored as plain text, because values are bound as
  // parameters.
  const std::string hostile = "x'); DROP TABLE requests;--";
  const std::string id = new_request(ws_, std::nullopt, hostile);
  UpdateRequestData data;
  data.url = "https://x.test/?q=' OR 1=1 --";
  // Ten bytes with an embedded NUL, to check that the body is not cut at the NUL.
  data.body = std::string("nul\0inside", 10);
  auto updated = ok(update_request(db(), id, data));
  EXPECT_EQ(updated["name"], hostile);
  EXPECT_EQ(updated["url"], "https://x.test/?q=' OR 1=1 --");
  EXPECT_EQ(updated["body"], std::string("nul\0inside", 10));
  EXPECT_EQ(ok(duplicate_request(db(), id))["name"], hostile + " (copy)");
  // Two rows, the original and its copy: the table still exists.
  EXPECT_EQ(count("SELECT count(*) FROM requests"), 2);
}

}  // namespace
}  // namespace tavelin::store
