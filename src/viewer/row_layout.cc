// The greedy row breaking of the viewer's rows over UTF-8. Every
// character's class comes from the viewer's one table of classes
// (char_classes.inc), which the page's layout reads too.
#include "viewer/row_layout.h"

#include <algorithm>
#include <cmath>

namespace tavelin::viewer {
namespace {

struct CharRun {
  char32_t first;
  unsigned char cls;
};

#include "viewer/char_classes.inc"

// The classes of the Basic Multilingual Plane, spread out once.
struct BmpClasses {
  unsigned char of[0x10000];
  BmpClasses() {
    const size_t n = std::size(kCharRuns);
    // Fills each run up to the next run's start, clamped to 0x10000, and stops at the first run
    // that starts past the plane; with runs {0x0, A} and {0x300, B}, the code points 0x0 to 0x2FF
    // get A.
    for (size_t r = 0; r < n && kCharRuns[r].first < 0x10000; ++r) {
      const char32_t end = r + 1 < n ? std::min<char32_t>(kCharRuns[r + 1].first, 0x10000) : 0x10000;
      std::fill(of + kCharRuns[r].first, of + end, kCharRuns[r].cls);
    }
  }
};

// Code points in the plane are looked up directly. Beyond it, upper_bound finds the first run that
// starts after `cp`, and the run before that one holds `cp`; this needs the runs sorted by
// `first`, with a run starting at or below any code point asked.
int class_of(char32_t cp) {
  static const BmpClasses bmp;
  if (cp < 0x10000) return bmp.of[cp];
  const auto* run = std::upper_bound(std::begin(kCharRuns), std::end(kCharRuns), cp,
                                     [](char32_t c, const CharRun& r) { return c < r.first; });
  return (run - 1)->cls;
}

}  // namespace

char32_t decode_at(std::string_view s, size_t i, size_t& len) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) -> char32_t { return static_cast<unsigned char>(s[i + k]) & 0x3fu; };
  if (c < 0x80) {
    len = 1;
    return c;
  }
  // A lead byte takes its full length only if enough bytes remain; a truncated sequence or a lone
  // continuation byte reads as U+FFFD with length 1, so the caller moves on one byte.
  if (c >= 0xf0 && i + 3 < s.size()) {
    len = 4;
    return ((c & 0x07u) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
  }
  if (c >= 0xe0 && c < 0xf0 && i + 2 < s.size()) {
    len = 3;
    return ((c & 0x0fu) << 12) | (cont(1) << 6) | cont(2);
  }
  if (c >= 0xc0 && c < 0xe0 && i + 1 < s.size()) {
    len = 2;
    return ((c & 0x1fu) << 6) | cont(1);
  }
  len = 1;
  return 0xfffd;
}

size_t plain_columns(const RowMetrics& m) {
  // The 1e-6 keeps an exact fit such as 160 / 8 = 20 columns from rounding down to 19; a zero
  // width still gives one column.
  const double cols = std::floor(m.width / m.narrow + 1e-6);
  return cols < 1 ? 1 : static_cast<size_t>(cols);
}

bool is_plain(std::string_view text) {
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

void RowCursor::reset(double x) {
  x_ = x;
  rows = 1;
  if (breaks) breaks->clear();
  cluster_start_ = 0;
  cluster_x_ = x;
  prev_class_ = 0;
  last_cp_ = 0;
  regional_run_ = 0;
}

// With `every` = 3, the start offset is pushed when `rows` is 3, 6 and so on, that is, for rows 3,
// 6 and so on counted from 0.
void RowCursor::break_at(size_t at) {
  if (breaks && rows % every == 0) breaks->push_back(at);
  ++rows;
}

double RowCursor::tab_advance(double x) const {
  const double tw = (m_.tab_size > 1 ? m_.tab_size : 1) * m_.narrow;
  // With narrow 8 and tab size 8 the stop is every 64: from x = 60 the advance is 4, but from x =
  // 61 the stop 3 away is skipped and the advance is 67.
  double next = (std::floor(x / tw + 1e-9) + 1) * tw;
  // A tab stop closer than half a space is skipped, as browsers do.
  if (next - x < m_.narrow / 2) next += tw;
  return next - x;
}

size_t RowCursor::add_text(std::string_view text, size_t from, size_t to, size_t stop_row) {
  size_t i = from;
  while (i < to) {
    size_t len = 1;
    const char32_t cp = decode_at(text, i, len);
    if (cp == 0x0a) {
      if (rows >= stop_row) break;
      break_at(i + 1);
      x_ = 0;
      cluster_x_ = 0;
      prev_class_ = 0;
      last_cp_ = 0;
      regional_run_ = 0;
      ++i;
      continue;
    }
    const int c = cp >= 0x20 && cp < 0x7f ? kNarrow : class_of(cp);
    // Nothing joins at the start of the text or of a line, where `prev_class_` is 0. An odd run of
    // regional indicators means one indicator is waiting for its pair.
    const bool joins = prev_class_ != 0 && (last_cp_ == 0x200d || c == kExtend || c == kSpacingExtend ||
                                            c == kEmojiExtend ||
                                            (c == kRegional && prev_class_ == kRegional && regional_run_ % 2 == 1));
    double w;
    switch (c) {
      case kNarrow: w = m_.narrow; break;
      case kWide: w = m_.wide; break;
      case kOther: case kSpacingExtend: w = m_.other; break;
      case kExtend: case kZero: w = 0; break;
      case kTab: w = -1; break;
      default: w = m_.emoji; break;
    }
    if (!joins) {
      double adv = w < 0 ? tab_advance(x_) : w;
      // A row breaks only if it already holds something, so a character wider than the row still
      // takes a row alone.
      if (x_ > 0 && x_ + adv > limit_) {
        if (rows >= stop_row) break;
        break_at(i);
        x_ = 0;
        if (w < 0) adv = tab_advance(0);
      }
      cluster_start_ = i;
      cluster_x_ = x_;
      x_ += adv;
    } else {
      // Taking off `cluster_x_` keeps the cluster's own width on the new row. When `stop_row` is
      // reached, the cluster's start offset is returned, so laying out from there gives the same
      // rows.
      if (w > 0 && cluster_x_ > 0 && x_ + w > limit_) {
        // The cluster no longer fits: it moves to a new row whole.
        if (rows >= stop_row) {
          i = cluster_start_;
          break;
        }
        break_at(cluster_start_);
        x_ -= cluster_x_;
        cluster_x_ = 0;
      }
      x_ += w;
    }
    regional_run_ = c == kRegional ? (prev_class_ == kRegional ? regional_run_ + 1 : 1) : 0;
    prev_class_ = c;
    last_cp_ = cp;
    i += len;
  }
  return i;
}

// Rows are counted here, but no offsets are pushed to `breaks`. The state set at the end lets a
// following mark join only the last of these characters.
void RowCursor::add_narrow(size_t n) {
  for (size_t k = 0; k < n; ++k) {
    if (x_ > 0 && x_ + m_.narrow > limit_) {
      ++rows;
      x_ = 0;
    }
    x_ += m_.narrow;
  }
  cluster_x_ = x_;
  prev_class_ = kNarrow;
  last_cp_ = 0x20;
}

}  // namespace tavelin::viewer
