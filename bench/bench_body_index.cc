// The native body index alone, on the viewer benchmark's bodies: building
// it, the first tree layout and slice, a search for a common key, the
// display text's layout, and the memory it holds beside the body. Prints
// figures; asserts nothing.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "http/body_index.h"

namespace {

std::string big_json(size_t target) {
  std::string out = "{\"items\": [";
  for (size_t i = 0; out.size() < target; ++i) {
    if (i) out += ", ";
    const std::string n = std::to_string(i);
    out += "{\"id\": " + n + ", \"name\": \"user name " + n + "\", \"email\": \"user" + n +
           "@example.com\", \"tags\": [\"a\", \"b\", \"c\"], \"score\": 12.5, \"active\": true}";
  }
  return out + "]}";
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  using tavelin::http::BodyIndex;
  using tavelin::http::RowMetrics;
  const RowMetrics m{1200, 7.2, 12, 14, 8, 8};
  for (size_t mib : {1, 50, 250}) {
    auto body = std::make_shared<const std::string>(big_json(mib << 20));
    auto t0 = std::chrono::steady_clock::now();
    BodyIndex index(body);
    const double build = ms_since(t0);
    t0 = std::chrono::steady_clock::now();
    index.tree_layout(m);
    const std::string rows = index.tree_slice(0, 80);
    const double first = ms_since(t0);
    t0 = std::chrono::steady_clock::now();
    const size_t count = index.search("email").value_or(0);
    const double search = ms_since(t0);
    t0 = std::chrono::steady_clock::now();
    index.text_layout(BodyIndex::Kind::kDisplay, m);
    const double display = ms_since(t0);
    t0 = std::chrono::steady_clock::now();
    index.text_layout(BodyIndex::Kind::kRaw, m);
    const std::string raw_rows = index.text_slice(BodyIndex::Kind::kRaw, 1000, 1080);
    const double raw = ms_since(t0);
    t0 = std::chrono::steady_clock::now();
    index.toggle(1, false);
    index.toggle(1, true);
    const double toggle = ms_since(t0);
    std::printf("%4zu MiB body: build %7.0f ms, first layout + rows %6.0f ms, search %6.0f ms (%zu), display layout %6.0f ms, "
                "raw layout + rows %5.0f ms, collapse + expand %5.0f ms, index %5.0f MiB (%.1fx body)\n",
                mib, build, first, search, count, display, raw, toggle, index.index_bytes() / 1048576.0,
                index.index_bytes() / static_cast<double>(body->size()));
  }
}
