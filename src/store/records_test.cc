// JSON forms of the seven records: key order, nulls, booleans, and rows
// whose stored bytes are not what the columns promise.
#include "store/records.h"

#include <gtest/gtest.h>

#include "store/store_test_support.h"

namespace tavelin::store {
namespace {

using testing::OJson;

// Uses StoreTest's database and its helpers: new_workspace, sql, keys, ok and fails.
class RecordsTest : public testing::StoreTest {};

// Each expected list is the record's columns in table order under their JSON names; keys() turns
// an answer into one comma-joined text, so both the order and the set are checked.
TEST_F(RecordsTest, KeyOrderOfEveryRecord) {
  const std::string ws = new_workspace();
  const std::string req = new_request(ws);
  AddHistoryData h{std::nullopt, ws, "GET", "u", "{}", std::nullopt, 200, "{}", std::nullopt, 0, 5};
  // The answers are computed while the array is initialised, in the listed order; ws and req must
  // exist first.
  struct Case {
    const char* record;
    Result<Json> answer;
    const char* keys;
  } cases[] = {
      {"Workspace", create_workspace(db(), "A"), "id,name,description,createdAt,updatedAt"},
      {"Collection", create_collection(db(), ws, "C", std::nullopt),
       "id,workspaceId,name,parentId,headers,auth,variables,sortOrder,createdAt,updatedAt"},
      {"SavedRequest", get_request(db(), req),
       "id,collectionId,workspaceId,name,method,url,headers,params,body,bodyType,auth,preScript,sortOrder,"
       "createdAt,updatedAt"},
      {"Environment", create_environment(db(), ws, "E"), "id,workspaceId,name,variables,isActive,createdAt,updatedAt"},
      {"HistoryEntry", add_history_entry(db(), h),
       "id,requestId,workspaceId,method,url,requestHeaders,requestBody,responseStatus,responseHeaders,"
       "responseBody,responseSize,duration,createdAt"},
      {"ErrorTemplate", create_error_template(db(), {ws, "T", 404, {}, {}, {}}),
       "id,workspaceId,name,statusCode,schema,exampleBody,description,sortOrder,createdAt,updatedAt"},
      {"ResponseSchema", create_response_schema(db(), {req, ws, "S", 200, {}, {}, {}, {}}),
       "id,requestId,workspaceId,name,statusCode,schema,exampleBody,description,isError,sortOrder,createdAt,"
       "updatedAt"},
  };
  for (const auto& c : cases) EXPECT_EQ(keys(ok(c.answer)), c.keys) << c.record;
}

// The rows are written with raw SQL so that nullable columns hold NULL and flag columns hold
// values other than 0 and 1; columns left out take their SQL defaults, which appear in the
// expected JSON as "[]", "{}", "none" and 0.
TEST_F(RecordsTest, NullsAndBooleansAsStored) {
  // The request_history insert has no column list, so its fifteen values must follow the table's
  // column order; the fourteenth is the NULL the reader skips.
  sql("INSERT INTO workspaces (id, name, description, created_at, updated_at) VALUES ('w', 'W', NULL, 1, 2);"
      "INSERT INTO collections (id, workspace_id, name, parent_id, created_at, updated_at) "
      "VALUES ('c', 'w', 'C', NULL, 1, 2);"
      "INSERT INTO requests (id, collection_id, workspace_id, name, created_at, updated_at) "
      "VALUES ('r', NULL, 'w', 'R', 1, 2);"
      "INSERT INTO environments (id, workspace_id, name, is_active, created_at, updated_at) "
      "VALUES ('e', 'w', 'E', 2, 1, 2);"
      "INSERT INTO request_history VALUES ('h', NULL, 'w', 'GET', 'u', '{}', NULL, -1, '{}', NULL, 0, 0, 3, NULL, 1);"
      "INSERT INTO response_schemas (id, request_id, workspace_id, name, status_code, is_error, created_at, "
      "updated_at) VALUES ('s', 'r', 'w', 'S', 500, 7, 1, 2);");
  struct Case {
    const char* what;
    Result<Json> answer;
    const char* want;
  } cases[] = {
      {"workspace description", list_workspaces(db()),
       R"([{"id":"w","name":"W","description":null,"createdAt":1,"updatedAt":2}])"},
      {"collection parentId", list_collections(db(), "w"),
       R"([{"id":"c","workspaceId":"w","name":"C","parentId":null,"headers":"[]","auth":"{}","variables":"[]",)"
       R"("sortOrder":0,"createdAt":1,"updatedAt":2}])"},
      {"request collectionId", get_request(db(), "r"),
       R"({"id":"r","collectionId":null,"workspaceId":"w","name":"R","method":"GET","url":"","headers":"[]",)"
       R"("params":"[]","body":"","bodyType":"none","auth":"{}","preScript":"","sortOrder":0,"createdAt":1,)"
       R"("updatedAt":2})"},
      {"is_active 2", list_environments(db(), "w"),
       R"([{"id":"e","workspaceId":"w","name":"E","variables":"[]","isActive":true,"createdAt":1,"updatedAt":2}])"},
      {"history nulls", list_history(db(), "w", std::nullopt),
       R"([{"id":"h","requestId":null,"workspaceId":"w","method":"GET","url":"u","requestHeaders":"{}",)"
       R"("requestBody":null,"responseStatus":-1,"responseHeaders":"{}","responseBody":null,"responseSize":0,)"
       R"("duration":0,"createdAt":3}])"},
      {"is_error 7", list_response_schemas(db(), "r"),
       R"([{"id":"s","requestId":"r","workspaceId":"w","name":"S","statusCode":500,"schema":"{}",)"
       R"("exampleBody":"","description":"","isError":true,"sortOrder":0,"createdAt":1,"updatedAt":2}])"},
  };
  // ASSERT stops at the first command that fails, so a later mismatch is only reported once the
  // earlier reads succeed.
  for (const auto& c : cases) {
    ASSERT_TRUE(c.answer.ok()) << c.what << ": " << c.answer.error();
    EXPECT_EQ(c.answer.value(), c.want) << c.what;
  }
}

// The expected output gives one U+FFFD for the lone 0xFF, one for the cut-off pair and three for
// the surrogate's three bytes; the blob X'0A09' is read as text and comes out as escaped newline
// and tab.
TEST_F(RecordsTest, StoredBytesThatAreNotUtf8ComeOutRepaired) {
  // Bytes another program may have written: a lone 0xFF, a cut-off
  // sequence, a surrogate, and control characters that need escaping.
  sql("INSERT INTO workspaces (id, name, description, created_at, updated_at) VALUES "
      "('w1', CAST(X'41FF42' AS TEXT), CAST(X'E282' AS TEXT), 1, 1),"
      "('w2', CAST(X'EDA080' AS TEXT), X'0A09', 2, 2)");
  auto answer = list_workspaces(db());
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(),
            "[{\"id\":\"w1\",\"name\":\"A\xEF\xBF\xBD"
            "B\",\"description\":\"\xEF\xBF\xBD\",\"createdAt\":1,\"updatedAt\":1},"
            "{\"id\":\"w2\",\"name\":\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\",\"description\":\"\\n\\t\","
            "\"createdAt\":2,\"updatedAt\":2}]");
  // Parsing the answer proves the repaired output is valid JSON.
  OJson parsed;
  EXPECT_NO_THROW(parsed = OJson::parse(answer.value()));
}

// The indexes count from 0 in column order: created_at is the sixth environment column (index 5)
// and status_code the fourth error template column (index 3).
TEST_F(RecordsTest, ValueOfTheWrongTypeFailsTheRead) {
  sql("INSERT INTO workspaces (id, name, created_at, updated_at) VALUES ('w', 'W', 1, 1);"
      "INSERT INTO environments (id, workspace_id, name, created_at, updated_at) "
      "VALUES ('e', 'w', 'E', 'yesterday', 1);"
      "INSERT INTO error_templates (id, workspace_id, name, status_code, created_at, updated_at) "
      "VALUES ('t', 'w', 'T', 4.5, 1, 1);");
  struct Case {
    const char* what;
    Result<Json> answer;
    const char* want;
  } cases[] = {
      {"text in created_at", list_environments(db(), "w"),
       "column created_at (index 5) holds text where integer was expected"},
      {"real in status_code", list_error_templates(db(), "w"),
       "column status_code (index 3) holds real where integer was expected"},
  };
  // fails() yields the error text of an answer that failed; the first bad column stops the row, so
  // only that one is named.
  for (const auto& c : cases) EXPECT_EQ(fails(c.answer), c.want) << c.what;
}

}  // namespace
}  // namespace tavelin::store
