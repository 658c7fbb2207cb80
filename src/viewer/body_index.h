// The response viewer's model of one body (this folder, src/viewer, holds it
// and its row layout; it uses only src/base).
//
// Contract: the viewer asks every question about a body the shell holds of
// this index, whatever the body's size, and gets the answer the page's own
// model (ui/workbench/response/body-core.ts, which serves only bodies the
// page is handed as text) gives for the same text, row for row. The two
// are held to one table of answers (testdata/body_index_cases.json, written
// from the page's model and checked here by body_index_test.cc) and read
// one table of character classes (char_classes.inc, written beside the
// page's copy by ui/scripts/char-classes.mjs). The rules, stated once here
// and there: the body is text, already decoded (decoding dropped the one
// byte order mark the bytes may open with; a U+FEFF still at the start is
// a character, and the parser refuses it, so such a body is text). It is
// JSON when the page's parser takes it, at any depth: strict JSON, keys in
// the order the page's engine lists them (array indices first, ascending;
// a repeated key keeps its first place and its last value), numbers as the
// engine writes them. The tree has one line per scalar, per empty container
// and per opening and closing line, containers deeper than 4 collapsed;
// the display text is the value indented by two spaces (a lone surrogate
// written as its escape), or the body itself when it is not JSON; the raw
// text is the body as received; each is wrapped at the view's width into
// rows. The search looks in the display text, ignoring case, for
// non-overlapping matches left to right.
//
// Lean: the body is shared, not copied, and the index keeps no text of its
// own. Per line of the tree it holds where the line's value starts in the
// body, one word (a scalar's length, a container's extent or size) and a
// byte of flags; keys, scalar texts and depths are read back from the body
// when a line is drawn or searched. Rows are counted per line in a byte and
// summed per block of lines, so a layout, an expand or a collapse walks
// bytes, and a slice walks one block. Nesting of any depth is walked
// without recursion.
//
// Not thread-safe: one caller at a time (HeldBodies serialises). A search
// may be told to stop by a newer one (`Cancel`).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "viewer/row_layout.h"

namespace tavelin::viewer {

// A search stops, answering nothing, once `*seq` no longer equals `mine`.
struct SearchCancel {
  const std::atomic<uint64_t>* seq = nullptr;
  uint64_t mine = 0;
  bool now() const { return seq && seq->load(std::memory_order_relaxed) != mine; }
};

// Advises huge pages for the whole 2 MiB blocks of [data, data + bytes).
// Advice only: where the kernel has no huge pages nothing changes.
void advise_huge(void* data, size_t bytes);

// Room for the index's arrays. Filling a fresh array costs a page fault per
// 4 KiB page, and on virtual machines a fault costs microseconds: arrays of
// several megabytes ask the kernel for transparent huge pages (one fault
// per 2 MiB), which it grants where they are enabled for advised memory.
template <typename T>
struct LargeAllocator {
  using value_type = T;
  static constexpr size_t kHugePage = size_t{2} << 20;
  static constexpr size_t kAdviseFrom = size_t{4} << 20;
  LargeAllocator() = default;
  template <typename U>
  LargeAllocator(const LargeAllocator<U>&) {}
  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kAdviseFrom) return static_cast<T*>(::operator new(bytes));
    void* p = std::aligned_alloc(kHugePage, (bytes + kHugePage - 1) / kHugePage * kHugePage);
    if (!p) throw std::bad_alloc();
    advise_huge(p, bytes);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) {
    if (n * sizeof(T) < kAdviseFrom) ::operator delete(p);
    else std::free(p);
  }
  // A vector grown without a value leaves its room unwritten, so room
  // that is never filled costs no pages.
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const LargeAllocator<U>&) const { return true; }
};
template <typename T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

class BodyIndex {
 public:
  enum class Kind { kDisplay, kRaw };

  using Cancel = SearchCancel;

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
  // JSON text; an unknown method or malformed arguments give an error, and
  // so does a search stopped by `cancel` (kSuperseded).
  Result<std::string> answer(std::string_view question, Cancel cancel = {});
  static constexpr std::string_view kSuperseded = "search superseded by a newer one";

  // The display text whole, for copying.
  std::string display_text() const;

  // The typed questions. Row numbers count visual rows of the last layout.
  void reset_view();
  size_t tree_layout(const RowMetrics& m);
  size_t toggle(int64_t line, std::optional<bool> expand);
  std::string tree_slice(size_t from, size_t to);
  size_t text_layout(Kind kind, const RowMetrics& m);
  std::string text_slice(Kind kind, size_t from, size_t to);
  // nullopt when cancelled; the previous query is then forgotten.
  std::optional<size_t> search(std::string_view query, Cancel cancel = {});
  int64_t match_row(size_t k);

