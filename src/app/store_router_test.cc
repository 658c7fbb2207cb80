// The store commands as the interface reaches them: through the router
// (argument texts included) and through tavelin-cmd, where the data must
// outlive the process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "store/store_test_support.h"
#include "app/router.h"
#include "app/router_test_support.h"

namespace tavelin {
namespace {

// Collects the answers of many calls in the order they arrive.
class Answers {
 public:
  // One responder per call number: resolve and reject both record into the shared Answers with
  // that number and an "ok " or "error " prefix, so arrival order and outcome are kept together.
  class One : public shell::Responder {
   public:
    One(Answers* all, int n) : all_(all), n_(n) {}
    void resolve(std::string json) override { all_->add(n_, "ok " + json); }
    void reject(std::string message) override { all_->add(n_, "error " + message); }

   private:
    Answers* all_;
    int n_;
  };
  // Called from whichever thread answers; the mutex guards both vectors, and notify_all wakes
  // wait_for.
  void add(int n, std::string text) {
    std::lock_guard lock(mu_);
    order.push_back(n);
    texts.push_back(std::move(text));
    cv_.notify_all();
  }
  void wait_for(size_t count) {
    std::unique_lock lock(mu_);
    // The predicate also covers answers that arrived before the wait began and any spurious
    // wakeup.
    cv_.wait(lock, [&] { return order.size() >= count; });
  }
  // texts[i] belongs to the call numbered order[i].
  std::vector<int> order;
  std::vector<std::string> texts;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
};

class StoreThroughRouter : public testing::StoreTest {
 protected:
  // Builds a call for router.handle, the asynchronous path, with its arguments parsed and the
  // given responder attached.
  shell::Call make(const std::string& name, const std::string& args, std::shared_ptr<shell::Responder> r) {
    shell::Call c;
    c.name = name;
    c.args = shell::Json::parse(args);
    c.responder = std::move(r);
    return c;
  }

  // "ok <json>" or "error <text>".
  static std::string text(const testing::CapturedAnswer& answer) {
    return (answer.ok ? "ok " : "error ") + answer.text;
  }

