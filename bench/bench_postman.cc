// bench_postman: figures of the Postman sources on realistic and hostile
// input, each through the command table as the window calls it.
//
//   bench_postman prepare-store HOME   a 200 MB desktop storage folder: 100
//                                      table files of 2 MB, JSON records
//                                      (collections, requests, environments)
//                                      among binary entries that are not
//                                      records (the engine's undo entries)
//   bench_postman prepare-braces HOME  a storage folder of 100 MB of random
//                                      bytes, one in four of them "{"
//   bench_postman prepare-scan HOME    20,000 entries under Downloads,
//                                      Desktop and Documents, two levels deep,
//                                      one in ten an export file
//   bench_postman extract HOME         one extract_postman_app_data; prints
//                                      seconds, peak memory and its ratio to
//                                      the folder's size
//   bench_postman scan HOME            scan_postman_files, median of 7 runs
//
// Each measurement runs in its own process so that peak memory is the
// command's alone.
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/router.h"
#include "postman/app_data.h"
#include "postman/leveldb_test_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Reports the message on standard error and exits with status 1. Usage errors and failed commands
// both end here, so a harness sees a non-zero exit for either.
[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "bench_postman: %s\n", message.c_str());
  std::exit(1);
}

// Builds HOME, then the partitions folder, then persist:default, then the store folder. Both
// prepare modes write to this path and extract measures it. The folder names come from the postman
// library's constants, so the layout follows whatever that library expects.
fs::path store_of(const std::string& home) {
  return fs::path(home) / tavelin::postman::kPartitionsFolder / "persist:default" / tavelin::postman::kStoreFolder;
}

// Builds one collection record with 12 requests. Each request URL carries a random item number
// from 0 to 99999. The raw body puts escaped quotes and braces inside a JSON string, which is text
// that counting braces alone would misread.
std::string collection_json(std::mt19937_64& rng, int n) {
  std::string items;
  for (int i = 0; i < 12; ++i) {
    if (i) items += ",";
    items += R"({"name":"Request )" + std::to_string(i) +
             R"(","request":{"method":"POST","header":[{"key":"Content-Type","value":"application/json"}],)"
             R"("url":{"raw":"https://api.example.com/v1/items/)" +
             std::to_string(rng() % 100000) + R"(?page=1","query":[{"key":"page","value":"1"}]},)"
             R"("body":{"mode":"raw","raw":"{\"name\":\"item\",\"tags\":[\"a\",\"b\"],\"note\":\"braces { in } strings\"}"}}})";
  }
  // n only numbers the collection's name. The caller passes a running count, so every collection
  // in the store has a distinct name.
  return R"({"info":{"name":"Collection )" + std::to_string(n) +
         R"(","schema":"https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},"item":[)" + items + "]}";
}

// The id is one random 64-bit draw written in decimal, so ids differ between records but are not
// guaranteed to be unique.
std::string request_json(std::mt19937_64& rng) {
  return R"({"id":")" + std::to_string(rng()) +
         R"(","name":"Loose request","url":"https://api.example.com/health","method":"GET","headers":[],"dataMode":"raw","rawModeData":""})";
}

// Holds two values, one enabled and one disabled, under a random decimal id.
std::string environment_json(std::mt19937_64& rng) {
  return R"({"id":")" + std::to_string(rng()) +
         R"(","name":"Staging","values":[{"key":"host","value":"staging.example.com","enabled":true},{"key":"token","value":"x","enabled":false}]})";
}

// Appends n random bytes, one per draw, taken from the low 8 bits. Any byte value can occur,
// including ones that look like JSON.
void append_binary(std::string& out, std::mt19937_64& rng, size_t n) {
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(rng() & 0xFF));
}

