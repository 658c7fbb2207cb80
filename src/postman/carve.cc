// The shared readings of carve().
//
// Positions are byte offsets; the window is counted in characters, so
// every stacked brace keeps its character index. All readings stand at one
// frontier F: every byte before F has been read by each of them. A ring of
// slots, one per byte in [F - ring size, F), records for each brace what
// the readings found: not stacked by any, stacked and still open, or the
// position of its closing brace. The main loop never falls behind F by more
// than one window (at most four bytes a character), which the ring holds.
#include "postman/carve.h"

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <bit>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavelin::postman {
namespace {

enum class State : uint8_t { kOut, kIn, kEscape };

struct Open {
  size_t pos;
  uint64_t index;  // character index
};

// The open braces of one reading, by depth. Readings that met in one state
// share their future: every later brace opens and closes at the same depth
// for all of them, so their stacks are zipped from the top into one whose
// levels each hold a brace of every reading. A level is a range of
// `entries`; levels below `bottom` have left the window and are dropped.
class Stack {
 public:
  bool empty() const { return starts_.size() == bottom_; }

  void push(Open o) {
    starts_.push_back(entries_.size());
    entries_.push_back(o);
  }

  // Removes the top level and hands each of its braces to `close`.
  template <class Close>
  void pop(Close close) {
    if (empty()) return;
    const size_t start = starts_.back();
    for (size_t i = start; i < entries_.size(); ++i) close(entries_[i]);
    entries_.resize(start);
    starts_.pop_back();
  }

  // Drops bottom levels whose braces all opened `window` characters or
  // more before `now`: they can no longer close in their window.
  void forget_before(uint64_t now, size_t window) {
    while (bottom_ < starts_.size()) {
      const size_t end = bottom_ + 1 < starts_.size() ? starts_[bottom_ + 1] : entries_.size();
      bool all_old = true;
      for (size_t i = starts_[bottom_]; i < end && all_old; ++i) all_old = now - entries_[i].index >= window;
      if (!all_old) break;
      ++bottom_;
    }
    if (bottom_ > 4096 && bottom_ * 2 > starts_.size()) compact();
  }

  // This stack and `other` zipped from the top.
  void zip(Stack& other) {
    Stack out;
    const size_t mine = starts_.size() - bottom_;
    const size_t theirs = other.starts_.size() - other.bottom_;
    const size_t depth = std::max(mine, theirs);
    out.starts_.reserve(depth);
    out.entries_.reserve(entries_.size() + other.entries_.size());
    for (size_t j = 0; j < depth; ++j) {
      out.starts_.push_back(out.entries_.size());
      if (j + mine >= depth) append_level(out, bottom_ + j + mine - depth);
      if (j + theirs >= depth) other.append_level(out, other.bottom_ + j + theirs - depth);
    }
    *this = std::move(out);
  }

 private:
  void append_level(Stack& out, size_t level) const {
    const size_t end = level + 1 < starts_.size() ? starts_[level + 1] : entries_.size();
    out.entries_.insert(out.entries_.end(), entries_.begin() + static_cast<std::ptrdiff_t>(starts_[level]),
                        entries_.begin() + static_cast<std::ptrdiff_t>(end));
  }

  void compact() {
    const size_t first = starts_[bottom_];
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(first));
    starts_.erase(starts_.begin(), starts_.begin() + static_cast<std::ptrdiff_t>(bottom_));
    for (size_t& st : starts_) st -= first;
    bottom_ = 0;
  }

  std::vector<Open> entries_;
  std::vector<size_t> starts_;
  size_t bottom_ = 0;
};

// One reading of the text: its state and its open braces.
struct Reading {
  State state = State::kOut;
  Stack stack;
};

constexpr int64_t kUnseen = -2;
constexpr int64_t kOpen = -1;

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

#if defined(__SSE2__)
// The set bits of a 16-bit and a 64-bit mask (the processor's own count is
// not in the instruction set every build targets).
unsigned ones(unsigned v) {
  v = v - ((v >> 1) & 0x5555);
  v = (v & 0x3333) + ((v >> 2) & 0x3333);
  v = (v + (v >> 4)) & 0x0F0F;
  return (v + (v >> 8)) & 0x1F;
}
unsigned ones64(uint64_t v) {
  v = v - ((v >> 1) & 0x5555555555555555u);
  v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
  v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<unsigned>((v * 0x0101010101010101u) >> 56);
}
#endif

// The characters (lead bytes) of text[from, to).
uint64_t characters_in(const char* text, size_t from, size_t to) {
  uint64_t count = 0;
  size_t i = from;
#if defined(__SSE2__)
  const __m128i top = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i follow = _mm_set1_epi8(static_cast<char>(0x80));
  for (; i + 16 <= to; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    const auto cont = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, top), follow)));
    count += cont ? 16 - ones(cont) : 16;
  }
