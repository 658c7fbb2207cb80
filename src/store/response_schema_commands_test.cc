// Response schema commands: defaults, sort order per saved request, the
// error flag, partial updates of live rows only.
#include <gtest/gtest.h>

#include "store/store_test_support.h"

namespace tavelin::store {
namespace {

// Each test starts with a fresh workspace that holds one saved request.
class ResponseSchemaCommands : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ws_ = new_workspace();
    req_ = new_request(ws_);
  }
  std::string ws_, req_;
};

TEST_F(ResponseSchemaCommands, CreateWithDefaultsAndSortOrder) {
  const std::string other_req = new_request(ws_);
  // Two schemas under another request, to show that sort orders are counted per request.
  ok(create_response_schema(db(), {other_req, ws_, "Elsewhere", 200, {}, {}, {}, {}}));
  ok(create_response_schema(db(), {other_req, ws_, "Elsewhere", 201, {}, {}, {}, {}}));

  auto first = ok(create_response_schema(db(), {req_, ws_, "OK", 200, {}, {}, {}, {}}));
  EXPECT_EQ(first["schema"], "{}");
  EXPECT_EQ(first["exampleBody"], "");
  EXPECT_EQ(first["description"], "");
  EXPECT_EQ(first["isError"], false);
  EXPECT_EQ(first["sortOrder"], 0);  // per request, not per workspace
  EXPECT_EQ(sync_status("response_schemas", first["id"]), "pending");

  // Every field is given: schema, example body, description and the error flag.
  auto second = ok(create_response_schema(db(), {req_, ws_, "Oops", 500, "{\"a\":1}", "x", "why", true}));
  EXPECT_EQ(second["isError"], true);
  EXPECT_EQ(second["sortOrder"], 1);
  // Listed in creation order, matching the answers exactly.
  EXPECT_EQ(ok(list_response_schemas(db(), req_)), testing::OJson::array({first, second}));

  struct Case {
    const char* what;
    std::string req, ws;
  } bad[] = {{"unknown request", "nope", ws_}, {"unknown workspace", req_, "nope"}};
  for (const auto& c : bad) {
    EXPECT_EQ(fails(create_response_schema(db(), {c.req, c.ws, "S", 1, {}, {}, {}, {}})),
              "FOREIGN KEY constraint failed")
        << c.what;
  }
  // A deleted request still exists and keeps its schemas listed.
  ok(delete_request(db(), req_));
  // The create still works, and the list filters on request_id only, so all three schemas show.
  ok(create_response_schema(db(), {req_, ws_, "Late", 204, {}, {}, {}, {}}));
  EXPECT_EQ(ok(list_response_schemas(db(), req_)).size(), 3u);
}

TEST_F(ResponseSchemaCommands, UpdateAndDelete) {
  const std::string id = ok(create_response_schema(db(), {req_, ws_, "S", 200, {}, {}, {}, true}))["id"];
  // Resets the row so that any change to updated_at or the sync status shows.
  sql("UPDATE response_schemas SET updated_at = 1, sync_status = 'synced'");
  // With no field given, nothing is written.
  auto same = ok(update_response_schema(db(), id, {}));
  EXPECT_EQ(same["updatedAt"], 1);
  EXPECT_EQ(sync_status("response_schemas", id), "synced");

  UpdateResponseSchemaData flag;
  flag.is_error = false;
  auto cleared = ok(update_response_schema(db(), id, flag));
  EXPECT_EQ(cleared["isError"], false);
  // The false flag is stored as integer 0.
  EXPECT_EQ(value("SELECT is_error FROM response_schemas WHERE id = '" + id + "'"), "0");
  EXPECT_GT(cleared["updatedAt"].get<int64_t>(), 1);
  // The answer's keys come in this fixed order.
  EXPECT_EQ(keys(cleared),
            "id,requestId,workspaceId,name,statusCode,schema,exampleBody,description,isError,sortOrder,createdAt,"
            "updatedAt");
  EXPECT_EQ(sync_status("response_schemas", id), "pending");

  // Marked synced, so that the delete's reset to pending shows.
  mark_synced("response_schemas");
  EXPECT_EQ(ok(delete_response_schema(db(), id)).dump(), "null");
  EXPECT_EQ(sync_status("response_schemas", id), "pending");
  // Updating a deleted schema fails, as does updating an unknown id.
  EXPECT_EQ(fails(update_response_schema(db(), id, flag)), "Query returned no rows");
  EXPECT_EQ(fails(update_response_schema(db(), "no-such-id", {})), "Query returned no rows");
  // Deleting an unknown id answers null.
  EXPECT_EQ(ok(delete_response_schema(db(), "no-such-id")).dump(), "null");
}

}  // namespace
}  // namespace tavelin::store
