// The native body index alone: building it beside simdjson On-Demand
// walking the same body (every key, string, number and literal read), then
// the first tree layout and slice, a search for a common key, the display
// text's layout, and the memory the build takes beside the body. Three kinds
// of body: records of mixed fields, arrays of numbers, and long strings of
// prose. Prints figures; asserts nothing.
//
//   build/bench/bench_body_index               # 1, 50 and 250 MiB, best of 3 builds
//   TAVELIN_BENCH_SMOKE=1 build/bench/bench_body_index   # 1 MiB, one round
#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "viewer/body_index.h"

namespace {

std::string records(size_t target) {
  std::string out = "{\"items\": [";
  for (size_t i = 0; out.size() < target; ++i) {
    if (i) out += ", ";
    const std::string n = std::to_string(i);
    out += "{\"id\": " + n + ", \"name\": \"user name " + n + "\", \"email\": \"user" + n +
           "@example.com\", \"tags\": [\"a\", \"b\", \"c\"], \"score\": 12.5, \"active\": true}";
  }
  return out + "]}";
}

// Rows of measurements: integers, decimals and exponents, as a metrics or
// geodata answer holds them.
std::string numbers(size_t target) {
  std::string out = "[";
  uint64_t x = 88172645463325252ULL;
  for (size_t i = 0; out.size() < target; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    if (i) out += ",";
    out += "[" + std::to_string(i) + "," + std::to_string(x % 100000) + "." + std::to_string(x % 997) + ",-" +
           std::to_string(x % 180) + "." + std::to_string(x % 1000003) + "," + std::to_string(x % 9) + "e-" +
           std::to_string(x % 20) + "]";
  }
  return out + "]";
}

// Long strings of prose, commas and all: every comma counts towards the
// room the scanner reserves, and none is a line.
std::string prose(size_t target) {
  std::string out = "{\"notes\": [";
  for (size_t i = 0; out.size() < target; ++i) {
    if (i) out += ", ";
    out += "\"";
    for (int k = 0; k < 40; ++k) out += "one, two, three, ";
    out += std::to_string(i) + "\"";
  }
  return out + "]}";
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The resident set's peak since the last reset, in bytes.
size_t peak_rss() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
  }
  return 0;
}
size_t rss() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
  }
  return 0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Every value of the document read as the index reads it.
uint64_t walk(simdjson::ondemand::value v) {
  using simdjson::ondemand::json_type;
  uint64_t n = 1;
  switch (v.type().value()) {
    case json_type::array:
      for (auto e : v.get_array()) n += walk(e.value());
      break;
    case json_type::object:
      for (auto f : v.get_object()) {
        n += f.unescaped_key().value().size();
        n += walk(f.value());
      }
      break;
    case json_type::string: n += v.get_string().value().size(); break;
    case json_type::number: n += static_cast<uint64_t>(v.get_double().value() != 0); break;
    case json_type::boolean: n += v.get_bool().value(); break;
    case json_type::null: n += v.is_null().value(); break;
  }
  return n;
}

// The best time of `rounds` walks; `peak` is set to what the first one
// took beyond the padded copy of the body.
double simdjson_walk_ms(const std::string& body, size_t rounds, size_t& peak) {
  simdjson::padded_string padded(body);
  simdjson::ondemand::parser parser;
  double best = 1e18;
  uint64_t sink = 0;
  for (size_t r = 0; r < rounds; ++r) {
    const size_t before = rss();
    if (r == 0) reset_peak();
    const auto t0 = std::chrono::steady_clock::now();
    auto doc = parser.iterate(padded);
    sink += walk(doc.get_value().value());
    best = std::min(best, ms_since(t0));
    if (r == 0) peak = peak_rss() > before ? peak_rss() - before : 0;
  }
  if (sink == 42) std::puts("");
  return best;
}

}  // namespace

int main() {
  using tavelin::viewer::BodyIndex;
  using tavelin::viewer::RowMetrics;
  const char* smoke_env = std::getenv("TAVELIN_BENCH_SMOKE");
  const bool smoke = smoke_env && std::string(smoke_env) == "1";
  const std::vector<size_t> sizes = smoke ? std::vector<size_t>{1} : std::vector<size_t>{1, 50, 250};
  const size_t rounds = smoke ? 1 : 3;
  const RowMetrics m{1200, 7.2, 12, 14, 8, 8};
  for (const char* kind : {"records", "numbers", "prose"}) {
    for (size_t mib : sizes) {
      auto body = std::make_shared<const std::string>(kind[0] == 'r'   ? records(mib << 20)
                                                      : kind[0] == 'n' ? numbers(mib << 20)
                                                                       : prose(mib << 20));
      const double mb = static_cast<double>(body->size()) / 1e6;
      size_t simd_peak = 0;
      const double simd = simdjson_walk_ms(*body, rounds, simd_peak);
      double build = 1e18;
      for (size_t r = 0; r + 1 < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        BodyIndex index(body);
        build = std::min(build, ms_since(t0));
      }
      // The last build is kept, and its memory measured.
      const size_t before = rss();
      reset_peak();
      auto t0 = std::chrono::steady_clock::now();
      BodyIndex index(body);
      build = std::min(build, ms_since(t0));
      const size_t peak = peak_rss() > before ? peak_rss() - before : 0;
      t0 = std::chrono::steady_clock::now();
      index.tree_layout(m);
      const std::string rows = index.tree_slice(0, 80);
      const double first = ms_since(t0);
      t0 = std::chrono::steady_clock::now();
      const size_t count = index.search(kind[0] == 'r' ? "email" : kind[0] == 'n' ? "e-1" : "three").value_or(0);
      const double search = ms_since(t0);
      t0 = std::chrono::steady_clock::now();
      index.text_layout(BodyIndex::Kind::kDisplay, m);
      const double display = ms_since(t0);
      t0 = std::chrono::steady_clock::now();
      index.text_layout(BodyIndex::Kind::kRaw, m);
      const std::string raw_rows = index.text_slice(BodyIndex::Kind::kRaw, 0, 80);
      const double raw = ms_since(t0);
      t0 = std::chrono::steady_clock::now();
      index.toggle(1, false);
      index.toggle(1, true);
      const double toggle = ms_since(t0);
      std::printf("%-7s %4zu MiB: index build %6.0f ms (%5.0f MB/s) beside simdjson On-Demand walk %6.0f ms (%5.0f MB/s): "
                  "%.2fx its speed\n",
                  kind, mib, build, mb / build * 1e3, simd, mb / simd * 1e3, simd / build);
      std::printf("%-7s %4zu MiB: simdjson walk peak %5.0f MiB (%.2fx body) besides its padded copy\n", kind, mib,
                  simd_peak / 1048576.0, simd_peak / static_cast<double>(body->size()));
      std::printf("%-7s %4zu MiB: build peak %5.0f MiB (%.2fx body), index kept %5.0f MiB (%.2fx body); first layout + "
                  "rows %5.0f ms, search %5.0f ms (%zu), display layout %5.0f ms, raw layout + rows %5.0f ms, "
                  "collapse + expand %4.0f ms\n",
                  kind, mib, peak / 1048576.0, peak / static_cast<double>(body->size()), index.index_bytes() / 1048576.0,
                  index.index_bytes() / static_cast<double>(body->size()), first, search, count, display, raw, toggle);
      std::fflush(stdout);
    }
  }
}
