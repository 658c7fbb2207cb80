// How wide text is drawn in the response viewer's rows and where a row may
// break, worked out without the page: the page measures a few character
// classes of its font once and sends their widths; every character is then
// given the width of its class. Classes come from the viewer's one table
// (char_classes.inc, written by ui/scripts/char-classes.mjs, which also
// writes the page's copy), and the breaking follows the same steps as the
// page's layout of bodies it is handed as text
// (ui/workbench/response/text-width.ts), over UTF-8: rows break only
// between characters, never before a combining mark, a variation selector,
// a zero-width joiner or what follows one, an emoji modifier or the second
// half of a flag.
//
// Pure; a cursor is used by one thread at a time.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tavelin::viewer {

// The class widths of the view's font and the width one row's text may
// fill, in pixels. `width` <= 0 means nothing wraps.
struct RowMetrics {
  double width = 0, narrow = 0, wide = 0, emoji = 0, other = 0;
  int tab_size = 8;
  bool wraps() const { return width > 0 && narrow > 0; }
  bool operator==(const RowMetrics&) const = default;
};

// Columns of `narrow` that fit in a row: the row length of plain text.
size_t plain_columns(const RowMetrics& m);

// True when `text` holds only printable ASCII (what column arithmetic covers).
bool is_plain(std::string_view text);

// Lays text out greedily into rows. `rows` counts the rows begun since the
// last reset; with `breaks` set, the byte offset at which every `every`-th
// row starts is pushed to it. Restarting at any row start gives the same
// rows as carrying on.
class RowCursor {
 public:
  explicit RowCursor(const RowMetrics& m) : m_(m), limit_(m.width + 1e-6) {}
  const RowMetrics& metrics() const { return m_; }
  void set_width(double width) { limit_ = width + 1e-6; }
  void reset(double x = 0);
  // Adds text[from, to), or only what comes before row `stop_row` when the
  // text reaches it; answers the offset reached.
  size_t add_text(std::string_view text, size_t from, size_t to, size_t stop_row = static_cast<size_t>(-1));
  // Adds `n` narrow characters that break anywhere.
  void add_narrow(size_t n);

  size_t rows = 1;
  std::vector<size_t>* breaks = nullptr;
  size_t every = 1;

 private:
  void break_at(size_t at);
  double tab_advance(double x) const;

  RowMetrics m_;
  double limit_;
  double x_ = 0;
  size_t cluster_start_ = 0;
  double cluster_x_ = 0;
  int prev_class_ = 0;
  char32_t last_cp_ = 0;
  int regional_run_ = 0;
};

// Decodes the code point at text[i] (valid UTF-8 assumed; a bad byte reads
// as U+FFFD) and sets `len` to its length in bytes.
char32_t decode_at(std::string_view text, size_t i, size_t& len);

}  // namespace tavelin::viewer