#endif
  for (; i < to; ++i) count += !continuation(text[i]);
  return count;
}

#if defined(__SSE2__)
// Of the 64 bytes at `at`: which are quotes, backslashes or braces (the
// only bytes a reading acts on), and which are continuation bytes, a bit
// each.
struct Block {
  uint64_t special = 0, cont = 0;
};
Block block_at(const char* at) {
  Block b;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
    const __m128i special = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('{')), _mm_cmpeq_epi8(v, _mm_set1_epi8('}'))));
    const __m128i cont = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xC0))),
                                        _mm_set1_epi8(static_cast<char>(0x80)));
    b.special |= uint64_t(static_cast<unsigned>(_mm_movemask_epi8(special))) << (16 * k);
    b.cont |= uint64_t(static_cast<unsigned>(_mm_movemask_epi8(cont))) << (16 * k);
  }
  return b;
}
#endif

class Carver {
 public:
  Carver(std::string_view text, size_t window) : text_(text), window_(window) {
    size_t size = 1;
    while (size < 4 * window + 8) size <<= 1;
    // The ring is megabytes for the usual window: a thread that carves
    // again reuses the memory it touched the last time, as it stands. A
    // slot is read only for an opening brace the frontier has passed, and
    // the frontier writes the slot of every opening brace it passes.
    ring_.swap(spare_ring());
    ring_.resize(size);
    mask_ = size - 1;
  }
  ~Carver() { ring_.swap(spare_ring()); }
  Carver(const Carver&) = delete;
  Carver& operator=(const Carver&) = delete;

  void run(const std::function<void(std::string_view)>& on_candidate, size_t stop) {
    size_t p = 0;
    uint64_t pc = 0;  // character index of p
    const size_t n = text_.size();
    stop = std::min(stop, n);
    while (p < stop) {
      const void* hit = std::memchr(text_.data() + p, '{', stop - p);
      const size_t brace = hit ? static_cast<size_t>(static_cast<const char*>(hit) - text_.data()) : stop;
      pc += characters(p, brace);
      p = brace;
      if (p >= stop) break;
      const int64_t close = resolve(p, pc);
      if (close < 0) {
        ++p;
        ++pc;
        continue;
      }
      const size_t end = static_cast<size_t>(close) + 1;
      on_candidate(text_.substr(p, end - p));
      pc += characters(p, end);
      p = end;
    }
  }

 private:
  uint64_t characters(size_t from, size_t to) const { return characters_in(text_.data(), from, to); }

  static std::vector<int64_t>& spare_ring() {
    thread_local std::vector<int64_t> spare;
    return spare;
  }

  int64_t& slot(size_t pos) { return ring_[pos & mask_]; }

