// The character classes and the greedy row breaking of the viewer's rows.
// Marks are told apart by GLib's Unicode tables, the page by its engine's;
// both follow the Unicode character database.
#include "viewer/row_layout.h"

#include <glib.h>

#include <cmath>

namespace tavelin::viewer {
namespace {

enum Class : int {
  kNarrow = 1,
  kWide,
  kEmoji,
  kOther,
  kExtend,         // takes no room, stays with the character before it
  kSpacingExtend,  // takes room of its own, stays with the character before it
  kEmojiExtend,    // skin tones
  kRegional,
  kZero,  // takes no room, may break
  kTab,
};

struct Range {
  char32_t from, to;
};

constexpr Range kWideRanges[] = {
    {0x1100, 0x115f},   {0x2e80, 0x303e},   {0x3041, 0x33ff},   {0x3400, 0x4dbf},   {0x4e00, 0x9fff},
    {0xa000, 0xa4cf},   {0xa960, 0xa97f},   {0xac00, 0xd7a3},   {0xf900, 0xfaff},   {0xfe10, 0xfe19},
    {0xfe30, 0xfe6f},   {0xff00, 0xff60},   {0xffe0, 0xffe6},   {0x1b000, 0x1b2ff}, {0x20000, 0x3fffd},
};
constexpr Range kEmojiRanges[] = {{0x1f000, 0x1faff}, {0x2600, 0x27bf}, {0x2b00, 0x2bff}, {0x2300, 0x23ff}};

bool in(const Range* ranges, size_t n, char32_t cp) {
  for (size_t i = 0; i < n; ++i) {
    if (cp >= ranges[i].from && cp <= ranges[i].to) return true;
  }
  return false;
}

int classify(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7f) return kNarrow;
  if (cp == 0x09) return kTab;
  if (cp == 0x0d) return kNarrow;
  if (cp == 0x200d || (cp >= 0xfe00 && cp <= 0xfe0f) || (cp >= 0xe0020 && cp <= 0xe007f) ||
      (cp >= 0xe0100 && cp <= 0xe01ef) || cp == 0x200c)
    return kExtend;
  if (cp == 0x200b || cp == 0x200e || cp == 0x200f || (cp >= 0x2060 && cp <= 0x2064) || cp == 0xfeff ||
      (cp >= 0x202a && cp <= 0x202e))
    return kZero;
  if (cp >= 0x1f3fb && cp <= 0x1f3ff) return kEmojiExtend;
  if (cp >= 0x1f1e6 && cp <= 0x1f1ff) return kRegional;
  if (in(kWideRanges, std::size(kWideRanges), cp)) return kWide;
  if (in(kEmojiRanges, std::size(kEmojiRanges), cp)) return kEmoji;
  if (cp >= 0x300 && (cp < 0xd800 || cp > 0xffff)) {
    const GUnicodeType t = g_unichar_type(static_cast<gunichar>(cp));
    if (t == G_UNICODE_NON_SPACING_MARK || t == G_UNICODE_ENCLOSING_MARK) return kExtend;
    if (t == G_UNICODE_SPACING_MARK) return kSpacingExtend;
  }
  return kOther;
}

int class_of(char32_t cp) {
  static unsigned char bmp[0x10000];  // 0: not yet known; written by one value per slot
  if (cp < 0x10000) {
    unsigned char c = __atomic_load_n(&bmp[cp], __ATOMIC_RELAXED);
    if (c == 0) {
      c = static_cast<unsigned char>(classify(cp));
      __atomic_store_n(&bmp[cp], c, __ATOMIC_RELAXED);
    }
    return c;
  }
  return classify(cp);
}

}  // namespace

char32_t decode_at(std::string_view s, size_t i, size_t& len) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) -> char32_t { return static_cast<unsigned char>(s[i + k]) & 0x3fu; };
  if (c < 0x80) {
    len = 1;
    return c;
  }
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

void RowCursor::break_at(size_t at) {
  if (breaks && rows % every == 0) breaks->push_back(at);
  ++rows;
}

double RowCursor::tab_advance(double x) const {
  const double tw = (m_.tab_size > 1 ? m_.tab_size : 1) * m_.narrow;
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