// Writes 100 table files named 000005.ldb to 000104.ldb. Each file takes blocks of 8 pairs until
// the value bytes reach 2 MiB. Keys and table overhead are not counted, so a file overshoots by up
// to one block.
void prepare_store(const std::string& home) {
  using namespace tavelin::postman::testing;
  const fs::path store = store_of(home);
  fs::create_directories(store);
  std::mt19937_64 rng(14);
  // 2u << 20 is 2,097,152 bytes.
  constexpr size_t kFile = 2u << 20;
  int collections = 0, records = 0;
  // Widens each char to one char16_t before the text goes to v8_string and stored. This keeps the
  // text intact only because every generated JSON here is ASCII.
  const auto text = [](const std::string& json) { return stored(v8_string(std::u16string(json.begin(), json.end()))); };
  for (int f = 0; f < 100; ++f) {
    TableWriter table;
    size_t size = 0;
    while (size < kFile) {
      // A block of a few entries: records, and binary entries under the
      // engine's undo keys.
      std::vector<std::pair<std::string, std::string>> kv;
      for (int k = 0; k < 4; ++k) {
        std::string binary;
        // The binary value is 200 to 3199 bytes long, since rng() % 3000 gives 0 to 2999.
        append_binary(binary, rng, 200 + rng() % 3000);
        // The prefix holds NUL bytes, so the string is built with an explicit length of 6; a plain
        // C string would stop at the first NUL. records is not yet incremented here, so this key
        // and the record key below share a number, for example 1000000u and r1000000.
        kv.emplace_back(std::string("\0\0\0\0\x32\x02", 6) + std::to_string(1000000 + records) + "u", binary);
        std::string value;
        // Residues 0 and 1 give collections, about half the records. Residue 2 gives loose
        // requests and 3 gives environments, about a quarter each.
        switch (rng() % 4) {
          case 0:
          case 1: value = text(collection_json(rng, collections++)); break;
          case 2: value = text(request_json(rng)); break;
          default: value = text(environment_json(rng)); break;
        }
        // 1000000 + records stays at seven digits below 9,000,000 records, so text order of the
        // numbers matches numeric order.
        kv.emplace_back(record_key(1, 1, "r" + std::to_string(1000000 + records++)), value);
        size += kv[kv.size() - 2].second.size() + kv.back().second.size();
      }
      table.block(kv, true);
    }
    char name[32];
    // f + 5 with %06d gives 000005.ldb for f = 0.
    std::snprintf(name, sizeof name, "%06d.ldb", f + 5);
    std::ofstream(store / name, std::ios::binary) << table.finish();
  }
  std::ofstream(store / "LOG") << "not read\n";
}

// Writes 104,857,600 bytes to one 000003.log file. A byte is '{' when the low two bits of a draw
// are 0. Otherwise the byte comes from bits 8 to 15, which can also be '{', so the share is
// slightly above a quarter: 1/4 + 3/4 × 1/256.
void prepare_braces(const std::string& home) {
  const fs::path store = store_of(home);
  fs::create_directories(store);
  std::mt19937_64 rng(1414);
  std::string bytes;
  // Reserving the full size up front avoids repeated reallocation while 100 MiB is pushed.
  bytes.reserve(100u << 20);
  for (size_t i = 0; i < (100u << 20); ++i) {
    const uint64_t r = rng();
    bytes.push_back((r & 3) == 0 ? '{' : static_cast<char>((r >> 8) & 0xFF));
  }
  std::ofstream(store / "000003.log", std::ios::binary) << bytes;
}

// Creates leaf folders root/aN/bM. Each leaf adds a flat 3 to made plus up to 14 files, 17 entries
// in all, and everything stops once made reaches 20,000. Traced: 400 leaves per root make 6,800
// entries. The third root stops after 376 full leaves (19,992) plus one leaf with 5 files, ending
// at exactly 20,000. That gives 1,177 export files.
void prepare_scan(const std::string& home) {
  int made = 0;
  for (const char* root : {"Downloads", "Desktop", "Documents"}) {
    for (int a = 0; a < 20 && made < 20000; ++a) {
      for (int b = 0; b < 20 && made < 20000; ++b) {
        const fs::path dir = fs::path(home) / root / ("a" + std::to_string(a)) / ("b" + std::to_string(b));
        fs::create_directories(dir);
        made += 3;  // the folders themselves count as entries
        for (int i = 0; i < 14 && made < 20000; ++i, ++made) {
          // Only the first file of each leaf is an export. made in its name keeps the export names
          // unique across leaves.
          const std::string name = i == 0 ? "export-" + std::to_string(made) + ".postman_collection.json"
                                          : "file-" + std::to_string(i) + ".txt";
          std::ofstream(dir / name) << "{}";
        }
      }
    }
  }
  std::printf("entries\t%d\n", made);
}

