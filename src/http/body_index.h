// BodyIndex: one response body, parsed once natively and laid out for the
// response viewer, which asks only for the rows it draws. It answers what
// the page's own model of a small body answers
// (ui/workbench/response/body-core.ts), row for row: the JSON tree (one
// line per scalar, per empty container and per opening and closing line,
// containers deeper than 4 collapsed), the lines of the display text (the
// value indented by two spaces, or the body itself when it is not JSON) and
// of the body as received, wrapped at the view's width, and a search over
// the display text that ignores case and counts non-overlapping matches
// left to right.
//
// Compact: the body is shared, not copied; per line of the tree a few
// integers and the key's and scalar's text, nothing per display row.
// Nesting of any depth is walked without recursion.
//
// Not thread-safe: one caller at a time (HeldBodies serialises).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "http/row_layout.h"

namespace tavelin::http {

class BodyIndex {
 public:
  enum class Kind { kDisplay, kRaw };

  // `body` must be valid UTF-8.
  explicit BodyIndex(std::shared_ptr<const std::string> body);
  BodyIndex(const BodyIndex&) = delete;
  BodyIndex& operator=(const BodyIndex&) = delete;
  ~BodyIndex();

  bool is_json() const { return json_; }
  // The body's length as the page counts it (UTF-16 code units).
  size_t raw_length() const { return raw_units_; }
  // Bytes the index holds besides the body.
  size_t index_bytes() const;

  // Answers one question of the viewer: a JSON array of a method name and
  // its arguments ("open", "treeLayout", "toggle", "treeSlice",
  // "textLayout", "textSlice", "search", "matchRow"), with the answer as
  // JSON text; an unknown method or malformed arguments give an error.
  Result<std::string> answer(std::string_view question);

  // The display text whole, for copying.
  std::string display_text() const;

  // The typed questions. Row numbers count visual rows of the last layout.
  void reset_view();
  size_t tree_layout(const RowMetrics& m);
  size_t toggle(int64_t line, std::optional<bool> expand);
  std::string tree_slice(size_t from, size_t to) const;
  size_t text_layout(Kind kind, const RowMetrics& m);
  std::string text_slice(Kind kind, size_t from, size_t to);
  size_t search(std::string_view query);
  int64_t match_row(size_t k);

 private:
  struct TextLayout;
  struct Match {
    uint32_t line, start, len;
  };

  void build_tree(std::string_view json);
  void collect_visible();
  std::string_view key_of(size_t line) const;
  std::string_view text_of(size_t line) const;
  bool has_key(size_t line) const;
  bool plain_line(size_t line);
  size_t line_rows(size_t line, const RowMetrics* m);
  size_t measure_line(size_t line, const RowMetrics& m);
  // Line `i` of the display text (JSON) into `buf`.
  std::string_view display_line(size_t i, std::string& buf) const;
  std::string_view text_line(Kind kind, size_t i, std::string& buf) const;
  size_t text_lines(Kind kind) const;
  TextLayout& layout_of(Kind kind);

  std::shared_ptr<const std::string> body_;
  bool json_ = false;
  size_t raw_units_ = 0;

  // The fully expanded tree, one entry per line.
  std::vector<uint8_t> kind_, type_, last_, collapsed_, plain_;
  std::vector<uint16_t> depth_;
  // For a scalar its text in the arena; for an opening line the index of
  // its closing line (text_off_) and its size (text_len_).
  std::vector<uint32_t> key_off_, key_len_, text_off_, text_len_;
  std::string arena_;  // keys and scalar texts
  std::vector<uint32_t> visible_;
  std::vector<uint32_t> row_start_{0};
  RowMetrics tree_metrics_;
  std::vector<uint16_t> scalar_rows_;  // 0: not yet known, or too many to keep
  RowMetrics scalar_rows_metrics_;
  std::optional<RowCursor> tree_cursor_;

  // Raw lines: where each starts in the body.
  std::vector<uint32_t> raw_starts_;
  std::unique_ptr<TextLayout> layouts_[2];

  std::string query_;
  std::vector<Match> matches_;
};

// How JavaScript writes the number `v` as text (String(v)).
std::string js_number_text(double v);

}  // namespace tavelin::http
