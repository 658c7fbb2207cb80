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

// A record as the store keeps it: the value serialized as the page's
// engine does, under a key of object store 1 of database 1.
std::string value_of(const std::string& text) { return testing::stored(testing::v8_string(testing::utf16(text))); }
std::string key_of(const std::string& id) { return testing::record_key(1, 1, id); }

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

TEST(AppData, SortsTheRecordsOfTheLargestStore) {
  TempHome home;
  const fs::path store = home.store("persist:userPartition");
  testing::TableWriter table;
  table.block({{key_of("a-collection"), value_of(kCollection)},
               {key_of("b-environment"), value_of(kEnvironment)},
               {key_of("c-loose"), value_of(kLooseRequest)},
               {key_of("d-short"), value_of(kShortRequest)},
               {key_of("e-long-enough"), value_of(kLongEnoughRequest)},
               {key_of("f-url-method-items"), value_of(kUrlMethodWithItems)},
               {key_of("g-values-object"), value_of(kValuesAsObject)}},
              true);
  TempHome::write(store / "000005.ldb", table.finish());
  // The log holds a later version of the collection under its own key,
  // a copy of it under another key, and the folder.
  testing::LogWriter log;
  log.number_from(100);
  log.add(key_of("a-collection"), value_of(kCollection));
  log.add(key_of("h-copy"), value_of(kCollection));
  log.add(key_of("i-folder"), value_of(kFolder));
  TempHome::write(store / "000003.log", log.bytes());
  // Neither is read: LOG and MANIFEST are not table or log files.
  TempHome::write(store / "LOG", value_of(R"({"name":"from LOG","values":[],"padding":"............"})"));
  // A smaller store in another partition is passed over.
  testing::LogWriter small;
  small.add(key_of("x"), value_of(R"({"name":"Small","values":[],"p":"...................."})"));
  TempHome::write(home.store("other") / "000001.log", small.bytes());

  auto r = extract_app_data(home.path().c_str());
  ASSERT_TRUE(r.ok()) << r.error();
  const json out = json::parse(r.value());
  // One record per key: the collection's two versions count once, the
  // copy under another key is a record of its own.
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
  EXPECT_EQ(stats["damagedRecordsSkipped"], 0);
  // The current records' texts, each followed by a line end.
  size_t texts = 0;
  for (const std::string* t : {&kCollection, &kEnvironment, &kLooseRequest, &kShortRequest, &kLongEnoughRequest,
                               &kUrlMethodWithItems, &kValuesAsObject, &kCollection, &kFolder}) {
    texts += t->size() + 1;
  }
  EXPECT_EQ(stats["totalBytesScanned"], texts);
  // Keys are sorted at the top level too, stats last.
  EXPECT_TRUE(r->starts_with(R"({"collections":[)"));
  EXPECT_TRUE(r->find(R"(],"stats":{"collectionsFound":2,"damagedRecordsSkipped":0,"environmentsFound":1,"foldersFound":1,)") !=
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

// Each record is carved on its own, whatever the records beside it hold:
// an object cut across two records is not joined, a lone brace or quote in
// one does not swallow the next, and the answer lists the records in key
// order, whichever file holds them and however the files are read side by
// side. One table's blocks decode to many times the file's length.
TEST(AppData, EachRecordIsCarvedOnItsOwn) {
  TempHome home;
  const fs::path store = home.store("persist:userPartition");
  std::mt19937 rng(27);
  const std::vector<std::string> pieces = {kCollection, kEnvironment, kLooseRequest, kFolder, kLongEnoughRequest,
                                           "{", "}", "\"", "noise é € ", "\n"};
  std::vector<std::string> texts;
  for (int i = 0; i < 600; ++i) {
    std::string text;
    for (int n = 1 + static_cast<int>(rng() % 6); n > 0; --n) text += pieces[rng() % pieces.size()];
    texts.push_back(text);
  }
  std::string repeated;
  while (repeated.size() < (6u << 20)) repeated += kCollection + "  " + kEnvironment + "\n";
  texts.push_back(repeated);
  // Spread over logs and tables, in an order of their own.
  std::vector<size_t> order(texts.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  char id[16];
  for (size_t f = 0, at = 0; at < order.size(); ++f) {
    const size_t n = std::min(order.size() - at, size_t{1} + rng() % 90);
    char name[32];
    std::snprintf(name, sizeof name, "%06zu.%s", 100 + f, f % 3 ? "ldb" : "log");
    if (f % 3) {
      testing::TableWriter table;
      std::vector<std::pair<std::string, std::string>> kv;
      std::vector<size_t> sorted(order.begin() + at, order.begin() + at + n);
      std::sort(sorted.begin(), sorted.end());
      for (size_t k : sorted) {
        std::snprintf(id, sizeof id, "r%05zu", k);
        kv.emplace_back(key_of(id), value_of(texts[k]));
      }
      table.block(kv, true);
      TempHome::write(store / name, table.finish());
    } else {
      testing::LogWriter log;
      for (size_t j = at; j < at + n; ++j) {
        std::snprintf(id, sizeof id, "r%05zu", order[j]);
        log.add(key_of(id), value_of(texts[order[j]]));
      }
      TempHome::write(store / name, log.bytes());
    }
    at += n;
  }

  // What carving each record's text alone finds, lists joined in key order.
  json want = {{"collections", json::array()}, {"environments", json::array()}, {"folders", json::array()},
               {"requests", json::array()}};
  for (const std::string& text : texts) {
    const json one = json::parse(classify_carved(text + "\n"));
    for (const char* list : {"collections", "environments", "folders", "requests"}) {
      for (const auto& o : one[list]) want[list].push_back(o);
    }
  }
  auto r = extract_app_data(home.path().c_str());
  ASSERT_TRUE(r.ok()) << r.error();
  const json out = json::parse(*r);
  for (const char* list : {"collections", "environments", "folders", "requests"}) {
    EXPECT_EQ(out[list], want[list]) << list;
  }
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
