// The viewer's body index on any response body: built as a held body is
// (bytes that are not UTF-8 repaired first), then asked what the page asks
// (layouts at two widths, slices, expands and collapses, both texts, a
// search and its rows), with the first bytes choosing the lines toggled and
// the query. None of it may crash, and every slice must be JSON.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "base/utf8.h"
#include "viewer/body_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  using tavelin::viewer::BodyIndex;
  using tavelin::viewer::RowMetrics;
  const uint8_t toggle_a = data[0], toggle_b = data[1];
  const std::string query(reinterpret_cast<const char*>(data + 2), 1 + data[3] % 2);
  std::string body(reinterpret_cast<const char*>(data + 4), size - 4);
  if (!tavelin::utf8::valid(body)) body = tavelin::repair_utf8(body);
  BodyIndex index(std::make_shared<const std::string>(std::move(body)));
  const RowMetrics wide{96, 8, 16, 16, 8, 8}, narrow{40, 8, 16, 16, 8, 8};
  auto json = [](const std::string& text) {
    if (!nlohmann::json::accept(text)) __builtin_trap();
  };
  index.answer(R"(["open"])");
  for (const RowMetrics& m : {wide, narrow, wide}) {
    const size_t rows = index.tree_layout(m);
    json(index.tree_slice(0, 40));
    json(index.tree_slice(rows / 2, rows / 2 + 10));
    index.toggle(toggle_a, std::nullopt);
    index.toggle(toggle_b, false);
    json(index.tree_slice(0, rows + 5));
    index.toggle(toggle_a, true);
  }
  for (BodyIndex::Kind kind : {BodyIndex::Kind::kDisplay, BodyIndex::Kind::kRaw}) {
    const size_t rows = index.text_layout(kind, narrow);
    json(index.text_slice(kind, 0, 30));
    json(index.text_slice(kind, rows > 3 ? rows - 3 : 0, rows + 3));
  }
  const std::optional<size_t> count = index.search(query);
  if (count && *count > 0) {
    index.match_row(0);
    index.match_row(*count - 1);
  }
  json(index.text_slice(BodyIndex::Kind::kDisplay, 0, 30));
  index.display_text();
  return 0;
}
