// Writes a desktop store of about the given size under a home folder, the
// way the store writes one (tables of snappy-compressed blocks, log files
// with records across blocks, values with Latin-1 and UTF-16 strings), and
// times the native extraction of it.
//
//   bench_desktop_store HOME MEGABYTES [ANSWER]
//
// With ANSWER the answer is also written to that file, to compare the
// answers of two builds. The allocator is tuned as the program tunes it at
// start, so that the figure is the program's first extraction in a fresh
// process.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/allocator.h"
#include "postman/app_data.h"
#include "postman/leveldb_test_support.h"

namespace fs = std::filesystem;
using namespace tavelin::postman;
using namespace tavelin::postman::testing;

namespace {

// One collection's JSON text with `requests` requests, every name with a
// character beyond Latin-1 in every third collection.
std::u16string collection(int n, int requests) {
  std::u16string name = n % 3 == 0 ? u"Заказы " : u"Café ";
  name += utf16(std::to_string(n));
  std::u16string out = u"{\"info\":{\"name\":\"" + name + u"\",\"_postman_id\":\"c" + utf16(std::to_string(n)) + u"\"},\"item\":[";
  for (int i = 0; i < requests; ++i) {
    if (i) out += u",";
    out += u"{\"name\":\"" + name + u" request " + utf16(std::to_string(i)) +
           u"\",\"request\":{\"method\":\"POST\",\"url\":\"https://api.example.com/v1/items/" + utf16(std::to_string(i)) +
           u"\",\"header\":[{\"key\":\"Content-Type\",\"value\":\"application/json\"}],\"body\":{\"mode\":\"raw\",\"raw\":\"{\\\"a\\\":1}\"}}}";
  }
  return out + u"]}";
}

std::string value(int n) {
  std::string out;
  put_varint(out, 1);
  out += "\xFF\x15\xFF\x0F";
  return out + v8_string(collection(n, 20));
}

}  // namespace

int main(int argc, char** argv) {
  tavelin::tune_allocator();
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: bench_desktop_store HOME MEGABYTES [ANSWER]\n");
    return 2;
  }
  const std::string home = argv[1];
  const uint64_t want = std::strtoull(argv[2], nullptr, 10) << 20;
  const fs::path store = fs::path(home) / kPartitionsFolder / "persist:userPartition" / kStoreFolder;
  fs::create_directories(store);
  uint64_t written = 0;
  int n = 0, files = 0, collections = 0;
  // A store written by an earlier run is measured again as it is.
  for (const auto& entry : fs::directory_iterator(store)) written += entry.file_size(), ++files;
  while (written < want) {
    std::string bytes;
    std::string name;
    char file[32];
    if (files % 10 == 9) {
      LogWriter log;
      while (log.bytes().size() < (4u << 20)) {
        log.add(record_key(1, 1, "c" + std::to_string(n)), value(n));
        ++n, ++collections;
      }
      bytes = log.bytes();
      std::snprintf(file, sizeof file, "%06d.log", files + 1);
    } else {
      TableWriter table;
      size_t size = 0;
      while (size < (2u << 20)) {
        std::vector<std::pair<std::string, std::string>> kv;
        for (int k = 0; k < 2; ++k, ++n, ++collections) {
          kv.emplace_back(record_key(1, 1, "collection-" + std::to_string(1000000 + n)), value(n));
          size += kv.back().second.size();
        }
        table.block(kv, true);
      }
      bytes = table.finish();
      std::snprintf(file, sizeof file, "%06d.ldb", files + 1);
    }
    std::ofstream(store / file, std::ios::binary) << bytes;
    written += bytes.size();
    ++files;
  }
  const auto t0 = std::chrono::steady_clock::now();
  auto r = extract_app_data(home.c_str());
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (!r.ok()) {
    std::fprintf(stderr, "%s\n", r.error().c_str());
    return 1;
  }
  if (argc == 4) std::ofstream(argv[3], std::ios::binary) << r.value();
  std::printf("store: %d files, %.0f MB, %d collections written; native extraction %.0f ms, answer %.0f MB\n", files,
              written / 1e6, collections, ms, r.value().size() / 1e6);
  return 0;
}
