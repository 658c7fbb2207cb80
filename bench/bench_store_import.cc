// bench_store_import: the batch import command alone, on a batch the size
// of a large desktop store, step by step.
//
//   bench_store_import DIR COLLECTIONS REQUESTS_PER_COLLECTION
//
// Writes DIR/args.json (the command's argument text as the window sends
// it), then in a fresh DIR/ours.db times: the argument text parsed as the
// bridge parses it, the batch read from the parsed value, the command
// (one transaction and its answer), and the answer's size. For the
// baselines it leaves DIR/empty.db (the same schema and workspace, nothing
// else), DIR/collections.csv and DIR/requests.csv (the same rows, with a
// header of their column names) and DIR/insert.sql (the two INSERT
// statements the command prepares), for the sqlite3 shell and a plain
// client to insert the same rows in one transaction.
//
// Prints one line per step: name <TAB> ms.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/allocator.h"
#include "base/args.h"
#include "base/ids.h"
#include "base/json_writer.h"
#include "db/database.h"
#include "store/import_commands.h"
#include "store/records.h"
#include "store/store_commands.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void line(const char* name, double ms) { std::printf("%s\t%.1f\n", name, ms); }

std::string csv(const std::string& v) {
  std::string out = "\"";
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::unique_ptr<tavelin::db::Database> open(const std::string& path) {
  auto opened = tavelin::db::Database::New(path);
  if (!opened.ok()) {
    std::fprintf(stderr, "cannot open %s: %s\n", path.c_str(), opened.error().c_str());
    std::exit(1);
  }
  return std::move(opened).value();
}

std::string workspace(tavelin::db::Database& db) {
  auto made = tavelin::store::create_workspace(db, "Imported");
  if (!made.ok()) std::exit(1);
  const std::string& text = made.value();
  const size_t at = text.find("\"id\":\"") + 6;
  return text.substr(at, text.find('"', at) - at);
}

}  // namespace

int main(int argc, char** argv) {
  tavelin::tune_allocator();
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_store_import DIR COLLECTIONS REQUESTS_PER_COLLECTION\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const int collections = std::stoi(argv[2]);
  const int per = std::stoi(argv[3]);
  std::filesystem::create_directories(dir);
  for (const char* f : {"ours.db", "ours.db-wal", "ours.db-shm", "empty.db", "empty.db-wal", "empty.db-shm"})
    std::filesystem::remove(dir / f);

  const std::string headers = R"([{"key":"Content-Type","value":"application/json","enabled":true}])";
  const std::string body = R"({"a":1})";
  const std::string auth = R"({"type":"none"})";
  tavelin::JsonWriter w;
  w.begin_object();
  w.key("workspaceId");
  const auto empty = open((dir / "empty.db").string());
  const std::string ws_empty = workspace(*empty);
  const auto db = open((dir / "ours.db").string());
  const std::string ws = workspace(*db);
  w.string(ws);
  w.key("collections");
  w.begin_array();
  std::ofstream cc(dir / "collections.csv"), rc(dir / "requests.csv");
  // The columns of the command's INSERT statements, in their order.
  cc << "id,workspace_id,name,parent_id,headers,auth,variables,sort_order,created_at,updated_at\n";
  rc << "id,collection_id,workspace_id,name,method,url,headers,params,body,body_type,auth,pre_script,sort_order,"
        "created_at,updated_at\n";
  const int64_t now = tavelin::now_ms();
  int64_t order = 0;
  for (int c = 0; c < collections; ++c) {
    const std::string name = "Collection " + std::to_string(c) + " Café";
    const std::string cid = tavelin::new_uuid_v4();
    cc << cid << ',' << ws_empty << ',' << csv(name) << ",,\"[]\",\"{}\",\"[]\"," << c << ',' << now << ',' << now
       << '\n';
    w.begin_object();
    w.field("name", name);
    w.key("requests");
    w.begin_array();
    for (int r = 0; r < per; ++r) {
      const std::string rname = name + " request " + std::to_string(r);
      const std::string url = "https://api.example.com/v1/items/" + std::to_string(r);
      w.begin_object();
      w.field("name", rname);
      w.field("method", std::string("POST"));
      w.field("url", url);
      w.field("headers", headers);
      w.field("params", std::string("[]"));
      w.field("body", body);
      w.field("bodyType", std::string("json"));
      w.field("auth", auth);
      w.end_object();
      rc << tavelin::new_uuid_v4() << ',' << cid << ',' << ws_empty << ',' << csv(rname) << ",POST," << csv(url) << ','
         << csv(headers) << ",\"[]\"," << csv(body) << ",json," << csv(auth) << ",," << order++ << ',' << now << ','
         << now << '\n';
    }
    w.end_array();
    w.end_object();
  }
  w.end_array();
  w.key("environment");
  w.null();
  w.end_object();
  const std::string text = std::move(w).take();
  std::ofstream(dir / "args.json") << text;
  std::ofstream(dir / "insert.sql") << tavelin::store::insert_sql(tavelin::store::Collection::kTable) << ";\n"
                                    << tavelin::store::insert_sql(tavelin::store::SavedRequest::kTable) << ";\n";
  std::printf("batch\t%d collections, %d requests, %.1f MB of argument text\n", collections, collections * per,
              static_cast<double>(text.size()) / 1e6);

  auto t = Clock::now();
  auto parsed = tavelin::args::parse_text("store_import", text);
  line("parse the argument text", ms_since(t));
  if (!parsed.ok()) return 1;
  t = Clock::now();
  auto batch = tavelin::store::read_import_collections(parsed.value()["collections"]);
  line("read the batch from the parsed value", ms_since(t));
  if (!batch.ok()) return 1;
  t = Clock::now();
  auto answer = tavelin::store::store_import(*db, ws, batch.value(), std::nullopt);
  line("store_import (one transaction, the answer written)", ms_since(t));
  if (!answer.ok()) {
    std::fprintf(stderr, "%s\n", answer.error().c_str());
    return 1;
  }
  std::printf("answer\t%.1f MB\n", static_cast<double>(answer.value().size()) / 1e6);
  return 0;
}
