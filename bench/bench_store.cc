// bench_store: figures of the store on a database of realistic size.
//
//   bench_store prepare DIR   builds DIR/tavelin.db (about 200 MB) and DIR/ids
//   bench_store measure DIR   runs the measurements and prints one line each:
//                             name <TAB> median ms <TAB> fastest ms <TAB> runs
//   bench_store open-sql      prints the statements Database::New runs, for
//                             timing the same work in the sqlite3 shell
//
// The file holds 50 workspaces, 1,000 collections, 10,000 saved requests of
// about 2 KB (5,000 of them in the first workspace) and 100,000 history
// entries; the newest 50 entries of the second workspace carry 1 MB
// response bodies. Rows are written in one transaction with the commands'
// own INSERT statements; only the measurements go through the commands.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "store/store_commands.h"
#include "db/database.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "db/statement.h"
#include "base/allocator.h"
#include "base/ids.h"
#include "app/router.h"
#include "smoke.h"

namespace {

using tavelin::db::Database;
using tavelin::db::Statement;
namespace cmd = tavelin::store;

// 1,000 collections over 50 workspaces gives each workspace 20.
constexpr int kWorkspaces = 50;
constexpr int kCollections = 1000;
constexpr int kRequests = 10000;
constexpr int kRequestsInFirst = 5000;
// Smoke mode keeps the shapes and shrinks the history and its bodies.
const int kHistory = bench::pick(100000, 2000);
const int kLargeBodies = bench::pick(50, 4);
constexpr size_t kLargeBody = 1 << 20;
// 10 MiB in a full run, 1 MiB in smoke mode.
const size_t kHugeBody = bench::pick<size_t>(10 << 20, 1 << 20);

// Prints the message to standard error and exits with status 1. Usage errors in main return 2
// instead.
[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "bench_store: %s\n", message.c_str());
  std::exit(1);
}

// Unwraps a Result, moving its value out. A failure exits with "what: error".
template <class T>
T check(tavelin::Result<T> r, const char* what) {
  if (!r.ok()) die(std::string(what) + ": " + r.error());
  return std::move(r).value();
}

// The same check for calls that return only a Status.
void check(const tavelin::Status& s, const char* what) {
  if (!s.ok()) die(std::string(what) + ": " + s.error());
}

// Printable filler with the quotes and backslashes JSON text carries.
std::string filler(std::mt19937& rng, size_t size) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789 \"{}:,\\/-_";
  // sizeof counts the terminating NUL, so the last valid index is sizeof - 2. With a seeded
  // generator the filler is the same on every run.
  std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
  std::string out(size, ' ');
  for (auto& c : out) c = kChars[pick(rng)];
  return out;
}

// Builds rows header objects, each with 40 characters of filler as its value.
std::string headers_json(std::mt19937& rng, int rows) {
  std::string out = "[";
  for (int i = 0; i < rows; ++i) {
    if (i) out += ",";
    out += R"({"key":"X-Header-)" + std::to_string(i) + R"(","value":")" + filler(rng, 40) +
           R"(","enabled":true,"description":"")" + "}";
  }
  return out + "]";
}