  // Lines per block of the row sums.
  static constexpr size_t kBlock = 256;

 private:
  struct TextLayout;
  struct Match {
    uint32_t line, start, len;
  };
  // Rows per line at one width, summed per block of kBlock lines.
  struct Rows {
    LargeVector<uint8_t> per_line;  // 0: not yet known; 255: see `big`
    std::unordered_map<uint32_t, uint32_t> big;
    std::vector<uint64_t> before;      // per block: rows of the blocks before it; one more at the end
    std::vector<uint32_t> first;       // per block: first shown line in it, or UINT32_MAX
    uint32_t get(size_t line) const;
    void set(size_t line, size_t rows);
  };
  // A line's key and scalar text as the tree shows them (decoded).
  struct LineText {
    bool has_key = false;
    std::string_view key, text;
    std::string key_buf, text_buf;
  };

  // Sets `units_counted` once raw_units_ is known.
  void build(std::string_view json, bool& units_counted);
  uint8_t kind_of(size_t line) const { return flags_[line] & 3; }
  uint8_t type_of(size_t line) const { return (flags_[line] >> 2) & 7; }
  bool has_key(size_t line) const { return (flags_[line] >> 5) & 1; }
  bool escaped(size_t line) const { return (flags_[line] >> 6) & 1; }
  bool collapsed(size_t line) const { return (flags_[line] >> 7) & 1; }
  void set_collapsed(size_t line, bool c);
  size_t end_of(size_t line) const;  // last line of the line's value (its closing line for an open one)
  bool comma(size_t line) const;
  size_t depth_of(size_t line) const;
  size_t next_shown(size_t line, size_t& depth) const;
  size_t count_of(size_t open) const;
  // Where the key of `line` is in the body, quotes included.
  std::string_view raw_key(size_t line) const;
  std::string_view raw_value(size_t line) const;
  // The length of the line's key (0 without one) when it needs no decoding
  // and is plain; nullopt otherwise.
  std::optional<size_t> plain_key_chars(size_t line) const;
  void line_text(size_t line, LineText& out) const;
  size_t measure_tree_line(size_t line, size_t depth, const RowMetrics& m);
  size_t tree_line_rows(size_t line, size_t depth);
  void sum_tree_rows();
  void resum_tree_rows(size_t toggled);
  // Line `i` of the display text (JSON) into `buf`.
  std::string_view display_line(size_t i, size_t depth, std::string& buf) const;
  std::string_view raw_line(size_t i) const;
  std::optional<size_t> search_tokens(std::string_view query, const std::string& lowered_needle, Cancel cancel);
  size_t raw_lines();
  TextLayout& layout_of(Kind kind);
  bool display_is_json(Kind kind) const { return kind == Kind::kDisplay && json_; }

  std::shared_ptr<const std::string> body_;
  bool json_ = false;
  bool in_body_order_ = true;
  bool toggled_ = false;  // some container is not as it starts
  size_t raw_units_ = 0;

  // The fully expanded tree, one entry per line. off_: where the line's
  // value (or closing bracket) starts in the body. aux_: a scalar's key
  // and text length as the tree counts them, an opening line's distance to
  // its closing line, a closing line's number of children, an empty
  // container's key length. flags_: kind, type, has a key, needs decoding,
  // collapsed.
  LargeVector<uint32_t> off_, aux_;
  LargeVector<uint8_t> flags_;
  std::vector<uint32_t> block_depth_;  // depth of each block's first line

  std::optional<RowMetrics> tree_metrics_, prev_tree_metrics_;
  Rows tree_rows_, prev_tree_rows_;  // the rows at the width before (per line only)
  std::optional<RowCursor> tree_cursor_;

  // Raw lines: where each starts in the body, found when first needed.
  LargeVector<uint32_t> raw_starts_;
  std::unique_ptr<TextLayout> layouts_[2];

  std::string query_;
  std::vector<Match> matches_;
};

// How JavaScript writes the number `v` as text (String(v)).
std::string js_number_text(double v);
// The same into `out`, which has room for kNumberChars; answers the length.
inline constexpr size_t kNumberChars = 40;
size_t js_number_chars(double v, char* out);

}  // namespace tavelin::viewer