  std::string call(const std::string& name, const std::string& args) {
    // The no-op deleter lets the router share the fixture's database without taking ownership; a
    // fresh router runs each call in place and its answer is turned into text.
    std::shared_ptr<db::Database> shared(db_.get(), [](db::Database*) {});
    CommandRouter router([shared] { return shared; });
    return text(*testing::run_in_place(router, name, shell::Json::parse(args)));
  }
};

// Each case pins the exact answer text: type and range errors name the key and command; a missing
// required key has its own wording; a whole float such as 3.0 is refused for an integer field;
// positional data must have exactly its field count; SQLite's text passes through; unknown extra
// keys are ignored; an unknown id to delete or list succeeds.
TEST_F(StoreThroughRouter, ArgumentsAndAnswers) {
  const std::string ws = new_workspace();
  const std::string col = new_collection(ws);
  const std::string req = new_request(ws, col);
  const std::string w = "\"" + ws + "\"";
  struct Case {
    std::string name, args, want;
  } cases[] = {
      {"list_requests", R"({"workspaceId":)" + w + R"(,"collectionId":5})",
       "error invalid args `collectionId` for command `list_requests`: invalid type: integer `5`, expected a string"},
      {"create_workspace", "{}",
       "error invalid args `name` for command `create_workspace`: command create_workspace missing required key name"},
      {"create_request", R"({"method":"GET"})",
       "error invalid args `workspaceId` for command `create_request`: command create_request missing required key "
       "workspaceId"},
      {"list_history", R"({"workspaceId":)" + w + R"(,"limit":-1})",
       "error invalid args `limit` for command `list_history`: invalid value: integer `-1`, expected u32"},
      {"list_history", R"({"workspaceId":)" + w + R"(,"limit":0})", "ok []"},
      {"move_collection", R"({"id":")" + col + R"(","sortOrder":3.0})",
       "error invalid args `sortOrder` for command `move_collection`: invalid type: floating point `3`, expected i64"},
      {"move_collection", R"({"id":")" + col + R"(","sortOrder":3})", "ok null"},
      {"update_request", R"({"id":")" + req + R"(","data":["a","b","c"]})",
       "error invalid args `data` for command `update_request`: invalid length 3, expected struct "
       "UpdateRequestData with 11 elements"},
      {"reorder_requests", R"({"items":[["x"]]})",
       "error invalid args `items` for command `reorder_requests`: invalid length 1, expected struct ReorderItem "
       "with 2 elements"},
      {"get_request", R"({"id":"no-such-id"})", "error Query returned no rows"},
      {"create_collection", R"({"workspaceId":"nope","name":"x"})", "error FOREIGN KEY constraint failed"},
      {"delete_request", R"({"id":"no-such-id","unrelated":[1,2]})", "ok null"},
      {"get_active_environment", R"({"workspaceId":)" + w + "}", "ok null"},
      {"list_environments", R"({"workspaceId":"nothing"})", "ok []"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.name, c.args), c.want) << c.name << " " << c.args;
}

TEST_F(StoreThroughRouter, ImportIsOneBatch) {
  const std::string ws = new_workspace();
  const std::string w = "\"" + ws + "\"";
  const std::string req = R"({"name":"r","method":"POST","url":"u","headers":"[]","params":"[]","body":"b","bodyType":"raw","auth":"{}"})";
  const std::string answer = call("store_import", R"({"workspaceId":)" + w + R"(,"collections":[{"name":"A","requests":[)" +
                                                       req + R"(],"subCollections":[{"name":"B","requests":[]}]}],"environment":null})");
  ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
  auto got = testing::OJson::parse(answer.substr(3));
  // Each list of ids is one text, the ids joined by commas.
  const std::string collection_ids = got["collectionIds"].get<std::string>();
  EXPECT_EQ(std::count(collection_ids.begin(), collection_ids.end(), ','), 1) << collection_ids;
  // Two 36-character ids joined by one comma give 73 characters; the one request gives a single id
  // of 36.
  EXPECT_EQ(collection_ids.size(), 2 * 36 + 1u) << collection_ids;
  const std::string request_ids = got["requestIds"].get<std::string>();
  EXPECT_EQ(request_ids.size(), 36u) << request_ids;
  EXPECT_TRUE(got["environmentId"].is_null());
  EXPECT_EQ(value("SELECT name || ':' || body_type || ':' || body FROM requests"), "r:raw:b");
  // A collection without its requests list is refused, and so is a batch with no environment key.
  EXPECT_EQ(call("store_import", R"({"workspaceId":)" + w + R"(,"collections":[{"name":"A"}],"environment":null})"),
            "error invalid args `collections` for command `store_import`: missing field `requests`");
  EXPECT_EQ(call("store_import", R"({"workspaceId":)" + w + R"(,"collections":[]})"),
            "error invalid args `environment` for command `store_import`: command store_import missing required key environment");
  // Still only A and B: neither refused batch wrote a collection.
  EXPECT_EQ(value("SELECT COUNT(*) FROM collections"), "2");
  // Into a new workspace the batch makes, with a list of environments.
  const std::string into_new = call("store_import", R"({"newWorkspace":"Imported","collections":[{"name":"N","requests":[]}],)"
                                                    R"("environment":[{"name":"E1","variables":"[]"},{"name":"E2","variables":"[]"}]})");
  ASSERT_EQ(into_new.rfind("ok ", 0), 0u) << into_new;
  const std::string made = testing::OJson::parse(into_new.substr(3))["workspaceId"];
  EXPECT_EQ(value("SELECT name FROM workspaces WHERE id = '" + made + "'"), "Imported");
  EXPECT_EQ(value("SELECT group_concat(name) FROM environments WHERE workspace_id = '" + made + "'"), "E1,E2");
  // With neither workspaceId nor newWorkspace, the error names workspaceId.
  EXPECT_EQ(call("store_import", R"({"collections":[],"environment":null})"),
            "error invalid args `workspaceId` for command `store_import`: command store_import missing required key workspaceId");
}

TEST_F(StoreThroughRouter, UpdateRequestByPosition) {
  const std::string ws = new_workspace();
  const std::string req = new_request(ws);
  const std::string answer =
      call("update_request", R"({"id":")" + req +
                                 R"(","data":["N","PUT","u","[]","[]","b","text","{}","s",null,4]})");
  ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
  auto r = testing::OJson::parse(answer.substr(3));
  EXPECT_EQ(r["name"], "N");
  EXPECT_EQ(r["method"], "PUT");
  EXPECT_TRUE(r["collectionId"].is_null());
  EXPECT_EQ(r["sortOrder"], 4);
}