void prepare(const std::string& dir) {
  const std::string path = dir + "/tavelin.db";
  // Deletes any earlier file, so the ids written at the end match the rows in the new one.
  std::remove(path.c_str());
  auto db = check(Database::New(path), "open");
  std::mt19937 rng(42);
  std::vector<std::string> workspaces, collections;
  std::string first_request;
  {
    auto lock = db->lock();
    sqlite3* conn = lock.conn();
    // All the inserts share one transaction and commit once.
    check(tavelin::db::exec(conn, "BEGIN"), "begin");
    const int64_t base = 1'700'000'000'000;

    // Each statement is prepared once and reset before every row's bindings.
    auto ws = check(Statement::prepare(conn, "INSERT INTO workspaces (id, name, description, created_at, "
                                             "updated_at) VALUES (?1, ?2, NULL, ?3, ?4)"),
                    "prepare");
    for (int i = 0; i < kWorkspaces; ++i) {
      workspaces.push_back(tavelin::new_uuid_v4());
      const std::string name = "Workspace " + std::to_string(i);
      ws.reset();
      ws.bind_text(1, workspaces.back());
      ws.bind_text(2, name);
      ws.bind_int(3, base + i);
      ws.bind_int(4, base + i);
      check(ws.run(), "workspace");
    }

    auto col = check(Statement::prepare(conn, "INSERT INTO collections (id, workspace_id, name, parent_id, "
                                              "headers, auth, variables, sort_order, created_at, updated_at) "
                                              "VALUES (?1, ?2, ?3, NULL, '[]', '{}', '[]', ?4, ?5, ?6)"),
                     "prepare");
    for (int i = 0; i < kCollections; ++i) {
      collections.push_back(tavelin::new_uuid_v4());
      const std::string name = "Folder " + std::to_string(i);
      col.reset();
      col.bind_text(1, collections.back());
      // Collection i goes to workspace i % 50 with sort_order i / 50, giving orders 0 to 19. For
      // example, collection 51 goes to workspace 1 with order 1.
      col.bind_text(2, workspaces[i % kWorkspaces]);
      col.bind_text(3, name);
      col.bind_int(4, i / kWorkspaces);
      col.bind_int(5, base + i);
      col.bind_int(6, base + i);
      check(col.run(), "collection");
    }

    auto req = check(Statement::prepare(conn, "INSERT INTO requests (id, collection_id, workspace_id, name, "
                                              "method, url, headers, params, body, body_type, auth, pre_script, "
                                              "sort_order, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, "
                                              "?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)"),
                     "prepare");
    for (int i = 0; i < kRequests; ++i) {
      // The first 5,000 go to workspace 0; the rest spread over the others.
      const int w = i < kRequestsInFirst ? 0 : 1 + (i % (kWorkspaces - 1));
      // Collections whose index is congruent to w mod 50 belong to workspace w, so the chosen
      // collection always belongs to the request's workspace. i % 20 cycles through its 20
      // collections; for example, i = 7 with w = 0 picks collection 350.
      const std::string& c = collections[w + kWorkspaces * (i % (kCollections / kWorkspaces))];
      const std::string id = tavelin::new_uuid_v4();
      // The first request always lands in workspace 0.
      if (i == 0) first_request = id;
      const std::string name = "Request " + std::to_string(i);
      const std::string url = "https://api.example.test/v1/items/" + std::to_string(i) + "?page={{page}}";
      const std::string headers = headers_json(rng, 5);
      const std::string params = headers_json(rng, 2);
      const std::string body = filler(rng, 900);
      const std::string auth = R"({"type":"bearer","bearer":{"token":"{{token}}"}})";
      const std::string script = "pm.environment.set('stamp', Date.now());";
      req.reset();
      req.bind_text(1, id);
      req.bind_text(2, c);
      req.bind_text(3, workspaces[w]);
      req.bind_text(4, name);
      req.bind_text(5, "POST");
      req.bind_text(6, url);
      req.bind_text(7, headers);
      req.bind_text(8, params);
      req.bind_text(9, body);
      req.bind_text(10, "json");
      req.bind_text(11, auth);
      req.bind_text(12, script);
      req.bind_int(13, i);
      req.bind_int(14, base + i);
      req.bind_int(15, base + i);
      check(req.run(), "request");
    }

    auto hist = check(Statement::prepare(conn, "INSERT INTO request_history (id, request_id, workspace_id, method, "
                                               "url, request_headers, request_body, response_status, "
                                               "response_headers, response_body, response_size, duration, "
                                               "created_at) VALUES (?1, NULL, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                                               "?10, ?11, ?12)"),
                      "prepare");
    // One 1 MiB body is generated once and shared by every large row, so those rows hold identical
    // bodies.
    const std::string large = filler(rng, kLargeBody);
    // Entries are interleaved in time across workspaces; the newest 50 of
    // workspace 1 get the large bodies.
    const int last_of_ws1 = kHistory - kWorkspaces + 1;
    for (int i = 0; i < kHistory; ++i) {
      const int w = i % kWorkspaces;
      // The strict > keeps exactly kLargeBodies rows. For example, i > 99,951 - 2,500 selects
      // 97,501 through 99,951, which is 50 rows. In smoke mode, i > 1,951 - 200 selects 1,801,
      // 1,851, 1,901 and 1,951.
      const bool large_body = w == 1 && i > last_of_ws1 - kWorkspaces * kLargeBodies;
      const std::string id = tavelin::new_uuid_v4();
      const std::string url = "https://api.example.test/v1/items/" + std::to_string(i);
      const std::string request_headers = R"({"accept":"application/json","x-trace":")" + filler(rng, 150) + "\"}";
      const std::string response_headers = R"({"content-type":"application/json","etag":")" + filler(rng, 200) + "\"}";
      const std::string small = filler(rng, 440);
      const std::string& body = large_body ? large : small;
      hist.reset();
      hist.bind_text(1, id);
      hist.bind_text(2, workspaces[w]);
      hist.bind_text(3, "GET");
      hist.bind_text(4, url);
      hist.bind_text(5, request_headers);
      hist.bind_text(6, "");
      hist.bind_int(7, 200);
      hist.bind_text(8, response_headers);
      hist.bind_text(9, body);
      hist.bind_int(10, static_cast<int64_t>(body.size()));
      hist.bind_int(11, 20 + i % 300);
      // created_at rises with i, so the large rows are the newest of workspace 1.
      hist.bind_int(12, base + 1000 + i);
      check(hist.run(), "history");
    }
    // SQLite cannot VACUUM inside a transaction, so the commit must come first.
    check(tavelin::db::exec(conn, "COMMIT"), "commit");
    // Packed as a file that has lived a while would be after a VACUUM, so
    // that every run measures the same layout.
    check(tavelin::db::exec(conn, "VACUUM"), "vacuum");
    // TRUNCATE copies the write-ahead log into the database file and empties the log. This leaves
    // the prepared data in tavelin.db itself.
    check(tavelin::db::exec(conn, "PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
  }
  std::ofstream ids(dir + "/ids");
  ids << "WS_REQUESTS=" << workspaces[0] << "\n"
      << "WS_HISTORY=" << workspaces[1] << "\n"
      << "REQUEST_ID=" << first_request << "\n";
}

