// The batch import against the sequence of single creates it stands for:
// the same rows, in the same order, or nothing at all.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <thread>
#include <map>

#include "store/import_commands.h"
#include "store/store_test_support.h"

namespace tavelin::store {
namespace {

using testing::OJson;

ImportRequest request(const std::string& name, const std::string& method = "GET") {
  return {name, method, "https://api.test/" + name, R"([{"key":"A","value":"1","enabled":true}])",
          R"([{"key":"q","value":"2","enabled":false}])", "{\"n\":1}", "json", R"({"type":"bearer","bearer":{"token":"t"}})"};
}

// Two top-level collections, the first with a nested one that has its own
// child, requests at every depth and a collection without requests.
std::vector<ImportCollection> tree() {
  ImportCollection grandchild{"Roles", {request("grant", "PUT")}, {}};
  ImportCollection child{"Admin", {request("ban", "DELETE"), request("unban", "POST")}, {grandchild}};
  ImportCollection first{"Users", {request("list"), request("create", "POST")}, {child}};
  ImportCollection empty{"Empty", {}, {}};
  ImportCollection last{"Orders", {request("one")}, {}};
  return {first, empty, last};
}

// The ids of an answer's list: one text, the ids joined by commas.
std::vector<std::string> ids(const OJson& joined) {
  std::vector<std::string> out;
  const std::string text = joined.get<std::string>();
  for (size_t at = 0; at < text.size();) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    out.push_back(text.substr(at, comma - at));
    at = comma + 1;
  }
  return out;
}

class ImportCommands : public testing::StoreTest {
 protected:
  // The importer's old way: a create per collection, a create and an update
  // per request, then the environment created and filled in.
  void store_one_by_one(const std::string& ws, const std::vector<ImportCollection>& list,
                        const std::optional<std::string>& parent) {
    for (const auto& c : list) {
      const std::string id = ok(create_collection(db(), ws, c.name, parent))["id"];
      for (const auto& r : c.requests) {
        const std::string rid = ok(create_request(db(), ws, id, r.name, r.method))["id"];
        UpdateRequestData data;
        data.url = r.url;
        data.headers = r.headers;
        data.params = r.params;
        data.body = r.body;
        data.body_type = r.body_type;
        data.auth = r.auth;
        ok(update_request(db(), rid, data));
      }
      store_one_by_one(ws, c.sub_collections, id);
    }
  }