  // The closing brace of the brace at p (character index pc), or -1.
  int64_t resolve(size_t p, uint64_t pc) {
    if (frontier_ < p) {
      // Nothing read so far reaches p: start over there.
      readings_.clear();
      frontier_ = p;
      frontier_index_ = pc;
    }
    if (frontier_ > p) {
      if (slot(p) == kUnseen) {
        // Every reading was inside a string at p: read from p on its own
        // up to the frontier.
        Reading fresh;
        uint64_t index = pc;
        for (size_t x = p; x < frontier_; ++x) {
          step(fresh, x, index);
          index += !continuation(text_[x]);
        }
        readings_.push_back(std::move(fresh));
        join();
      }
    } else {
      bool covered = false;
      for (const Reading& r : readings_) covered = covered || r.state == State::kOut;
      if (!covered) readings_.emplace_back();
    }
    while (slot(p) == kOpen || frontier_ == p) {
      if (frontier_ >= text_.size() || frontier_index_ >= pc + window_) break;
      if (readings_.size() == 1) {
        advance_alone(p, pc + window_);
        break;
      }
      advance();
    }
    const int64_t result = slot(p);
    return result >= 0 ? result : -1;
  }

  // Reads the byte at the frontier with every reading.
  void advance() {
    const size_t x = frontier_;
    // Slots are read for opening braces only.
    if (text_[x] == '{') slot(x) = kUnseen;
    for (Reading& r : readings_) step(r, x, frontier_index_);
    frontier_index_ += !continuation(text_[x]);
    ++frontier_;
    const char c = text_[x];
    if (readings_.size() > 1 && (c == '"' || c == '\\' || x == 0 || text_[x - 1] == '\\')) join();
    if ((x & 0xFFF) == 0) forget_old();
  }

  // The loop above with one reading, which is most of the text: the same
  // steps as advance() and step(), with the frontier and the state in
  // locals. slot(p) changes only where p itself is read or a brace closes,
  // so only there is it looked at again.
  void advance_alone(size_t p, uint64_t end_index) {
    Reading& r = readings_[0];
    const char* const text = text_.data();
    const size_t n = text_.size();
    size_t x = frontier_;
    uint64_t index = frontier_index_;
    State state = r.state;
    while (x < n && index < end_index) {
#if defined(__SSE2__)
      // A block of 64 bytes in which the window cannot end is read from
      // its masks: only the quotes, backslashes and braces are looked at,
      // with the character index of each counted from the continuation
      // bytes before it, and the bytes between them passed over.
      if (x + 64 <= n && index + 64 < end_index) {
        const Block b = block_at(text + x);
        uint64_t ahead = b.special;
        const auto index_at = [&](unsigned o) {
          return index + o - (b.cont ? ones64(b.cont & ((uint64_t(1) << o) - 1)) : 0);
        };
        bool stop = false;
        unsigned o = 0;
        // A byte after a backslash in a string: a brace there is still seen
        // inside a string; whatever it is, the string goes on.
        const auto escaped = [&](unsigned at) {
          ahead &= ~(uint64_t(1) << at);
          state = State::kIn;
          if (text[x + at] == '{') {
            slot(x + at) = kUnseen;
            stop = x + at == p && slot(p) != kOpen;
          }
        };
        if (state == State::kEscape) {
          escaped(0);
          o = 0;
        }
        while (ahead && !stop) {
          o = static_cast<unsigned>(std::countr_zero(ahead));
          ahead &= ahead - 1;
          const char c = text[x + o];
          if (state == State::kOut) {
            if (c == '"') {
              state = State::kIn;
            } else if (c == '{') {
              r.stack.push(Open{x + o, index_at(o)});
              slot(x + o) = kOpen;
            } else if (c == '}') {
              const uint64_t at = index_at(o);
              r.stack.pop([&](const Open& open) {
                if (at - open.index < window_) slot(open.pos) = static_cast<int64_t>(x + o);
              });
              stop = slot(p) != kOpen;
            }
          } else if (c == '\\') {
            state = State::kEscape;
            if (o + 1 < 64) {
              ++o;
              escaped(o);
            }
          } else if (c == '"') {
            state = State::kOut;
          } else if (c == '{') {
            slot(x + o) = kUnseen;
            stop = x + o == p && slot(p) != kOpen;
          }
        }
        if (stop) {
          // As the byte-by-byte loop: the frontier stands after the byte
          // that settled p's brace (a quote, brace or escaped byte: one
          // character).
          index = index_at(o) + 1;
          x += o + 1;
          break;
        }
        const bool passes = ((x + 0xFFF) >> 12) != ((x + 64 + 0xFFF) >> 12);
        index += 64 - (b.cont ? ones64(b.cont) : 0);
        x += 64;
        if (passes) {
          // The old braces are dropped as the byte-by-byte loop drops them,
          // once the frontier passes a multiple of 4096.
          r.state = state;
          frontier_ = x;
          frontier_index_ = index;
          forget_old();
        }
        continue;
      }
#endif
      const char c = text[x];
      bool look = false;
      if (state == State::kOut) {
        if (c == '"') {
          state = State::kIn;
        } else if (c == '{') {
          r.stack.push(Open{x, index});
          slot(x) = kOpen;
        } else if (c == '}') {
          r.stack.pop([&](const Open& open) {
            if (index - open.index < window_) slot(open.pos) = static_cast<int64_t>(x);
          });
          look = true;
        }
      } else {
        if (c == '{') {
          slot(x) = kUnseen;
          look = x == p;
        }
        if (state == State::kEscape) {
          state = State::kIn;
        } else if (c == '\\') {
          state = State::kEscape;
        } else if (c == '"') {
          state = State::kOut;
        }
      }
      index += !continuation(c);
      if ((x++ & 0xFFF) == 0) {
        r.state = state;
        frontier_ = x;
        frontier_index_ = index;
        forget_old();
      }
      if (look && slot(p) != kOpen) break;
    }
    r.state = state;
    frontier_ = x;
    frontier_index_ = index;
  }