TEST_F(StoreThroughRouter, StoreCommandsRunInArrivalOrderOffTheCallersThread) {
  std::shared_ptr<db::Database> shared(db_.get(), [](db::Database*) {});
  Answers answers;
  {
    CommandRouter router([shared] { return shared; });
    const std::string ws = new_workspace();
    const std::string w = R"({"workspaceId":")" + ws + R"("})";
    std::vector<std::pair<std::string, std::string>> calls;
    // Forty calls alternate between creating environment e<i> and listing them.
    for (int i = 0; i < 20; ++i) {
      calls.push_back({"create_environment", R"({"workspaceId":")" + ws + R"(","name":"e)" + std::to_string(i) + "\"}"});
      calls.push_back({"list_environments", w});
    }
    {
      // While this thread holds the store, every call is only queued: none
      // could run here without waiting for the lock.
      auto held = db_->lock();
      // handle accepts the call and returns before it runs; no answer exists yet while the lock is
      // held.
      for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_TRUE(router.handle(make(calls[i].first, calls[i].second,
                                       std::make_shared<Answers::One>(&answers, static_cast<int>(i)))));
      }
      EXPECT_TRUE(answers.order.empty());
    }
    // The wait comes after the lock is released, and the router is destroyed at the end of this
    // block only after every answer has come.
    answers.wait_for(calls.size());
  }
  // Answers come in submission order; the list at odd index i follows i/2+1 creations, so index 5
  // sees three environments.
  for (size_t i = 0; i < answers.order.size(); ++i) {
    EXPECT_EQ(answers.order[i], static_cast<int>(i));
    ASSERT_EQ(answers.texts[i].rfind("ok ", 0), 0u) << answers.texts[i];
    // Each list sees exactly the environments created before it.
    if (i % 2 == 1) {
      EXPECT_EQ(testing::OJson::parse(answers.texts[i].substr(3)).size(), i / 2 + 1) << i;
    }
  }
}

TEST_F(StoreThroughRouter, HistoryWriteNamesAHeldBody) {
  const std::string ws = new_workspace();
  auto held = std::make_shared<HeldBodies>(HeldBodies::Limits{1, 1 << 20});
  const std::string body = std::string("{\"big\":\"") + std::string(100000, 'x') + "\"}";
  const std::string handle = held->hold(body);
  std::shared_ptr<db::Database> shared(db_.get(), [](db::Database*) {});
  // The held bodies go in as the fourth argument; the router's other arguments are left null or
  // empty.
  CommandRouter router([shared] { return shared; }, nullptr, {}, held);
  auto run = [&](const std::string& name, const std::string& args) {
    return text(*testing::run_in_place(router, name, shell::Json::parse(args)));
  };
  const std::string data = R"({"requestId":null,"workspaceId":")" + ws +
                           R"(","method":"GET","url":"u","requestHeaders":"{}","requestBody":null,)"
                           R"("responseStatus":200,"responseHeaders":"{}","responseBody":null,"responseSize":9,"duration":3})";
  // With a bodyHandle, the held body replaces the data's null responseBody in the stored row.
  EXPECT_EQ(run("record_history_entry", R"({"data":)" + data + R"(,"bodyHandle":")" + handle + "\"}"), "ok null");
  EXPECT_EQ(value("SELECT response_body FROM request_history"), body);
  // Without a handle the data's own body is stored, as before.
  EXPECT_EQ(run("record_history_entry", R"({"data":)" + data + "}"), "ok null");
  EXPECT_EQ(value("SELECT count(*) FROM request_history WHERE response_body IS NULL"), "1");

  // Asked for them, the answer is the heads after the write, as
  // list_history_heads answers them.
  const std::string heads = run("record_history_entry", R"({"data":)" + data + R"(,"headsLimit":2})");
  EXPECT_EQ(heads, run("list_history_heads", R"({"workspaceId":")" + ws + R"(","limit":2})"));
  EXPECT_EQ(testing::OJson::parse(heads.substr(3)).size(), 2u);

  // A body dropped for a newer one is named in the error; nothing is written.
  held->hold("newer");
  EXPECT_EQ(run("record_history_entry", R"({"data":)" + data + R"(,"bodyHandle":")" + handle + "\"}"),
            "error Response body " + handle + " is no longer held");
  // Three rows remain: the refused write added none.
  EXPECT_EQ(value("SELECT count(*) FROM request_history"), "3");

  // An entry's stored body goes back into the holding place for the viewer.
  const std::string id = value("SELECT id FROM request_history WHERE response_body IS NOT NULL");
  // hold_history_body answers with a fresh handle as a JSON string, null for an entry with no
  // body, and an error for an unknown id.
  const std::string again = run("hold_history_body", R"({"id":")" + id + "\"}");
  ASSERT_EQ(again.rfind("ok \"", 0), 0u) << again;
  auto found = held->find(testing::OJson::parse(again.substr(3)).get<std::string>());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*found, body);
  const std::string empty = value("SELECT id FROM request_history WHERE response_body IS NULL");
  EXPECT_EQ(run("hold_history_body", R"({"id":")" + empty + "\"}"), "ok null");
  EXPECT_EQ(run("hold_history_body", R"({"id":"nope"})"), "error History entry not found");
}

