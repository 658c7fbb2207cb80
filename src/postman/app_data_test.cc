// Desktop-data extraction from a storage folder built here the way the
// desktop application leaves it: table and log files holding JSON among
// binary records, next to files that are not read.
#include "postman/app_data.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <random>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "postman/leveldb_test_support.h"

namespace tavelin::postman {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class TempHome {
 public:
  TempHome() {
    std::string pattern = (fs::temp_directory_path() / "tavelin-appdata-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
  }
  ~TempHome() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const std::string& path() const { return root_; }
  fs::path store(const std::string& partition) const {
    return fs::path(root_) / kPartitionsFolder / partition / kStoreFolder;
  }
  static void write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }

 private:
  std::string root_;
};

// A LevelDB-like record: a key prefix and length bytes around the value.
std::string record(const std::string& value) {
  return std::string("\x01\x00\x8f\xff\x12key\x00", 9) + value + std::string("\xc3\x28\x00\x07", 4);
}

const std::string kCollection =
    R"({"item":[{"name":"List users","request":{"method":"GET","url":"https://api.example.com/users"}}],)"
    R"("info":{"name":"Users API","_postman_id":"c1"}})";
const std::string kEnvironment = R"({"values":[{"key":"host","value":"dev.example.com"}],"name":"Dev","id":"e1"})";
const std::string kLooseRequest = R"({"url":"https://api.example.com/health","method":"GET","id":"r1","x":"{\"}"})";
const std::string kFolder = R"({"name":"Admin","item":[],"description":"folder of requests stored apart"})";
const std::string kShortRequest = R"({"url":"https://a.io/abcdefghijkl","method":"GET"})";        // 50 bytes
const std::string kLongEnoughRequest = R"({"url":"https://a.io/abcdefghijklm","method":"GET"})";  // 51 bytes
const std::string kUrlMethodWithItems =
    R"({"url":"https://a.io/x","method":"PUT","item":[],"note":"rule two comes first"})";
const std::string kValuesAsObject = R"({"name":"Not an environment","values":{"key":"v"},"padding":"...."})";

TEST(AppData, SortsTheCarvedObjectsOfTheLargestStore) {
  TempHome home;
  const fs::path store = home.store("persist:userPartition");
  TempHome::write(store / "000005.ldb",
                  record(kCollection) + record(kEnvironment) + record(kLooseRequest) + record(kShortRequest) +
                      record(kLongEnoughRequest) + record(kUrlMethodWithItems) + record(kValuesAsObject));
  // The log holds a second copy of the collection and the folder.
  TempHome::write(store / "000003.log", record(kCollection) + record(kFolder));
  // Neither is read: LOG and MANIFEST are not table or log files.
  TempHome::write(store / "LOG", record(R"({"name":"from LOG","values":[],"padding":"............"})"));
  TempHome::write(store / "MANIFEST-000001", record(R"({"name":"from MANIFEST","values":[],"pad":"........"})"));
  // A smaller store in another partition is passed over.
  TempHome::write(home.store("other") / "000001.ldb", record(R"({"name":"Small","values":[],"p":"...................."})"));

  auto r = extract_app_data(home.path().c_str());
  ASSERT_TRUE(r.ok()) << r.error();
  const json out = json::parse(r.value());
  ASSERT_EQ(out["collections"].size(), 2u) << r.value();
  EXPECT_EQ(out["collections"][0]["info"]["name"], "Users API");
  // Members come out sorted whatever their stored order.
  EXPECT_TRUE(r->find(R"({"id":"e1","name":"Dev","values":)") != std::string::npos) << r.value();
  ASSERT_EQ(out["environments"].size(), 1u);
  ASSERT_EQ(out["folders"].size(), 1u);
  EXPECT_EQ(out["folders"][0]["name"], "Admin");
  ASSERT_EQ(out["requests"].size(), 3u);
  EXPECT_EQ(out["requests"][0]["id"], "r1");
  EXPECT_EQ(out["requests"][1]["url"], "https://a.io/abcdefghijklm");
  EXPECT_EQ(out["requests"][2]["method"], "PUT");
  const json& stats = out["stats"];
  EXPECT_EQ(stats["collectionsFound"], 2);
  EXPECT_EQ(stats["environmentsFound"], 1);
  EXPECT_EQ(stats["foldersFound"], 1);
  EXPECT_EQ(stats["requestsFound"], 3);
  // Three bad bytes in each of the nine records became U+FFFD, three
  // bytes for one.
  const uint64_t raw = fs::file_size(store / "000005.ldb") + fs::file_size(store / "000003.log");
  EXPECT_EQ(stats["totalBytesScanned"], raw + 9 * 3 * 2);
  // Keys are sorted at the top level too, stats last.
  EXPECT_TRUE(r->starts_with(R"({"collections":[)"));
  EXPECT_TRUE(r->find(R"(],"stats":{"collectionsFound":2,"environmentsFound":1,"foldersFound":1,)") !=
              std::string::npos);
}

TEST(AppData, FailuresNameWhatIsMissing) {
  struct Case {
    const char* label;
    std::function<void(const TempHome&)> build;
    const char* error;
  };
  const Case cases[] = {
      {"no data folder", [](const TempHome&) {}, "Postman not found. No data at ~/.config/Postman/Partitions/"},
      {"no partition holds a store",
       [](const TempHome& h) { fs::create_directories(fs::path(h.path()) / kPartitionsFolder / "p1" / "Cache"); },
       "No Postman IndexedDB found in any partition"},
      {"the store is a plain file", [](const TempHome& h) { TempHome::write(h.store("p1"), "not a folder"); },
       "Postman database is empty"},
      {"only files that are not read", [](const TempHome& h) { TempHome::write(h.store("p1") / "LOG", "{}"); },
       "Postman database is empty"},
      {"empty table files", [](const TempHome& h) { TempHome::write(h.store("p1") / "000001.ldb", ""); },
       "Postman database is empty"},
  };
  for (const Case& c : cases) {
    TempHome home;
    c.build(home);
    auto r = extract_app_data(home.path().c_str());
    ASSERT_FALSE(r.ok()) << c.label;
    EXPECT_EQ(r.error(), c.error) << c.label;
  }
  auto no_home = extract_app_data(nullptr);
  ASSERT_FALSE(no_home.ok());
  EXPECT_EQ(no_home.error(), "Cannot resolve HOME");
  const std::string bad = "/tmp/\xff";
  EXPECT_EQ(extract_app_data(bad.c_str()).error(), "Cannot resolve HOME");
}

TEST(AppData, NothingClassifiedIsNotAnError) {
  const std::string out = classify_carved("binary \x01 only {\"a\":1} and a bare {\"name\":\"x\",\"other\":[1,2,3,4,5,6,7,8,9]}");
  EXPECT_EQ(out,
            R"({"collections":[],"environments":[],"folders":[],"requests":[],"stats":{"collectionsFound":0,)"
            R"("environmentsFound":0,"foldersFound":0,"requestsFound":0,"totalBytesScanned":73}})");
}

TEST(AppData, DeeplyNestedObjectsAreDroppedNotFollowed) {
  std::string deep = R"({"name":"deep","values":[],"x":)";
  for (int i = 0; i < 5000; ++i) deep += "[";
  for (int i = 0; i < 5000; ++i) deep += "]";
  deep += "}";
  const json out = json::parse(classify_carved(deep + " " + kEnvironment));
  ASSERT_EQ(out["environments"].size(), 1u);
  EXPECT_EQ(out["environments"][0]["name"], "Dev");
}

// A NUL byte is not JSON anywhere in a text (inside a string it is written
// \u0000): a candidate holding one is dropped whole, wherever the byte
// stands, and the objects around it are still found.
TEST(AppData, CandidatesHoldingANulByteAreDropped) {
  const std::string request = R"({"url":"https://api.example.com/health","method":"GET","id":"r1"})";
  const std::vector<std::string> nul_at = {
      R"({"url":"https://api.example.com/a)" + std::string(1, '\0') + R"(","method":"GET","id":"r2"})",
      R"({"url":"https://api.example.com/b","method":"GET","id":"r3")" + std::string(1, '\0') + "}",
      R"({"url":"https://api.example.com/c","method":"GET",)" + std::string(1, '\0') + R"("id":"r4"})",
  };
  for (const std::string& broken : nul_at) {
    const json out = json::parse(classify_carved(broken + " " + request));
    ASSERT_EQ(out["requests"].size(), 1u) << out.dump();
    EXPECT_EQ(out["requests"][0]["id"], "r1");
  }
}

// The files are read side by side, yet their texts follow each other in
// listing order, with nothing between them: objects cut across files are
// carved whole, as from the one text. One table's blocks decode to many
// times the file's length.
TEST(AppData, FilesTakeTheirPlacesInListingOrder) {
  TempHome home;
  const fs::path store = home.store("persist:userPartition");
  std::mt19937 rng(27);
  const std::vector<std::string> pieces = {kCollection, kEnvironment, kLooseRequest, kFolder, kLongEnoughRequest,
                                           "{", "}", "noise é € ", "\n"};
  std::string all;
  for (int i = 0; i < 3000; ++i) all += pieces[rng() % pieces.size()];
  // Cut into files at random places between characters, inside objects
  // and strings too.
  std::set<std::string> names;
  for (size_t at = 0, n = 0; at < all.size(); ++n) {
    size_t length = std::min(all.size() - at, size_t{1} + rng() % 9000);
    while (at + length < all.size() && (static_cast<unsigned char>(all[at + length]) & 0xC0) == 0x80) ++length;
    char name[32];
    std::snprintf(name, sizeof name, "%06zu.%s", 100 + n * 7 % 97, n % 3 ? "ldb" : "log");
    if (!names.insert(name).second) continue;
    TempHome::write(store / name, all.substr(at, length));
    at += length;
  }
  std::string repeated;
  while (repeated.size() < (6u << 20)) repeated += kCollection + "  " + kEnvironment + "\n";
  testing::TableWriter table;
  table.block({{"k1", repeated}}, true);
  const std::string table_bytes = table.finish();
  ASSERT_LT(table_bytes.size() * 8, repeated.size());
  TempHome::write(store / "000050.ldb", table_bytes);

  std::string text;
  for (const auto& entry : fs::directory_iterator(store)) {
    const std::string name = entry.path().filename().string();
    if (name == "000050.ldb") {
      text += repeated + "\n";  // each stored value stands on a line
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text += bytes;
  }
  auto r = extract_app_data(home.path().c_str());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, classify_carved(text));
}

// A text carved in stretches side by side gives the answer of one reading
// from the start, wherever the cuts fall: inside strings, inside objects
// that are kept or dropped, between a lone brace and the brace that closes
// it, inside a character of several bytes.
TEST(AppData, CarvingInStretchesGivesTheAnswerOfOneReading) {
  std::mt19937 rng(2027);
  const std::string big_collection = [] {
    std::string items;
    for (int i = 0; i < 60; ++i) {
      items += std::string(i ? "," : "") + R"({"name":"Réq {)" + std::to_string(i) + R"(","request":{"url":"https://a.io/)" +
               std::to_string(i) + R"(","method":"GET","body":{"raw":"{\"q\":\"}\"}"}}})";
    }
    return R"({"info":{"name":"Большая"},"item":[)" + items + "]}";
  }();
  const std::vector<std::string> pieces = {
      kCollection, kEnvironment, kLooseRequest, kFolder, kShortRequest, kLongEnoughRequest, kUrlMethodWithItems,
      kValuesAsObject, big_collection,
      "{",                                  // a lone brace: its window may end anywhere
      "}",                                  // a stray close that may take a lone brace with it
      "\"",                                // a stray quote turns what follows into a string
      "\\",                               // and a backslash escapes the next character
      R"({"name":"Str {","values":[],"s":"} \" {"})",
      "binary \x01\x02 noise é € 😀 ",
      "\n",
  };
  // Short texts cut often, then long ones whose stretches are longer than
  // the reach of a window.
  for (int round = 0; round < 44; ++round) {
    std::string text;
    const int n = round < 40 ? 5 + static_cast<int>(rng() % 30) : 1500;
    for (int i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
    const std::string one = classify_carved(text, 1);
    ASSERT_TRUE(json::accept(one)) << text;
    for (size_t stretches : {2u, 3u, 7u, 16u, 64u}) {
      EXPECT_EQ(classify_carved(text, stretches), one) << stretches << " stretches of " << text;
    }
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace tavelin::postman
