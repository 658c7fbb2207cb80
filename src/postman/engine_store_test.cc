// The desktop-data extraction on stores the browser engine itself wrote
// (testdata/make_store.mjs: Chromium writing IndexedDB from a page, with
// updates, deletions, compressed values, values in blob files, compactions
// and a table file a compaction left behind), checked against what the page
// says it holds now; and on small stores built here for the cases only a
// hand-built store can make.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "postman/app_data.h"
#include "postman/indexed_db.h"
#include "postman/leveldb.h"
#include "postman/leveldb_test_support.h"

namespace tavelin::postman {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace testing;

const fs::path kFixture = fs::path(TAVELIN_SOURCE_DIR) / "src/postman/testdata/engine_store";

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The names each list of an extraction holds, by the manifest's kinds.
std::map<std::string, std::vector<std::string>> names_of(const json& out) {
  std::map<std::string, std::vector<std::string>> names;
  for (const auto& c : out["collections"]) names["collection"].push_back(c["info"]["name"]);
  for (const auto& e : out["environments"]) names["environment"].push_back(e["name"]);
  for (const auto& r : out["requests"]) names["request"].push_back(r["name"]);
  for (const auto& f : out["folders"]) names["folder"].push_back(f["name"]);
  return names;
}

TEST(EngineStore, EveryCurrentRecordComesOutOnceAndNothingDeletedOrSuperseded) {
  const json manifest = json::parse(read(kFixture / "manifest.json"));
  const std::string home = (kFixture / "home").string();
  auto r = extract_app_data(home.c_str());
  ASSERT_TRUE(r.ok()) << r.error();
  const json out = json::parse(*r);
  auto names = names_of(out);
  for (const auto& [kind, current] : manifest["current"].items()) {
    std::multiset<std::string> got(names[kind].begin(), names[kind].end());
    std::set<std::string> want(current.begin(), current.end());
    size_t missed = 0, stale = 0, twice = 0;
    for (const std::string& n : want) {
      if (!got.count(n)) ++missed, ADD_FAILURE() << kind << " missed: " << n;
      if (got.count(n) > 1) ++twice, ADD_FAILURE() << kind << " listed " << got.count(n) << " times: " << n;
    }
    for (const std::string& n : got) {
      if (!want.count(n)) ++stale, ADD_FAILURE() << kind << " not current: " << n;
    }
    EXPECT_EQ(missed + stale + twice, 0u) << kind;
  }
  EXPECT_EQ(out["stats"]["damagedRecordsSkipped"], 0);
  // The collections beyond what a bounded carve reached are among them.
  size_t large = 0;
  for (const auto& c : out["collections"]) large += c.dump().size() > 50000;
  EXPECT_GE(large, 2u);
}

// The fixture holds what the tests above rely on: without these shapes a
// regenerated store would pass them without proving anything.
TEST(EngineStore, TheFixtureHoldsEveryShapeOfTheEnginesStore) {
  const json manifest = json::parse(read(kFixture / "manifest.json"));
  EXPECT_GE(manifest["obsoleteTables"].get<int>(), 1);
  EXPECT_FALSE(manifest["earlier"].empty());
  const fs::path store = kFixture / "home" / kPartitionsFolder / "persist:userPartition" / kStoreFolder;
  size_t tables = 0, logs = 0, undo = 0, index_entries = 0, deletions = 0, compressed = 0, in_blobs = 0;
  for (const auto& entry : fs::directory_iterator(store)) {
    const std::string name = entry.path().filename().string();
    const auto count = [&](const leveldb::Entry& e) {
      if (e.key.starts_with(std::string_view("\0\0\0\0\x32", 5))) ++undo;
      if (e.key.size() > 4 && e.key[0] == 0 && static_cast<unsigned char>(e.key[3]) >= 30) ++index_entries;
      if (e.deleted) ++deletions;
      if (idb::parse_key(e.key).kind != idb::KeyKind::kRecord || e.deleted) return;
      const idb::Unwrapped u = idb::unwrap(e.value);
      compressed += u.wrap == idb::Wrap::kCompressed;
      in_blobs += u.wrap == idb::Wrap::kBlob;
    };
    if (name.ends_with(".ldb")) tables += leveldb::read_table(read(entry.path()), count);
    if (name.ends_with(".log")) logs += leveldb::read_log(read(entry.path()), count);
  }
  EXPECT_GE(tables, 3u);
  EXPECT_GE(logs, 1u);
  EXPECT_GT(undo, 0u);
  EXPECT_GT(index_entries, 0u);
  EXPECT_GT(deletions, 0u);
  EXPECT_GT(compressed, 0u);
  EXPECT_GT(in_blobs, 0u);
}

// ---- Hand-built stores ----

// The store under a home of its own, and what the extraction makes of it.
class EngineHome : public TempHome {
 public:
  json extract() const {
    auto r = extract_app_data(path().c_str());
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? json::parse(*r) : json::object();
  }
};

std::string collection_text(const std::string& name, size_t padding = 0) {
  return json{{"info", {{"name", name}}},
              {"item", json::array({{{"name", "r"}, {"request", {{"method", "GET"}, {"url", "https://a.io/" + std::string(padding, 'p')}}}}})}}
      .dump();
}
std::string text_value(const std::string& text) { return stored(v8_string(utf16(text))); }
std::vector<std::string> collection_names(const json& out) { return names_of(out)["collection"]; }

TEST(EngineStore, EntriesThatAreNotRecordsAreNotRead) {
  EngineHome home;
  LogWriter log;
  // Undo entries hold earlier versions in bytes of their own: one opens a
  // brace that a later one closes, around the records between them.
  log.add(std::string("\0\0\0\0\x32\x02\x01\x00", 8), "\x12\x0c{\"previous\":[");
  log.add(record_key(1, 1, "a"), text_value(collection_text("First")));
  // Index entries and metadata hold bytes of their own too.
  log.add(record_key(1, 1, "k", 30), "{\"info\":{\"name\":\"from an index\"},\"item\":[]}......");
  log.add(std::string("\0\x01\0\0\x32\x01\x00", 7), "{\"info\":{\"name\":\"metadata\"},\"item\":[],\"pad\":\"..\"}");
  log.add(record_key(1, 1, "b"), text_value(collection_text("Second")));
  log.add(record_key(1, 1, "c"), text_value(collection_text("Third")));
  log.add(std::string("\0\0\0\0\x32\x02\x01\x01", 8), "\x12\x02]}");
  home.write("000003.log", log.bytes());
  EXPECT_EQ(collection_names(home.extract()), (std::vector<std::string>{"First", "Second", "Third"}));
}

TEST(EngineStore, CompressedValuesAndValuesOfAnySizeAreRead) {
  EngineHome home;
  LogWriter log;
  const std::string large = collection_text("Large", 60000);
  log.add(record_key(1, 1, "a"), compressed(std::string("\xFF\x15\xFF\x0F", 4) + v8_string(utf16(large))));
  log.add(record_key(1, 1, "b"), text_value(collection_text("Huge", 400000)));
  log.add(record_key(1, 1, "c"), text_value(collection_text("Small")));
  home.write("000003.log", log.bytes());
  const json out = home.extract();
  EXPECT_EQ(collection_names(out), (std::vector<std::string>{"Large", "Huge", "Small"}));
  EXPECT_EQ(out["stats"]["damagedRecordsSkipped"], 0);
}

TEST(EngineStore, OnlyTheCurrentVersionOfEachRecordCounts) {
  EngineHome home;
  // Tables: first versions, and a key deleted in the newer table.
  TableWriter old_table;
  old_table.block({{record_key(1, 1, "a"), text_value(collection_text("A v1"))},
                   {record_key(1, 1, "b"), text_value(collection_text("B v1"))},
                   {record_key(1, 1, "c"), text_value(collection_text("C v1"))}},
                  true);
  home.write("000005.ldb", old_table.finish());
  TableWriter newer;
  newer.number_from(10);
  newer.deletions_ = true;
  newer.block({{record_key(1, 1, "b"), ""}, {record_key(1, 1, "c"), text_value(collection_text("C v2"))}}, false);
  home.write("000007.ldb", newer.finish());
  // A table a compaction left behind, not in the manifest: a record
  // deleted since, whose deletion marker was compacted away with it.
  TableWriter left_behind;
  left_behind.number_from(3);
  left_behind.block({{record_key(1, 1, "z"), text_value(collection_text("Z deleted"))}}, false);
  home.write("000006.ldb", left_behind.finish());
  // A log already written out to tables, not read either.
  LogWriter old_log;
  old_log.number_from(4);
  old_log.add(record_key(1, 1, "y"), text_value(collection_text("Y deleted")));
  home.write("000004.log", old_log.bytes());
  // The log: an update, and a deletion in the same batch as a put.
  LogWriter log;
  log.number_from(20);
  log.add(record_key(1, 1, "a"), text_value(collection_text("A v2")));
  log.batch({{record_key(1, 1, "c"), std::nullopt}, {record_key(1, 1, "d"), text_value(collection_text("D v1"))}});
  home.write("000008.log", log.bytes());
  home.write("MANIFEST-000002", manifest({5, 7}, 8));
  home.write("CURRENT", "MANIFEST-000002\n");
  EXPECT_EQ(collection_names(home.extract()), (std::vector<std::string>{"A v2", "D v1"}));

  // Without a manifest that can be read whole every table and log is
  // read: the newest version of each key still wins.
  const std::vector<std::string> all = {"A v2", "D v1", "Y deleted", "Z deleted"};
  std::string cut_short = manifest({5, 7}, 8);
  cut_short += manifest({}, 8).substr(0, 7) + std::string(1, 1);  // a record cut short at the end is not read
  home.write("MANIFEST-000002", cut_short);
  EXPECT_EQ(collection_names(home.extract()), (std::vector<std::string>{"A v2", "D v1"}));
  std::string bad = manifest({5, 7}, 8);
  bad[bad.size() - 1] ^= 1;  // its checksum no longer matches
  // A later edit with a field of a kind not known.
  const std::string unknown = manifest({5, 7}, 8) + manifest({}, 8, std::string("\x63\x01", 2));
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"CURRENT", ""}, {"MANIFEST-000002", bad}, {"MANIFEST-000002", unknown}}) {
    home.write("MANIFEST-000002", manifest({5, 7}, 8));
    home.write("CURRENT", "MANIFEST-000002\n");
    if (bytes.empty()) fs::remove(home.store() / name);
    else home.write(name, bytes);
    std::vector<std::string> names = collection_names(home.extract());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, all) << name;
  }
}

TEST(EngineStore, DamagedRecordsAreCountedAndTheRestRead) {
  EngineHome home;
  LogWriter log;
  log.add(record_key(1, 1, "a"), text_value(collection_text("Kept")));
  log.add(record_key(1, 1, "b"), text_value(collection_text("Damaged")));
  log.add(record_key(1, 1, "c"), "\x01 not a serialized value at all, nor wrapped");
  log.add(record_key(1, 1, "d"), compressed("\xFF\x15\xFF\x0F not snappy").substr(0, 8));
  log.add(record_key(1, 1, "e"), text_value(collection_text("Also kept")));
  std::string bytes = log.bytes();
  const size_t damaged_at = bytes.find("Damaged");
  ASSERT_NE(damaged_at, std::string::npos);
  bytes[damaged_at] ^= 0x20;
  home.write("000003.log", bytes);
  home.write("000004.ldb", "not a table");
  const json out = home.extract();
  EXPECT_EQ(collection_names(out), (std::vector<std::string>{"Kept", "Also kept"}));
  // The record whose checksum failed, the two values that cannot be
  // read, and the file that is not a table.
  EXPECT_EQ(out["stats"]["damagedRecordsSkipped"], 4);
}

}  // namespace
}  // namespace tavelin::postman