  void step(Reading& r, size_t x, uint64_t index) {
    const char c = text_[x];
    switch (r.state) {
      case State::kEscape:
        r.state = State::kIn;
        return;
      case State::kIn:
        if (c == '\\') {
          r.state = State::kEscape;
        } else if (c == '"') {
          r.state = State::kOut;
        }
        return;
      case State::kOut:
        if (c == '"') {
          r.state = State::kIn;
        } else if (c == '{') {
          r.stack.push(Open{x, index});
          if (slot(x) == kUnseen) slot(x) = kOpen;
        } else if (c == '}') {
          r.stack.pop([&](const Open& open) {
            // Closing after the window is no close.
            if (index - open.index < window_) slot(open.pos) = static_cast<int64_t>(x);
          });
        }
        return;
    }
  }

  // Readings in one state read alike from here on: keep one of them.
  void join() {
    for (size_t i = 0; i < readings_.size(); ++i) {
      for (size_t j = readings_.size(); j-- > i + 1;) {
        if (readings_[j].state != readings_[i].state) continue;
        readings_[i].stack.zip(readings_[j].stack);
        readings_.erase(readings_.begin() + static_cast<std::ptrdiff_t>(j));
      }
    }
  }

  // Drops braces that can no longer close within their window, so that
  // memory follows the window and not the text.
  void forget_old() {
    for (Reading& r : readings_) r.stack.forget_before(frontier_index_, window_);
  }

  std::string_view text_;
  size_t window_;
  std::vector<int64_t> ring_;
  size_t mask_ = 0;
  std::vector<Reading> readings_;
  size_t frontier_ = 0;
  uint64_t frontier_index_ = 0;
};

}  // namespace

void carve(std::string_view text, const std::function<void(std::string_view)>& on_candidate, size_t window) {
  if (window == 0) return;
  Carver(text, window).run(on_candidate, text.size());
}

void carve_until(std::string_view text, size_t stop, const std::function<void(std::string_view)>& on_candidate,
                 size_t window) {
  if (window == 0) return;
  Carver(text, window).run(on_candidate, stop);
}

}  // namespace tavelin::postman
