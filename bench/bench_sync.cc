// bench_sync: figures of the sync bookkeeping's two heavy commands.
//
//   bench_sync [DIR]     (a fresh temporary directory when none is given)
//
// Prints one line per figure: name <TAB> median ms <TAB> fastest ms <TAB>
// runs. Each command is called through the command router exactly as the
// interface calls it (JSON arguments in, JSON text out), on a file of 50
// workspaces and 10,000 saved requests of about 2 KB:
//
//   get_pending_operations      with all 10,000 requests pending
//   apply_remote_sync/update    5,000 pulled updates of synced requests
//   apply_remote_sync/insert    5,000 pulled requests that are new here
//
// and how long a store command waits for the database while the cycle's
// commands run (a probe takes the lock every millisecond and keeps its
// longest wait):
//
//   apply_pulled_answer of 50,000 operations (applied in chunks)
//   apply_pulled_answer, get_push_batches and mark_pushed_batch of one
//   operation of 50 MB
//
// beside the wait behind the same rows written by SQLite alone in one
// transaction. TAVELIN_BENCH_SMOKE=1 runs every figure once on small sizes.
//
// Beside each, a baseline on the same file through SQLite alone: reading
// the pending rows with one SELECT, and writing 5,000 rows with one
// prepared statement in one transaction. The ratio is what the
// bookkeeping (JSON, conflict checks, column mapping) costs on top.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/router.h"
#include "base/allocator.h"
#include "base/ids.h"
#include "db/database.h"
#include "db/statement.h"

namespace {

using tavelin::db::Database;
using tavelin::db::Statement;

// True only when TAVELIN_BENCH_SMOKE is exactly "1"; any other value, or none, keeps the full
// sizes.
const bool kSmoke = [] {
  const char* smoke = std::getenv("TAVELIN_BENCH_SMOKE");
  return smoke && std::string(smoke) == "1";
}();
constexpr int kWorkspaces = 50;
const int kRequests = kSmoke ? 500 : 10000;
// Half of kRequests in both modes (250 of 500, 5,000 of 10,000), so the applied operations can all
// be drawn from the pending ones collected first.
const int kApplied = kSmoke ? 250 : 5000;
// With 7 runs the median is the fourth fastest; with 1 run the median and the fastest are the same
// run.
const int kRuns = kSmoke ? 1 : 7;
const int kPulled = kSmoke ? 2000 : 50000;
// 2u << 20 and 50u << 20 are 2 and 50 binary megabytes; the labels built from kLargeBytes >> 20
// print 2 or 50.
const size_t kLargeBytes = kSmoke ? (2u << 20) : (50u << 20);

// Exits with status 1 at once, so no figure after a failing one is printed.
[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "bench_sync: %s\n", message.c_str());
  std::exit(1);
}

void check(const tavelin::Status& s, const char* what) {
  if (!s.ok()) die(std::string(what) + ": " + s.error());
}

// The router answers through this; resolve keeps the JSON text, and any reject ends the benchmark
// so a rejected command is never timed as if it had worked.
class Capture : public tavelin::shell::Responder {
 public:
  void resolve(std::string json) override { text = std::move(json); }
  void reject(std::string message) override { die("router: " + message); }
  std::string text;
};

struct Figure {
  double median, fastest;
};

// prepare runs before each timed run and is left out of its time; the times are sorted so index
// size/2 is the median (3 of 7) and the front is the fastest.
Figure time_runs(const std::function<void()>& prepare, const std::function<void()>& run) {
  std::vector<double> ms;
  for (int i = 0; i < kRuns; ++i) {
    prepare();
    const auto start = std::chrono::steady_clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front()};
}

void print(const char* name, Figure f) { std::printf("%s\t%.1f\t%.1f\t%d\n", name, f.median, f.fastest, kRuns); }