// Sums the sizes of regular files directly in the folder. It does not descend, and subfolders add
// 0.
uint64_t folder_bytes(const fs::path& folder) {
  uint64_t total = 0;
  for (const auto& e : fs::directory_iterator(folder)) total += e.is_regular_file() ? e.file_size() : 0;
  return total;
}

// Keeps only the outcome, the answer's length and any error. The JSON text itself is a by-value
// parameter and is not kept once resolve returns.
class Answer : public tavelin::shell::Responder {
 public:
  void resolve(std::string json) override {
    ok = true;
    size = json.size();
  }
  void reject(std::string message) override {
    ok = false;
    error = std::move(message);
  }
  bool ok = false;
  size_t size = 0;
  std::string error;
};

// The router's database factory returns an empty pointer, so these commands run with no database.
// Only run_here is timed; building the router and the call is not. A fresh Answer replaces the
// caller's pointer on every call.
double run_command(const std::string& name, std::shared_ptr<Answer>& answer) {
  tavelin::CommandRouter router([] { return std::shared_ptr<tavelin::db::Database>(); });
  answer = std::make_shared<Answer>();
  tavelin::shell::Call call;
  call.name = name;
  call.args = nlohmann::json::object();
  call.responder = answer;
  const auto start = Clock::now();
  router.run_here(std::move(call));
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void extract(const std::string& home) {
  // HOME points the command at the prepared folder.
  setenv("HOME", home.c_str(), 1);
  const uint64_t size = folder_bytes(store_of(home));
  std::shared_ptr<Answer> answer;
  const double seconds = run_command("extract_postman_app_data", answer);
  if (!answer->ok) die("extract failed: " + answer->error);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss is in kilobytes on Linux, hence the factor of 1024. It is the peak of the whole
  // process, which is why each measurement runs alone. For example, a 500 MB peak over a 200 MB
  // folder prints 2.50 x.
  const double peak = static_cast<double>(usage.ru_maxrss) * 1024.0;
  std::printf("extract\tfolder %.0f MB\t%.2f s\tpeak %.0f MB\t%.2f x folder\tanswer %.0f MB\n", size / 1e6, seconds,
              peak / 1e6, peak / static_cast<double>(size), answer->size / 1e6);
}

void scan(const std::string& home) {
  setenv("HOME", home.c_str(), 1);
  // Clears XDG_CONFIG_HOME so the caller's own setting does not reach the scan.
  unsetenv("XDG_CONFIG_HOME");
  std::vector<double> runs;
  size_t answer_size = 0;
  for (int i = 0; i < 7; ++i) {
    std::shared_ptr<Answer> answer;
    runs.push_back(run_command("scan_postman_files", answer));
    if (!answer->ok) die("scan failed: " + answer->error);
    answer_size = answer->size;
  }
  // After sorting 7 runs, runs[3] is the median and runs[0] the fastest. The printed answer size
  // is from the last run.
  std::sort(runs.begin(), runs.end());
  std::printf("scan\tmedian %.1f ms\tfastest %.1f ms\tanswer %zu bytes\n", runs[3] * 1e3, runs[0] * 1e3, answer_size);
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly two arguments are required. A wrong count or an unknown mode exits with status 1
  // through die.
  if (argc != 3) die("usage: bench_postman prepare-store|prepare-braces|prepare-scan|extract|scan HOME");
  const std::string mode = argv[1];
  const std::string home = argv[2];
  if (mode == "prepare-store") {
    prepare_store(home);
  } else if (mode == "prepare-braces") {
    prepare_braces(home);
  } else if (mode == "prepare-scan") {
    prepare_scan(home);
  } else if (mode == "extract") {
    extract(home);
  } else if (mode == "scan") {
    scan(home);
  } else {
    die("unknown mode " + mode);
  }
  return 0;
}