// Splits each line at the first '='; a repeated key overwrites the earlier value. A missing file
// yields no keys and ends in die.
std::map<std::string, std::string> read_ids(const std::string& dir) {
  std::ifstream in(dir + "/ids");
  std::map<std::string, std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  if (out.size() != 3) die("no ids file in " + dir + "; run prepare first");
  return out;
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// times[size / 2] is the median for odd counts and the upper middle for even ones. For 20 runs
// that is the 11th smallest.
void print(const char* name, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  std::printf("%s\t%.2f\t%.2f\t%zu\n", name, times[times.size() / 2], times.front(), times.size());
  std::fflush(stdout);
}

// Every run is counted; there is no warm-up run.
void report(const char* name, int runs, const std::function<void()>& body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    body();
    times.push_back(ms_since(start));
  }
  print(name, times);
}

// Keeps only the answer's length. Any rejection ends the benchmark through die.
class Discard : public tavelin::shell::Responder {
 public:
  void resolve(std::string json) override { size = json.size(); }
  void reject(std::string message) override { die("router: " + message); }
  size_t size = 0;
};

void measure(const std::string& dir) {
  const auto ids = read_ids(dir);
  const std::string path = dir + "/tavelin.db";
  const std::string& ws_requests = ids.at("WS_REQUESTS");
  const std::string& ws_history = ids.at("WS_HISTORY");
  const std::string& request_id = ids.at("REQUEST_ID");

  {
    // Closing is not part of opening: each handle is dropped after its time is taken.
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) {
      const auto start = std::chrono::steady_clock::now();
      auto opened = check(Database::New(path), "open");
      times.push_back(ms_since(start));
    }
    print("Database::New on the existing file", times);
  }

  std::shared_ptr<Database> db = check(Database::New(path), "open");
  size_t bytes = 0;
  report("list_requests (5,000 requests)", 20, [&] {
    bytes = check(cmd::list_requests(*db, ws_requests, std::nullopt), "list_requests").size();
  });
  std::fprintf(stderr, "list_requests answer: %.1f MB\n", static_cast<double>(bytes) / 1e6);

  // Counts edits so each update writes a different body: "edited body 0", "edited body 1", and so
  // on.
  int edit = 0;
  report("update_request + list_requests", 20, [&] {
    cmd::UpdateRequestData data;
    data.body = "edited body " + std::to_string(edit++);
    check(cmd::update_request(*db, request_id, data), "update_request");
    check(cmd::list_requests(*db, ws_requests, std::nullopt), "list_requests");
  });

  report("list_history (50 entries of 1 MB)", 10, [&] {
    bytes = check(cmd::list_history(*db, ws_history, 50), "list_history").size();
  });
  std::fprintf(stderr, "list_history answer: %.1f MB\n", static_cast<double>(bytes) / 1e6);

  std::mt19937 rng(7);
  // Uses a separate seed from prepare, so the huge body is the same on every measure run.
  cmd::AddHistoryData entry{std::nullopt, ws_history, "GET", "https://api.example.test/huge", "{}", std::nullopt,
                            200, R"({"content-type":"text/plain"})", filler(rng, kHugeBody),
                            static_cast<int64_t>(kHugeBody), 99};
  // Each run inserts another row with a huge body. All of them are removed after the last
  // measurement.
  report("add_history_entry (10 MB body)", 10,
         [&] { check(cmd::add_history_entry(*db, entry), "add_history_entry"); });

  // The same call as the interface makes it: 10 MB of JSON arguments parsed,
  // decoded, stored and answered.
  tavelin::CommandRouter router([db] { return db; });
  tavelin::shell::Json args = {{"data",
                                {{"workspaceId", ws_history},
                                 {"method", "GET"},
                                 {"url", "https://api.example.test/huge"},
                                 {"requestHeaders", "{}"},
                                 {"responseStatus", 200},
                                 {"responseHeaders", "{}"},
                                 {"responseBody", entry.response_body.value()},
                                 {"responseSize", kHugeBody},
                                 {"duration", 99}}}};
  // Serialized once outside the timing. Each run parses it again inside the timing, so the parse
  // cost is included.
  const std::string args_text = args.dump();
  report("add_history_entry through the router, JSON parse included", 10, [&] {
    tavelin::shell::Call call;
    call.name = "add_history_entry";
    call.args = tavelin::shell::Json::parse(args_text);
    call.responder = std::make_shared<Discard>();
    router.run_here(std::move(call));
  });

  // Leave the file as it was prepared, at its prepared size.
  auto lock = db->lock();
  check(tavelin::db::exec(lock.conn(), "DELETE FROM request_history WHERE url = 'https://api.example.test/huge'"),
        "cleanup");
  check(tavelin::db::exec(lock.conn(), "VACUUM"), "vacuum");
}

void print_open_sql() {
  // Each column migration is printed with a ';' appended, so the output can be pasted into the
  // sqlite3 shell as it stands.
  std::printf("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;\n%s\n", tavelin::db::schema::kTables);
  for (const std::string& alter : tavelin::db::column_migrations()) std::printf("%s;\n", alter.c_str());
  std::printf("%s\n%s\n", tavelin::db::schema::kSyncMeta, tavelin::db::schema::kSyncConflicts);
}

}  // namespace

int main(int argc, char** argv) {
  // As the program itself runs.
  tavelin::tune_allocator();
  // open-sql needs no folder. The other modes need exactly one folder argument, and any usage
  // error returns 2.
  if (argc == 2 && std::string(argv[1]) == "open-sql") {
    print_open_sql();
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_store prepare|measure DIR, or bench_store open-sql\n");
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "prepare") {
    prepare(argv[2]);
  } else if (mode == "measure") {
    measure(argv[2]);
  } else {
    std::fprintf(stderr, "usage: bench_store prepare|measure DIR\n");
    return 2;
  }
  return 0;
}