// Runs tavelin-cmd; returns its standard output, or "exit N: output".
std::string run_cmd(const std::string& dir, const std::string& command, const std::string& args) {
  // Wraps text in single quotes, closing, escaping and reopening around each embedded quote so the
  // shell passes it unchanged; a'b becomes 'a'\''b'.
  auto quote = [](const std::string& s) {
    std::string out = "'";
    for (char ch : s) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
  };
  // Standard error is merged into the output, so a failure's message becomes part of the returned
  // text.
  const std::string line = std::string(TAVELIN_BINARY_DIR) + "/tavelin-cmd --data-dir " + quote(dir) + " " +
                           command + " " + quote(args) + " 2>&1";
  FILE* pipe = ::popen(line.c_str(), "r");
  if (!pipe) return "popen failed";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  // pclose waits for the tool to exit and gives its wait status; trailing newlines are trimmed,
  // and an exit that is not normal is reported as -1.
  const int status = ::pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return code == 0 ? out : "exit " + std::to_string(code) + ": " + out;
}

TEST(StoreThroughTool, DataSurvivesARestart) {
  ASSERT_TRUE(std::filesystem::exists(std::string(TAVELIN_BINARY_DIR) + "/tavelin-cmd"))
      << "build tavelin-cmd before running the tests";
  testing::TempDir dir;
  // A name holding SQL syntax must be stored and listed as plain text, and the requests table must
  // still answer afterwards.
  const std::string hostile = "x'); DROP TABLE requests;--";
  // The first run on an empty directory creates the store and its seeded workspace.
  auto seeded = testing::OJson::parse(run_cmd(dir.path(), "list_workspaces", "{}"));
  ASSERT_EQ(seeded.size(), 1u);
  EXPECT_EQ(seeded[0]["name"], "My Workspace");
  const std::string ws = seeded[0]["id"];

  auto made = testing::OJson::parse(
      run_cmd(dir.path(), "create_request", R"({"workspaceId":")" + ws + R"(","name":")" + hostile +
                                                R"(","method":"GET"})"));
  auto listed = testing::OJson::parse(run_cmd(dir.path(), "list_requests", R"({"workspaceId":")" + ws + R"("})"));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], made);
  EXPECT_EQ(listed[0]["name"], hostile);
  // A second start finds the workspace and seeds nothing.
  EXPECT_EQ(testing::OJson::parse(run_cmd(dir.path(), "list_workspaces", "{}")), seeded);
  // A store error exits with status 1 and prints its text.
  EXPECT_EQ(run_cmd(dir.path(), "get_request", R"({"id":"nope"})"), "exit 1: Query returned no rows");
}

}  // namespace
}  // namespace tavelin