// Runs `run` once while a probe takes the database's lock every
// millisecond, as a store command would, and prints the probe's longest
// wait and the run's own time.
void print_wait(const char* name, Database& db, const std::function<void()>& run) {
  std::atomic<bool> done{false};
  double longest = 0;
  // The probe alone writes longest; main reads it only after join, which orders the write before
  // the read.
  std::thread probe([&] {
    while (!done.load()) {
      const auto asked = std::chrono::steady_clock::now();
      { auto lock = db.lock(); }
      // Measures from asking to holding the lock, which is how long a store command arriving at
      // that moment would have waited.
      longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
      // The pause keeps the probe from contending for the lock constantly, so the run is slowed
      // little by it.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const auto start = std::chrono::steady_clock::now();
  run();
  const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // Set only after the run's time is taken, so the probe covers the whole run.
  done = true;
  probe.join();
  std::printf("%s\t%.1f\t(run %.1f ms)\t1\n", name, longest, took);
}

// Runs the command on this thread and returns what resolve stored, or an empty string if run_here
// returned without resolving.
std::string call(const tavelin::CommandRouter& router, const std::string& name, const std::string& args) {
  auto capture = std::make_shared<Capture>();
  tavelin::shell::Call c;
  c.name = name;
  c.args = tavelin::shell::Json::parse(args);
  c.responder = capture;
  router.run_here(std::move(c));
  return std::move(capture->text);
}

void exec(Database& db, const std::string& sql) {
  auto lock = db.lock();
  check(tavelin::db::exec(lock.conn(), sql.c_str()), sql.c_str());
}

// A request row of about 2 KB, as the workbench leaves one.
std::string body_of(int i) {
  // Appends 33-character items until at least 1,600 characters; for i = 0 the 20-character prefix
  // takes 48 items to reach 1,604, the last comma becomes ']' and the '}' makes 1,605, which with
  // the headers and other columns gives a row of about 2 KB.
  std::string body = "{\"id\": " + std::to_string(i) + ", \"items\": [";
  while (body.size() < 1600) body += "{\"name\": \"item\", \"value\": 12345},";
  // Always replaces a comma, since the prefix is far shorter than 1,600 and at least one item is
  // appended.
  body.back() = ']';
  return body + "}";
}

// Writes all rows in one transaction under one lock; request i goes to workspace i % 50 (200 each)
// with sort order i and created and updated times 1718000000000 + i, and the workspace ids are
// returned for the pulled data built later.
std::vector<std::string> fill(Database& db) {
  auto lock = db.lock();
  sqlite3* conn = lock.conn();
  check(tavelin::db::exec(conn, "BEGIN"), "begin");
  std::vector<std::string> workspaces;
  for (int w = 0; w < kWorkspaces; ++w) {
    auto ins = Statement::prepare(conn, "INSERT INTO workspaces (id, name, created_at, updated_at) VALUES (?1, ?2, 1, 1)");
    workspaces.push_back(tavelin::new_uuid_v4());
    ins->bind_text(1, workspaces.back());
    ins->bind_text(2, "Workspace " + std::to_string(w));
    check(ins->run(), "workspace");
  }
  // Prepared once and reset per row; sync_status is not set, and the pending figures below count
  // on these rows coming out pending.
  auto ins = Statement::prepare(
      conn,
      "INSERT INTO requests (id, workspace_id, name, method, url, headers, params, body, body_type, auth, sort_order, "
      "created_at, updated_at) VALUES (?1, ?2, ?3, 'POST', ?4, ?5, '[]', ?6, 'json', '{\"type\":\"bearer\"}', ?7, ?8, ?8)");
  const std::string headers = R"([{"key":"Content-Type","value":"application/json","enabled":true},)"
                              R"({"key":"X-Trace","value":"abc","enabled":true}])";
  for (int i = 0; i < kRequests; ++i) {
    const std::string id = tavelin::new_uuid_v4(), name = "Request " + std::to_string(i),
                      url = "https://api.example.test/items/" + std::to_string(i), body = body_of(i);
    ins->reset();
    ins->bind_text(1, id);
    ins->bind_text(2, workspaces[i % kWorkspaces]);
    ins->bind_text(3, name);
    ins->bind_text(4, url);
    ins->bind_text(5, headers);
    ins->bind_text(6, body);
    ins->bind_int(7, i);
    ins->bind_int(8, 1718000000000 + i);
    check(ins->run(), "request");
  }
  check(tavelin::db::exec(conn, "COMMIT"), "commit");
  return workspaces;
}

}  // namespace

int main(int argc, char** argv) {
  tavelin::tune_allocator();  // as the program does at start
  std::string dir;
  std::filesystem::path scratch;
  if (argc > 1) {
    dir = argv[1];
    std::filesystem::create_directories(dir);
  } else {
    // mkdtemp rewrites the XXXXXX in place, so pattern becomes the created directory; scratch is
    // set only here, so a directory given on the command line is kept at the end.
    std::string pattern = (std::filesystem::temp_directory_path() / "tavelin-bench-sync-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) die("mkdtemp failed");
    dir = scratch = pattern;
  }
  const std::string path = dir + "/tavelin.db";
  // A fresh file each run, which also gives the fill's rows the rowids 1 to kRequests that the
  // cleanup statement relies on.
  std::filesystem::remove(path);
  auto opened = Database::New(path);
  if (!opened.ok()) die(opened.error());
  // Shared so the router's factory can hand out this same database to every command.
  std::shared_ptr<Database> db = std::move(opened).value();
  const std::vector<std::string> workspaces = fill(*db);
  tavelin::CommandRouter router([db] { return db; });

  // ---- Collecting 10,000 pending rows.
  std::string pending;
  // pending keeps the last run's answer; the apply figures are built from it.
  print("get_pending_operations (10,000 pending)", time_runs([] {}, [&] {
          pending = call(router, "get_pending_operations", "{}");
        }));
  // Sums every column's byte length so each value is actually read, and dies when nothing came out
  // pending.
  print("  baseline: SELECT of the pending rows", time_runs([] {}, [&] {
          auto lock = db->lock();
          auto stmt = Statement::prepare(lock.conn(), "SELECT * FROM requests WHERE sync_status = 'pending'");
          size_t bytes = 0;
          while (stmt->step().value()) {
            for (int i = 0; i < stmt->column_count(); ++i) bytes += stmt->column_bytes(i).size();
          }
          if (bytes == 0) die("no rows");
        }));

  // ---- Applying 5,000 pulled operations. The first 5,000 operations
  // collected above, as another device would send them.
  auto all = tavelin::shell::Json::array();
  // Keeps the first kApplied request operations in the order the answer listed them.
  for (auto& op : tavelin::shell::Json::parse(pending)) {
    if (op["entityType"] == "request" && all.size() < static_cast<size_t>(kApplied)) all.push_back(std::move(op));
  }
  const std::string updates = tavelin::shell::Json{{"operations", all}}.dump();
  // Marks every row synced first, so the applied operations arrive as updates of synced requests.
  exec(*db, "UPDATE requests SET sync_status = 'synced'; UPDATE workspaces SET sync_status = 'synced'");
  // The same updates are applied on every run with no reset between them.
  print("apply_remote_sync/update (5,000)", time_runs([] {}, [&] {
          const std::string answer = call(router, "apply_remote_sync", updates);
          // The success check looks for the compact text "errors":[] in the answer.
          if (answer.find("\"errors\":[]") == std::string::npos) die("apply failed: " + answer.substr(0, 300));
        }));

  // A fresh id in both entityId and data.id turns each operation into a request that is new here.
  for (auto& op : all) {
    const std::string fresh = tavelin::new_uuid_v4();
    op["entityId"] = fresh;
    op["data"]["id"] = fresh;
  }
  const std::string inserts = tavelin::shell::Json{{"operations", all}}.dump();
  // Deletes every row added after the fill, leaving the original kRequests rows for the next run.
  const std::string cleanup = "DELETE FROM requests WHERE rowid > " + std::to_string(kRequests);
  // The cleanup runs untimed before each run, so each run inserts into the same 10,000 rows.
  print("apply_remote_sync/insert (5,000)", time_runs([&] { exec(*db, cleanup); }, [&] {
          const std::string answer = call(router, "apply_remote_sync", inserts);
          if (answer.find("\"errors\":[]") == std::string::npos) die("apply failed: " + answer.substr(0, 300));
        }));

  // Preparing the statement inside the timed run counts it, as the command must prepare too;
  // headers, params and auth are dumped back to text as column values.
  print("  baseline: 5,000 INSERTs in one transaction", time_runs([&] { exec(*db, cleanup); }, [&] {
          auto lock = db->lock();
          sqlite3* conn = lock.conn();
          check(tavelin::db::exec(conn, "BEGIN"), "begin");
          auto ins = Statement::prepare(
              conn,
              "INSERT INTO requests (id, workspace_id, name, method, url, headers, params, body, body_type, auth, "
              "sort_order, created_at, updated_at, sync_status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
              "?12, ?13, 'synced')");
          for (const auto& op : all) {
            const auto& d = op["data"];
            ins->reset();
            ins->bind_text(1, d["id"].get_ref<const std::string&>());
            ins->bind_text(2, d["workspaceId"].get_ref<const std::string&>());
            ins->bind_text(3, d["name"].get_ref<const std::string&>());
            ins->bind_text(4, d["method"].get_ref<const std::string&>());
            ins->bind_text(5, d["url"].get_ref<const std::string&>());
            const std::string headers = d["headers"].dump(), params = d["params"].dump(), auth = d["auth"].dump();
            ins->bind_text(6, headers);
            ins->bind_text(7, params);
            ins->bind_text(8, d["body"].get_ref<const std::string&>());
            ins->bind_text(9, d["bodyType"].get_ref<const std::string&>());
            ins->bind_text(10, auth);
            ins->bind_int(11, d["sortOrder"].get<int64_t>());
            ins->bind_int(12, d["createdAt"].get<int64_t>());
            ins->bind_int(13, d["updatedAt"].get<int64_t>());
            check(ins->run(), "insert");
          }
          check(tavelin::db::exec(conn, "COMMIT"), "commit");
        }));

  // ---- How long a store command waits while the cycle's commands run.
  exec(*db, cleanup);
  auto pulled = tavelin::shell::Json::array();
  // Each operation has a fresh id with action "update", spread over the workspaces as the fill
  // spread requests.
  for (int i = 0; i < kPulled; ++i) {
    const std::string id = tavelin::new_uuid_v4();
    pulled.push_back({{"entityType", "request"},
                      {"entityId", id},
                      {"action", "update"},
                      {"data",
                       {{"id", id},
                        {"workspaceId", workspaces[i % kWorkspaces]},
                        {"name", "Pulled " + std::to_string(i)},
                        {"url", "https://api.example.test/pulled/" + std::to_string(i)},
                        {"body", "{\"value\": " + std::to_string(i) + "}"},
                        {"createdAt", 1718000000000 + i},
                        {"updatedAt", 1718000000000 + i}}},
                      {"timestamp", "2024-06-10T06:13:20.123+00:00"},
                      {"clientId", "another-device"}});
  }
  // The pulled answer is dumped to a string and nested inside the arguments, so the command is
  // handed text it must parse itself.
  const std::string pull_args =
      tavelin::shell::Json{{"answer", tavelin::shell::Json{{"operations", pulled}}.dump()}, {"pulledAt", 1718000000000}}
          .dump();
  const std::string pulled_rows = std::to_string(kPulled);
  print_wait(("apply_pulled_answer (" + pulled_rows + " operations): longest store-command wait").c_str(), *db, [&] {
    const std::string answer = call(router, "apply_pulled_answer", pull_args);
    if (answer.find("\"errors\":[]") == std::string::npos) die("apply failed: " + answer.substr(0, 300));
  });
  // Removes the pulled rows so the baseline inserts the same ids into the same file.
  exec(*db, cleanup);
  // Holds the lock for the whole transaction, so the probe's longest wait here is close to the
  // run's own time.
  print_wait(("  baseline: " + pulled_rows + " INSERTs in one transaction").c_str(), *db, [&] {
    auto lock = db->lock();
    sqlite3* conn = lock.conn();
    check(tavelin::db::exec(conn, "BEGIN"), "begin");
    auto ins = Statement::prepare(conn,
                                  "INSERT INTO requests (id, workspace_id, name, url, body, created_at, updated_at, "
                                  "sync_status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, 'synced')");
    for (const auto& op : pulled) {
      const auto& d = op["data"];
      ins->reset();
      ins->bind_text(1, d["id"].get_ref<const std::string&>());
      ins->bind_text(2, d["workspaceId"].get_ref<const std::string&>());
      ins->bind_text(3, d["name"].get_ref<const std::string&>());
      ins->bind_text(4, d["url"].get_ref<const std::string&>());
      ins->bind_text(5, d["body"].get_ref<const std::string&>());
      ins->bind_int(6, d["createdAt"].get<int64_t>());
      check(ins->run(), "insert");
    }
    check(tavelin::db::exec(conn, "COMMIT"), "commit");
  });
  exec(*db, cleanup);

  // One operation of 50 MB: a request whose body is that large.
  const std::string large_id = tavelin::new_uuid_v4();
  std::string large_body(kLargeBytes, 'x');
  const std::string large_args =
      tavelin::shell::Json{{"answer", tavelin::shell::Json{{"operations",
                                                            {{{"entityType", "request"},
                                                              {"entityId", large_id},
                                                              {"action", "update"},
                                                              {"data",
                                                               {{"id", large_id},
                                                                {"workspaceId", workspaces[0]},
                                                                {"name", "Large"},
                                                                {"body", large_body},
                                                                {"createdAt", 1},
                                                                {"updatedAt", 1}}},
                                                              {"timestamp", "2024-06-10T06:13:20.123+00:00"},
                                                              {"clientId", "another-device"}}}}}
                                          .dump()},
                           {"pulledAt", 1718000000000}}
          .dump();
  // kLargeBytes >> 20 gives the label's number, 50 or 2.
  const std::string mb = std::to_string(kLargeBytes >> 20) + " MB";
  print_wait(("apply_pulled_answer (one operation of " + mb + "): longest store-command wait").c_str(), *db, [&] {
    const std::string answer = call(router, "apply_pulled_answer", large_args);
    if (answer.find("\"errors\":[]") == std::string::npos) die("apply failed: " + answer.substr(0, 300));
  });
  // Marks the large row pending with a newer updated_at so get_push_batches has it to send.
  exec(*db, "UPDATE requests SET sync_status = 'pending', updated_at = 2 WHERE id = '" + large_id + "'");
  std::string handle;
  print_wait(("get_push_batches (one operation of " + mb + "): longest store-command wait").c_str(), *db, [&] {
    const auto answer = tavelin::shell::Json::parse(call(router, "get_push_batches", "{}"));
    // The handle is kept for mark_pushed_batch, which must come after this call.
    handle = answer["handle"].get<std::string>();
  });
  print_wait(("mark_pushed_batch (one operation of " + mb + "): longest store-command wait").c_str(), *db, [&] {
    const std::string answer =
        call(router, "mark_pushed_batch", tavelin::shell::Json{{"handle", handle}, {"batches", {1}}}.dump());
    if (answer != "{\"marked\":1}") die("mark failed: " + answer);
  });
  // Removes the large row, whose rowid is above kRequests, so the baseline's insert of the same id
  // does not collide.
  exec(*db, cleanup);
  // A single statement with no BEGIN, so it commits on its own.
  print_wait(("  baseline: one INSERT of " + mb).c_str(), *db, [&] {
    auto lock = db->lock();
    auto ins = Statement::prepare(lock.conn(),
                                  "INSERT INTO requests (id, workspace_id, name, body, created_at, updated_at) "
                                  "VALUES (?1, ?2, 'Large', ?3, 1, 1)");
    ins->bind_text(1, large_id);
    ins->bind_text(2, workspaces[0]);
    ins->bind_text(3, large_body);
    check(ins->run(), "insert");
  });

  // ---- A quiet cycle's two reads, with nothing pending.
  exec(*db, "UPDATE requests SET sync_status = 'synced'; UPDATE workspaces SET sync_status = 'synced'");
  print("get_push_batches (nothing pending)", time_runs([] {}, [&] {
          // The answer must report "count":0, or pending rows are left.
          if (call(router, "get_push_batches", "{}").find("\"count\":0") == std::string::npos) die("pending rows");
        }));
  print("get_sync_status (nothing pending)", time_runs([] {}, [&] { (void)call(router, "get_sync_status", "{}"); }));
  // A single step yields the one row the COUNT returns.
  print("  baseline: SELECT COUNT(*) of pending requests", time_runs([] {}, [&] {
          auto lock = db->lock();
          auto stmt = Statement::prepare(lock.conn(), "SELECT COUNT(*) FROM requests WHERE sync_status = 'pending'");
          (void)stmt->step();
        }));

  // Only a temporary directory made here is removed; a directory given on the command line keeps
  // its file.
  if (!scratch.empty()) std::filesystem::remove_all(scratch);
  return 0;
}