  // A workspace's rows with ids, times and the workspace replaced by what
  // they point at, so that two workspaces can be compared row by row.
  OJson rows(const std::string& ws) {
    OJson cols = ok(list_collections(db(), ws));
    OJson reqs = ok(list_requests(db(), ws, std::nullopt));
    OJson envs = ok(list_environments(db(), ws));
    std::map<std::string, std::string> name_of;
    for (const auto& c : cols) name_of[c["id"]] = c["name"];
    auto clean = [&](OJson list, const char* link) {
      for (auto& r : list) {
        for (const char* k : {"id", "workspaceId", "createdAt", "updatedAt"}) r.erase(k);
        if (link && r[link].is_string()) r[link] = name_of[r[link]];
      }
      return list;
    };
    return OJson{{"collections", clean(cols, "parentId")},
                 {"requests", clean(reqs, "collectionId")},
                 {"environments", clean(envs, nullptr)}};
  }
};

TEST_F(ImportCommands, StoresTheRowsOfTheSequenceOfCreates) {
  const std::string before = new_workspace("One by one");
  const std::string batch = new_workspace("Batch");
  // Rows already there: the new ones sort after them, in both ways.
  for (const std::string& ws : {before, batch}) {
    const std::string kept = new_collection(ws, "Kept");
    new_request(ws, kept);
  }
  store_one_by_one(before, tree(), std::nullopt);
  const std::string env = ok(create_environment(db(), before, "Prod"))["id"];
  ok(update_environment(db(), env, "Prod", R"([{"key":"k","value":"v","enabled":true}])"));

  auto answer = ok(store_import(db(), batch, tree(), ImportEnvironment{"Prod", R"([{"key":"k","value":"v","enabled":true}])"}));
  EXPECT_EQ(rows(batch), rows(before)) << rows(batch).dump(1);
  EXPECT_EQ(rows(batch)["collections"].size(), 6u);
  EXPECT_EQ(rows(batch)["requests"].size(), 7u);

  // The answer names the new rows in creation order.
  auto cols = ok(list_collections(db(), batch));
  auto reqs = ok(list_requests(db(), batch, std::nullopt));
  const std::vector<std::string> collection_ids = ids(answer["collectionIds"]);
  const std::vector<std::string> request_ids = ids(answer["requestIds"]);
  ASSERT_EQ(collection_ids.size(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(collection_ids[i], cols[i + 1]["id"]);
  ASSERT_EQ(request_ids.size(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(request_ids[i], reqs[i + 1]["id"]);
  EXPECT_EQ(answer["environmentId"], ok(list_environments(db(), batch))[0]["id"]);
  for (const char* table : {"collections", "requests", "environments"}) {
    EXPECT_EQ(value(std::string("SELECT COUNT(*) FROM ") + table + " WHERE sync_status != 'pending'"), "0") << table;
  }
  // The window takes the new rows from the answer: one time for every row,
  // and the orders counting up from the first ones.
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(cols[i + 1]["sortOrder"], answer["firstCollectionOrder"].get<int64_t>() + int64_t(i));
    EXPECT_EQ(cols[i + 1]["createdAt"], answer["storedAt"]);
    EXPECT_EQ(cols[i + 1]["updatedAt"], answer["storedAt"]);
  }
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(reqs[i + 1]["sortOrder"], answer["firstRequestOrder"].get<int64_t>() + int64_t(i));
    EXPECT_EQ(reqs[i + 1]["createdAt"], answer["storedAt"]);
    EXPECT_EQ(reqs[i + 1]["updatedAt"], answer["storedAt"]);
  }
  auto empty = ok(store_import(db(), batch, {}, std::nullopt));
  EXPECT_EQ(empty["firstCollectionOrder"], cols.back()["sortOrder"].get<int64_t>() + 1);
  EXPECT_EQ(empty["firstRequestOrder"], reqs.back()["sortOrder"].get<int64_t>() + 1);
  EXPECT_EQ(empty["workspaceId"], batch);
  EXPECT_EQ(empty["environmentIds"], "");
  for (const char* k : {"storedAt", "firstCollectionOrder", "firstRequestOrder", "workspaceId", "environmentIds"}) empty.erase(k);
  EXPECT_EQ(empty, OJson::parse(R"({"collectionIds":"","requestIds":"","environmentId":null})"));
}

TEST_F(ImportCommands, AFailureStoresNothing) {
  const std::string ws = new_workspace();
  sql("CREATE TEMP TRIGGER refuse BEFORE INSERT ON requests WHEN NEW.name = 'create' "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  EXPECT_EQ(fails(store_import(db(), ws, tree(), ImportEnvironment{"E", "[]"})), "disk full");
  sql("DROP TRIGGER refuse");
  for (const char* table : {"collections", "requests", "environments"}) {
    EXPECT_EQ(value(std::string("SELECT COUNT(*) FROM ") + table), "0") << table;
  }
  EXPECT_EQ(fails(store_import(db(), "no such workspace", tree(), std::nullopt)), "FOREIGN KEY constraint failed");
  EXPECT_EQ(value("SELECT COUNT(*) FROM collections"), "0");
}

// Many environments go in with the collections, in list order, in the one
// transaction; a failure among them stores nothing of the batch.
TEST_F(ImportCommands, StoresAListOfEnvironmentsInTheBatch) {
  const std::string ws = new_workspace();
  std::vector<ImportEnvironment> envs;
  for (int i = 0; i < 300; ++i) envs.push_back({"Env " + std::to_string(i), R"([{"key":"k","value":"v","enabled":true}])"});
  auto answer = ok(store_import(db(), ws, tree(), envs));
  const OJson listed = ok(list_environments(db(), ws));
  ASSERT_EQ(listed.size(), 300u);
  const std::vector<std::string> env_ids = ids(answer["environmentIds"]);
  ASSERT_EQ(env_ids.size(), 300u);
  for (size_t i = 0; i < 300; ++i) {
    EXPECT_EQ(listed[i]["name"], "Env " + std::to_string(i));
    EXPECT_EQ(listed[i]["id"], env_ids[i]);
  }
  EXPECT_EQ(answer["environmentId"], env_ids.front());

  const std::string other = new_workspace("Other");
  sql("CREATE TEMP TRIGGER refuse BEFORE INSERT ON environments WHEN NEW.name = 'Env 299' "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  EXPECT_EQ(fails(store_import(db(), other, tree(), envs)), "disk full");
  for (const char* table : {"collections", "requests", "environments"}) {
    EXPECT_EQ(value(std::string("SELECT COUNT(*) FROM ") + table + " WHERE workspace_id = '" + other + "'"), "0") << table;
  }
}

// A batch into a new workspace makes the workspace in its own transaction:
// when the batch fails, not even the workspace is left.
TEST_F(ImportCommands, ANewWorkspaceComesAndGoesWithItsBatch) {
  auto answer = ok(store_import(db(), "", tree(), {ImportEnvironment{"E", "[]"}}, std::string("Imported")));
  const std::string ws = answer["workspaceId"];
  EXPECT_EQ(value("SELECT name FROM workspaces WHERE id = '" + ws + "'"), "Imported");
  EXPECT_EQ(value("SELECT sync_status FROM workspaces WHERE id = '" + ws + "'"), "pending");
  EXPECT_EQ(value("SELECT COUNT(*) FROM collections WHERE workspace_id = '" + ws + "'"), "5");
  EXPECT_EQ(value("SELECT COUNT(*) FROM environments WHERE workspace_id = '" + ws + "'"), "1");

  sql("CREATE TEMP TRIGGER refuse BEFORE INSERT ON requests WHEN NEW.name = 'grant' "
      "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  EXPECT_EQ(fails(store_import(db(), "", tree(), {}, std::string("Second"))), "database or disk is full");
  EXPECT_EQ(value("SELECT COUNT(*) FROM workspaces"), "1");
  EXPECT_EQ(value("SELECT COUNT(*) FROM collections"), "5");
}

// A process killed inside the batch, after the new workspace's row and
// before the commit, leaves no workspace and no row of the batch.
TEST_F(ImportCommands, AKillBeforeTheCommitLeavesNothing) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    auto own = db::Database::New(file("tavelin.db"));
    if (!own.ok()) _exit(2);
    std::unique_ptr<db::Database> d = std::move(own).value();
    {
      auto lock = d->lock();
      // Says it got as far as the first request, then waits to be killed.
      sqlite3_create_function(lock.conn(), "hold", 0, SQLITE_UTF8, &ready[1],
                              [](sqlite3_context* c, int, sqlite3_value**) {
                                const int fd = *static_cast<int*>(sqlite3_user_data(c));
                                const char b = 'x';
                                if (write(fd, &b, 1) != 1) _exit(3);
                                for (;;) pause();
                              },
                              nullptr, nullptr);
      if (sqlite3_exec(lock.conn(), "CREATE TEMP TRIGGER hold BEFORE INSERT ON requests BEGIN SELECT hold(); END",
                       nullptr, nullptr, nullptr) != SQLITE_OK) {
        _exit(4);
      }
    }
    (void)store_import(*d, "", tree(), {ImportEnvironment{"E", "[]"}}, std::string("Killed"));
    _exit(5);
  }
  close(ready[1]);
  char b = 0;
  const bool held = read(ready[0], &b, 1) == 1;
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  ASSERT_TRUE(held) << "the batch never reached its first request";
  for (const char* table : {"workspaces", "collections", "requests", "environments"}) {
    EXPECT_EQ(value(std::string("SELECT COUNT(*) FROM ") + table), "0") << table;
  }
  // The store goes on: the next import is whole.
  const std::string ws = ok(store_import(db(), "", tree(), {}, std::string("After")))["workspaceId"];
  EXPECT_EQ(value("SELECT COUNT(*) FROM collections WHERE workspace_id = '" + ws + "'"), "5");
}

// Beside another process writing to the store the batch waits its turn
// within the busy timeout: it reads the sort orders before it writes, and
// a transaction that has read cannot wait for a write made after its read.
TEST_F(ImportCommands, WaitsForAnotherWriter) {
  const std::string ws = new_workspace();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file("tavelin.db").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO workspaces (id, name, created_at, updated_at) VALUES ('x', 'x', 1, 1)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  std::thread release([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  auto r = store_import(db(), ws, tree(), std::nullopt);
  release.join();
  sqlite3_close(other);
  EXPECT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(value("SELECT COUNT(*) FROM collections"), "5");
  EXPECT_EQ(value("SELECT COUNT(*) FROM workspaces WHERE id = 'x'"), "1");
}

TEST_F(ImportCommands, SortOrdersStopAtTheLargestValue) {
  const std::string ws = new_workspace();
  sql("INSERT INTO collections (id, workspace_id, name, sort_order, created_at, updated_at) VALUES ('top', '" + ws +
      "', 'top', " + std::to_string(std::numeric_limits<int64_t>::max()) + ", 1, 1)");
  ok(store_import(db(), ws, tree(), std::nullopt));
  EXPECT_EQ(value("SELECT COUNT(DISTINCT sort_order) FROM collections"), "1");
}

TEST_F(ImportCommands, ReadsTheArgumentValues) {
  auto good = read_import_collections(args::Json::parse(
      R"([{"name":"A","requests":[{"name":"r","method":"GET","url":"u","headers":"[]","params":"[]","body":"",)"
      R"("bodyType":"none","auth":"{}","extra":1}],"subCollections":[{"name":"B","requests":[]}]},)"
      R"({"name":"C","requests":[],"subCollections":null}])"));
  ASSERT_TRUE(good.ok()) << good.error();
  ASSERT_EQ(good.value().size(), 2u);
  EXPECT_EQ(good.value()[0].sub_collections[0].name, "B");
  EXPECT_EQ(good.value()[0].requests[0].body_type, "none");
  struct Case {
    const char* json;
    const char* error;
  } bad[] = {
      {R"({"name":"A"})", "invalid type: map, expected a sequence"},
      {R"([{"requests":[]}])", "missing field `name`"},
      {R"([{"name":"A"}])", "missing field `requests`"},
      {R"([{"name":"A","requests":[{"name":"r"}]}])", "missing field `method`"},
      {R"([{"name":"A","requests":[{"name":"r","method":"GET","url":"u","headers":[],"params":"[]","body":"","bodyType":"none","auth":"{}"}]}])",
       "field `headers`: invalid type: sequence, expected a string"},
  };
  for (const auto& c : bad) {
    auto r = read_import_collections(args::Json::parse(c.json));
    EXPECT_FALSE(r.ok()) << c.json;
    if (!r.ok()) {
      EXPECT_EQ(r.error(), c.error) << c.json;
    }
  }
  EXPECT_FALSE(read_import_environment(args::Json::parse("null")).value().has_value());
  EXPECT_EQ(read_import_environment(args::Json::parse(R"({"name":"E"})")).error(), "missing field `variables`");
  // The environment argument also takes a list, stored in its order.
  auto list = read_import_environments(args::Json::parse(R"([{"name":"A","variables":"[]"},{"name":"B","variables":"[]"}])"));
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list.value().size(), 2u);
  EXPECT_EQ(list.value()[1].name, "B");
  EXPECT_TRUE(read_import_environments(args::Json::parse("null")).value().empty());
  EXPECT_EQ(read_import_environments(args::Json::parse(R"({"name":"A","variables":"[]"})")).value().size(), 1u);
  EXPECT_FALSE(read_import_environments(args::Json::parse(R"([null])")).ok());
}

}  // namespace
}  // namespace tavelin::store
