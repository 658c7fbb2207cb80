// The tree is built in one pass over simdjson's document with a stack of
// frames instead of recursion, so nesting of any depth is walked. Objects
// list their keys as the page's engine does: keys that are array indices
// first, in ascending order, then the others in the order they first
// appear; a repeated key keeps its first place and its last value.
#include "http/body_index.h"

#include <glib.h>
#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/json_writer.h"

namespace tavelin::http {
namespace {

// Each tree line is a scalar, an empty container, an opening bracket or a closing bracket.
// tree_slice sends these numbers to the page as "kind", so their values have to stay fixed.
enum LineKind : uint8_t { kScalar = 0, kEmpty = 1, kOpen = 2, kClose = 3 };
enum ValueType : uint8_t { kNull, kBoolean, kNumber, kString, kArray, kObject };
// Indexed by ValueType, so the order here must match that enum.
constexpr const char* kTypeNames[] = {"null", "boolean", "number", "string", "array", "object"};

// Containers deeper than this start collapsed.
constexpr uint32_t kExpandedDepth = 4;
// Narrowest width a deeply indented line is given, in characters.
constexpr int64_t kMinColumns = 8;
// Lines that are not plain keep the start of every kCheckpoint-th row.
constexpr size_t kCheckpoint = 32;
// Sentinel kept in key_len_ for a line without a key: the root, array elements and closing lines.
// A real key can have length 0, so 0 cannot serve.
constexpr uint32_t kNoKey = UINT32_MAX;
// Deep enough for any body the page's own parser accepts (and within the
// 16 bits a depth is kept in).
constexpr size_t kMaxDepth = 65535;

// Text of a collapsed container's summary, for example (true, 1) gives "1 item" and (false, 3)
// gives "3 keys". measure_line only needs its length.
std::string item_label(bool array, size_t n) {
  return std::to_string(n) + (array ? " item" : " key") + (n == 1 ? "" : "s");
}

// Index of the last element of sorted a[0..n) that is <= x (a[0] <= x).
template <typename T>
size_t floor_index(const std::vector<T>& a, size_t n, double x) {
  size_t lo = 0, hi = n - 1;
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (a[mid] <= x) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

// Visual rows of plain text (no line break) that starts `lead` columns in.
size_t plain_rows(size_t len, size_t cols) { return len <= cols ? 1 : (len + cols - 1) / cols; }

// Whether a text line is laid out by column arithmetic: printable ASCII, a
// carriage return allowed only as its last character (it draws as a space).
bool plain_text_line(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c <= 0x7e) continue;
    if (c == '\r' && i + 1 == s.size()) continue;
    return false;
  }
  // An empty line counts as plain.
  return true;
}

// Accepts canonical decimal indices only: "0" passes, "01" and "-1" do not. The 10-digit cap keeps
// v far from overflowing 64 bits. The bound rejects 4294967295 itself, so indices run from 0 to
// 4294967294.
bool array_index_key(std::string_view k) {
  if (k.empty() || k.size() > 10) return false;
  if (k.size() > 1 && k[0] == '0') return false;
  uint64_t v = 0;
  for (char c : k) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v < 4294967295ULL;
}

// Assumes array_index_key already accepted k, so there is no digit or overflow check here.
uint64_t index_value(std::string_view k) {
  uint64_t v = 0;
  for (char c : k) v = v * 10 + static_cast<uint64_t>(c - '0');
  return v;
}

// The body with ".0" after every integer too long for 64 bits, outside
// strings: simdjson refuses such integers, the page's parser reads them as
// the nearest double, which simdjson then does too.
std::string widen_long_integers(std::string_view json) {
  std::string out;
  out.reserve(json.size() + 64);
  bool in_string = false;
  for (size_t i = 0; i < json.size();) {
    const char c = json[i];
    if (in_string) {
      out += c;
      // An escaped character is copied together with its backslash, so an escaped quote does not
      // end the string and digits inside strings are never widened.
      if (c == '\\' && i + 1 < json.size()) out += json[++i];
      else if (c == '"') in_string = false;
      ++i;
      continue;
    }
    // A minus sign is copied as an ordinary character, so only the digits that follow it are
    // examined.
    if (c == '"') in_string = true;
    if (c >= '0' && c <= '9') {
      size_t j = i;
      while (j < json.size() && json[j] >= '0' && json[j] <= '9') ++j;
      out.append(json.substr(i, j - i));
      const bool fraction = j < json.size() && (json[j] == '.' || json[j] == 'e' || json[j] == 'E');
      if (!fraction && j - i >= 20) out += ".0";
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace

std::string js_number_text(double v) {
  if (v == 0) return "0";
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The exponent text carries its sign, for example "+02" or "-03", which stoi reads directly.
  const int exp = std::stoi(std::string(sci.substr(e + 1)));
  const int k = static_cast<int>(digits.size());
  const int n = exp + 1;
  std::string out = v < 0 ? "-" : "";
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<size_t>(n));
    out += '.';
    out += digits.substr(static_cast<size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += n - 1 >= 0 ? '+' : '-';
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

// Row layout of one text view. lens and unplain hold each line's byte length and whether it needs
// RowCursor. prefix[i] is the first visual row of line i, and prefix[n] is the total. m is empty
// when nothing wraps. checkpoints holds, for wrapped non-plain lines, byte offsets that text_slice
// and match_row read, with entry c-1 being where row c*kCheckpoint starts.
struct BodyIndex::TextLayout {
  std::vector<uint32_t> lens;
  std::vector<uint8_t> unplain;
  std::vector<uint32_t> prefix;
  size_t cols = 0;
  std::optional<RowMetrics> m;
  std::unordered_map<size_t, std::vector<uint32_t>> checkpoints;
  size_t total() const { return prefix.empty() ? 0 : prefix.back(); }
};

BodyIndex::BodyIndex(std::shared_ptr<const std::string> body) : body_(std::move(body)) {
  const std::string& text = *body_;
  // An empty body also counts as blank, because all_of over nothing is true.
  const bool blank = std::all_of(text.begin(), text.end(), [](char c) { return g_ascii_isspace(c); });
  // The page's parser refuses a byte order mark; simdjson would skip it.
  const bool bom = text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0;
  // json_ is set only by a successful build_tree. Without it, both text views fall back to the raw
  // lines.
  if (!blank && !bom) build_tree(text);
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // Counts UTF-16 code units. Every byte that is not a continuation byte starts a code point
    // (one unit), and a lead byte of 0xF0 or above starts a four-byte sequence that needs a
    // surrogate pair (one more unit). An emoji's four bytes therefore count 2.
    raw_units_ += (c & 0xc0) != 0x80 ? 1 : 0;
    raw_units_ += c >= 0xf0 ? 1 : 0;
  }
  // Byte offset of each raw line's start. A trailing newline adds a final empty line.
  raw_starts_.push_back(0);
  for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1)) {
    raw_starts_.push_back(static_cast<uint32_t>(i + 1));
  }
  raw_starts_.shrink_to_fit();
}

BodyIndex::~BodyIndex() = default;

size_t BodyIndex::index_bytes() const {
  // Sums capacities rather than sizes, so reserved but unused space counts too. The multipliers
  // are the element sizes of the 32-bit and 16-bit vectors.
  size_t n = arena_.capacity() + raw_starts_.capacity() * 4 + visible_.capacity() * 4 + row_start_.capacity() * 4 +
             scalar_rows_.capacity() * 2 + depth_.capacity() * 2 + matches_.capacity() * sizeof(Match);
  n += (kind_.capacity() + type_.capacity() + last_.capacity() + collapsed_.capacity() + plain_.capacity());
  n += 4 * (key_off_.capacity() + key_len_.capacity() + text_off_.capacity() + text_len_.capacity());
  for (const auto& l : layouts_) {
    if (l) n += l->lens.capacity() * 4 + l->unplain.capacity() + l->prefix.capacity() * 4;
  }
  return n;
}

void BodyIndex::build_tree(std::string_view json) {
  simdjson::dom::parser parser;
  // If allocation fails, json_ stays false and the body is shown only as raw text.
  if (parser.allocate(json.size(), kMaxDepth) != simdjson::SUCCESS) return;
  simdjson::dom::element root;
  simdjson::error_code error = parser.parse(json.data(), json.size()).get(root);
  std::string widened;
  // Only number errors get a second try, made on a copy in which integers of 20 or more digits are
  // made fractional.
  if (error == simdjson::NUMBER_ERROR || error == simdjson::NUMBER_OUT_OF_RANGE) {
    widened = widen_long_integers(json);
    if (parser.allocate(widened.size(), kMaxDepth) != simdjson::SUCCESS) return;
    error = parser.parse(widened.data(), widened.size()).get(root);
  }
  if (error != simdjson::SUCCESS) return;
  json_ = true;

  // Keys and scalar texts are copied into arena_ and addressed by offset. Views into the parser
  // would die with it when this function returns, and views into arena_ would break as it grows.
  auto add_text = [&](std::string_view s, uint32_t& off, uint32_t& len) {
    off = static_cast<uint32_t>(arena_.size());
    len = static_cast<uint32_t>(s.size());
    arena_.append(s);
  };
  // Pushes one entry onto every per-line vector, so they all stay the same length and share an
  // index. text_off_ and text_len_ start as zero and are filled later: for scalars with their
  // text, for openers with the member count and the index of the matching closing line.
  auto emit = [&](LineKind kind, ValueType type, uint32_t depth, std::string_view key, bool has_key, bool last) {
    kind_.push_back(kind);
    type_.push_back(type);
    last_.push_back(last ? 1 : 0);
    collapsed_.push_back(0);
    depth_.push_back(static_cast<uint16_t>(depth));
    uint32_t ko = 0, kl = kNoKey;
    if (has_key) add_text(key, ko, kl);
    key_off_.push_back(ko);
    key_len_.push_back(kl);
    text_off_.push_back(0);
    text_len_.push_back(0);
    return kind_.size() - 1;
  };

  using Member = std::pair<std::string_view, simdjson::dom::element>;
  // The open objects' members live here because object members may have to be reordered, so they
  // cannot be walked straight from simdjson. Each object frame owns the range [begin, stop) and
  // drops it when it closes.
  std::vector<Member> members;  // the open objects' members, innermost last
  // Reused for every object to save allocations. It is cleared on each object, which is fine
  // because its contents are copied into members first.
  std::vector<Member> scratch;
  // One per open container. Arrays step the simdjson iterators, objects step at through members.
  // index counts the children visited out of size.
  struct Frame {
    bool object;
    simdjson::dom::array::iterator next, end;
    size_t begin = 0, stop = 0, at = 0;
    size_t size = 0, index = 0;
    uint32_t depth = 0;
    size_t open = 0;
  };
  std::vector<Frame> frames;

  // Emits the line for one value. A container gets only its opening line (or an empty line) and a
  // pushed frame, and the loop below visits its children, which keeps the walk free of recursion.
  // Containers deeper than kExpandedDepth, that is depth 5 and below, start collapsed.
  auto visit = [&](simdjson::dom::element v, uint32_t depth, std::string_view key, bool has_key, bool last) {
    using T = simdjson::dom::element_type;
    switch (v.type()) {
      case T::ARRAY: {
        simdjson::dom::array a = v.get_array().value_unsafe();
        const size_t size = a.size();
        if (size == 0) {
          emit(kEmpty, kArray, depth, key, has_key, last);
          return;
        }
        const size_t open = emit(kOpen, kArray, depth, key, has_key, last);
        text_len_[open] = static_cast<uint32_t>(size);
        if (depth > kExpandedDepth) collapsed_[open] = 1;
        Frame f{true, a.begin(), a.end()};
        f.object = false;
        f.size = size;
        f.depth = depth;
        f.open = open;
        frames.push_back(f);
        return;
      }
      case T::OBJECT: {
        simdjson::dom::object o = v.get_object().value_unsafe();
        scratch.clear();
        bool reorder = false;
        for (auto [k, value] : o) {
          // A single array-index key is enough to force reordering.
          reorder = reorder || array_index_key(k);
          scratch.emplace_back(k, value);
        }
        // Duplicates also force reordering. Small objects are checked pairwise, larger ones with a
        // hash set.
        if (!reorder && scratch.size() > 1) {
          if (scratch.size() <= 16) {
            for (size_t i = 0; i < scratch.size() && !reorder; ++i) {
              for (size_t j = i + 1; j < scratch.size(); ++j) {
                if (scratch[i].first == scratch[j].first) {
                  reorder = true;
                  break;
                }
              }
            }
          } else {
            std::unordered_map<std::string_view, size_t> seen;
            for (const Member& m : scratch) reorder = reorder || !seen.emplace(m.first, 0).second;
          }
        }
        const size_t begin = members.size();
        if (!reorder) {
          members.insert(members.end(), scratch.begin(), scratch.end());
        } else {
          // Merges duplicates, keeping first place and last value: {"b":1,"a":2,"b":3} becomes
          // b:3, a:2.
          std::unordered_map<std::string_view, size_t> place;
          std::vector<Member> unique;
          for (const Member& m : scratch) {
            auto [it, fresh] = place.emplace(m.first, unique.size());
            if (fresh) unique.push_back(m);
            else unique[it->second].second = m.second;
          }
          // The stable partition keeps other keys in first-appearance order. The sort is not
          // stable, but keys are unique by now, so there are no ties. For example,
          // {"x":0,"10":1,"2":2} becomes "2", "10", "x".
          std::stable_partition(unique.begin(), unique.end(), [](const Member& m) { return array_index_key(m.first); });
          auto indices_end = std::find_if(unique.begin(), unique.end(),
                                          [](const Member& m) { return !array_index_key(m.first); });
          std::sort(unique.begin(), indices_end,
                    [](const Member& a, const Member& b) { return index_value(a.first) < index_value(b.first); });
          members.insert(members.end(), unique.begin(), unique.end());
        }
        const size_t size = members.size() - begin;
        if (size == 0) {
          emit(kEmpty, kObject, depth, key, has_key, last);
          return;
        }
        const size_t open = emit(kOpen, kObject, depth, key, has_key, last);
        text_len_[open] = static_cast<uint32_t>(size);
        if (depth > kExpandedDepth) collapsed_[open] = 1;
        Frame f{};
        f.object = true;
        f.begin = begin;
        f.at = begin;
        f.stop = members.size();
        f.size = size;
        f.depth = depth;
        f.open = open;
        frames.push_back(f);
        return;
      }
      // The string is stored unescaped; display_line escapes it again.
      case T::STRING: {
        const size_t line = emit(kScalar, kString, depth, key, has_key, last);
        add_text(v.get_string().value_unsafe(), text_off_[line], text_len_[line]);
        return;
      }
      case T::INT64:
      case T::UINT64:
      // Every number goes through double and JavaScript formatting, so 1.0 shows as "1" and
      // 18446744073709551615 as "18446744073709552000".
      case T::DOUBLE: {
        const size_t line = emit(kScalar, kNumber, depth, key, has_key, last);
        double d = 0;
        if (v.type() == T::INT64) d = static_cast<double>(v.get_int64().value_unsafe());
        else if (v.type() == T::UINT64) d = static_cast<double>(v.get_uint64().value_unsafe());
        else d = v.get_double().value_unsafe();
        add_text(js_number_text(d), text_off_[line], text_len_[line]);
        return;
      }
      case T::BOOL: {
        const size_t line = emit(kScalar, kBoolean, depth, key, has_key, last);
        add_text(v.get_bool().value_unsafe() ? "true" : "false", text_off_[line], text_len_[line]);
        return;
      }
      case T::NULL_VALUE: {
        const size_t line = emit(kScalar, kNull, depth, key, has_key, last);
        add_text("null", text_off_[line], text_len_[line]);
        return;
      }
    }
  };

  // The root has depth 0, no key, and is last, so it gets no comma.
  visit(root, 0, {}, false, true);
  while (!frames.empty()) {
    Frame& f = frames.back();
    // All children are done. The closing line copies the opener's type and last flag. Its index is
    // stored in the opener's text_off_, so collect_visible can jump over a collapsed subtree.
    // Inner objects have already trimmed members, so resizing to begin drops exactly this object's
    // members.
    if (f.index >= f.size) {
      const size_t open = f.open;
      const size_t close = emit(kClose, static_cast<ValueType>(type_[open]), f.depth, {}, false, last_[open] == 1);
      text_off_[open] = static_cast<uint32_t>(close);
      if (f.object) members.resize(f.begin);
      frames.pop_back();
      continue;
    }
    // Decided before index advances: the child taken when index equals size - 1 is the last one.
    const bool last = f.index + 1 == f.size;
    ++f.index;
    const uint32_t depth = f.depth + 1;
    if (f.object) {
      // Copied, not referenced, because visit may grow members. f is not touched after visit,
      // since a pushed frame may reallocate frames.
      const Member m = members[f.at++];
      visit(m.second, depth, m.first, true, last);
    } else {
      const simdjson::dom::element child = *f.next;
      ++f.next;
      visit(child, depth, {}, false, last);
    }
  }
  for (auto* v : {&kind_, &type_, &last_, &collapsed_}) v->shrink_to_fit();
  depth_.shrink_to_fit();
  for (auto* v : {&key_off_, &key_len_, &text_off_, &text_len_}) v->shrink_to_fit();
  arena_.shrink_to_fit();
  // A per-line cache: 0 means not yet known, 1 plain, 2 not plain.
  plain_.assign(kind_.size(), 0);
  collect_visible();
}

// Restores the collapse state the tree started with, drops the search, and returns to the default
// metrics, under which nothing wraps. "open" calls this.
void BodyIndex::reset_view() {
  for (size_t i = 0; i < kind_.size(); ++i) {
    collapsed_[i] = kind_[i] == kOpen && depth_[i] > kExpandedDepth ? 1 : 0;
  }
  query_.clear();
  matches_.clear();
  tree_metrics_ = RowMetrics{};
  if (json_) collect_visible();
}

bool BodyIndex::has_key(size_t line) const { return key_len_[line] != kNoKey; }
std::string_view BodyIndex::key_of(size_t line) const {
  return has_key(line) ? std::string_view(arena_).substr(key_off_[line], key_len_[line]) : std::string_view();
}
std::string_view BodyIndex::text_of(size_t line) const {
  return kind_[line] == kScalar ? std::string_view(arena_).substr(text_off_[line], text_len_[line]) : std::string_view();
}

void BodyIndex::collect_visible() {
  visible_.clear();
  for (size_t i = 0; i < kind_.size();) {
    visible_.push_back(static_cast<uint32_t>(i));
    i = kind_[i] == kOpen && collapsed_[i] ? text_off_[i] + 1 : i + 1;
  }
  tree_layout(tree_metrics_);
}

bool BodyIndex::plain_line(size_t line) {
  uint8_t& f = plain_[line];
  if (f == 0) {
    // Computed lazily from is_plain on the key and, for strings, on the text. Other scalars and
    // brackets only check the key.
    const bool plain = (!has_key(line) || is_plain(key_of(line))) && (type_[line] != kString || is_plain(text_of(line)));
    f = plain ? 1 : 2;
  }
  return f == 1;
}

size_t BodyIndex::line_rows(size_t line, const RowMetrics* m) {
  // Without wrapping metrics, every line is one row.
  if (!m) return 1;
  // Only scalar rows are cached. A container line's width changes with its collapsed summary,
  // which toggle flips. 0 means not measured, and counts of UINT16_MAX or more are measured again
  // each time.
  if (kind_[line] != kScalar) return measure_line(line, *m);
  uint16_t& kept = scalar_rows_[line];
  if (kept != 0) return kept;
  const size_t rows = measure_line(line, *m);
  if (rows < UINT16_MAX) kept = static_cast<uint16_t>(rows);
  return rows;
}

size_t BodyIndex::measure_line(size_t line, const RowMetrics& m) {
  // Characters around the text. Strings add two quotes. Empty containers add their two brackets. A
  // collapsed opener adds its summary. Closers add a bracket and a comma. An expanded opener has
  // no comma, matching display_line.
  const size_t comma = last_[line] ? 0 : 1;
  const uint8_t kind = kind_[line];
  size_t after = 0, tail = comma;
  if (kind == kScalar && type_[line] == kString) {
    after = 1;
    tail = 1 + comma;
  } else if (kind == kEmpty) {
    after = 2;
  } else if (kind == kOpen) {
    after = 3;
    if (collapsed_[line]) after += item_label(type_[line] == kArray, text_len_[line]).size() + 4 + 1;
    else tail = 0;
  } else if (kind == kClose) {
    after = 1;
  }
  const int64_t indent = 2 * static_cast<int64_t>(depth_[line]);
  if (plain_line(line)) {
    const int64_t cols = std::max(kMinColumns, static_cast<int64_t>(plain_columns(m)) - indent);
    // A key takes its length plus 4: two quotes, a colon and a space. For example, "id": 42, at
    // depth 1 with plain_columns 10 gives lead 6, a width of 9 and cols max(8, 8) = 8, so 2 rows.
    const size_t lead = (has_key(line) ? key_len_[line] + 4 : 0) + after;
    return plain_rows(lead + text_of(line).size() + tail, static_cast<size_t>(cols));
  }
  // Non-plain lines are measured in width units by RowCursor. The indent is counted in narrow
  // characters, and at least kMinColumns of them are always left.
  const double width = std::max(kMinColumns * m.narrow, m.width - static_cast<double>(indent) * m.narrow);
  // The cursor is rebuilt only when the metrics change.
  if (!tree_cursor_ || !(tree_cursor_->metrics() == m)) tree_cursor_.emplace(m);
  RowCursor& cursor = *tree_cursor_;
  cursor.set_width(width);
  cursor.reset();
  if (has_key(line)) {
    const std::string_view key = key_of(line);
    // One narrow unit before the key and three after it match the 4 columns counted on the plain
    // path.
    cursor.add_narrow(1);
    cursor.add_text(key, 0, key.size());
    cursor.add_narrow(3);
  }
  cursor.add_narrow(after);
  if (kind == kScalar) {
    const std::string_view text = text_of(line);
    cursor.add_text(text, 0, text.size());
  }
  cursor.add_narrow(tail);
  return cursor.rows;
}

size_t BodyIndex::tree_layout(const RowMetrics& metrics) {
  // The metrics are kept so that collect_visible lays out again with the same ones after a toggle.
  tree_metrics_ = metrics;
  const RowMetrics* m = metrics.wraps() ? &metrics : nullptr;
  // The scalar row cache is emptied when the metrics change or the line count differs, as on the
  // first call after building.
  if (!(metrics == scalar_rows_metrics_) || scalar_rows_.size() != kind_.size()) {
    scalar_rows_metrics_ = metrics;
    scalar_rows_.assign(kind_.size(), 0);
  }
  const size_t n = visible_.size();
  row_start_.assign(n + 1, 0);
  // row_start_[k] is the first row of visible line k, and row_start_[n] is the total that is
  // returned.
  for (size_t k = 0; k < n; ++k) row_start_[k + 1] = row_start_[k] + static_cast<uint32_t>(line_rows(visible_[k], m));
  return row_start_[n];
}

size_t BodyIndex::toggle(int64_t line, std::optional<bool> expand) {
  // A line out of range or not an opener changes nothing and returns the current total.
  if (line < 0 || static_cast<size_t>(line) >= kind_.size() || kind_[line] != kOpen) {
    return row_start_.back();
  }
  uint8_t& c = collapsed_[static_cast<size_t>(line)];
  // With no expand the state flips. true expands, false collapses.
  c = !expand ? (c ? 0 : 1) : (*expand ? 0 : 1);
  collect_visible();
  return row_start_.back();
}

std::string BodyIndex::tree_slice(size_t from, size_t to) const {
  std::string out = "[";
  const size_t n = visible_.size();
  if (n == 0) return "[]";
  // Starts at the visible line holding row from, so a line that begins above from but spans it is
  // included. With row_start_ {0, 1, 3, 6} and from 5, the result starts at k = 2.
  for (size_t k = floor_index(row_start_, n, static_cast<double>(from)); k < n && row_start_[k] < to; ++k) {
    const size_t line = visible_[k];
    const uint8_t kind = kind_[line];
    if (out.size() > 1) out += ',';
    out += "{\"line\":" + std::to_string(line) + ",\"row\":" + std::to_string(row_start_[k]) +
           ",\"span\":" + std::to_string(row_start_[k + 1] - row_start_[k]) + ",\"depth\":" + std::to_string(depth_[line]) +
           ",\"kind\":" + std::to_string(kind);
    if (has_key(line)) {
      out += ",\"key\":";
      append_json_string(out, key_of(line));
    }
    out += ",\"type\":\"";
    out += kTypeNames[type_[line]];
    out += "\",\"text\":";
    append_json_string(out, text_of(line));
    // The item count is sent only for openers. Other lines carry 0.
    out += ",\"count\":" + std::to_string(kind == kOpen ? text_len_[line] : 0);
    out += ",\"collapsed\":";
    out += kind == kOpen && collapsed_[line] ? "true" : "false";
    out += ",\"comma\":";
    out += last_[line] ? "false}" : "true}";
  }
  out += ']';
  return out;
}

// ---- text views ----

std::string_view BodyIndex::display_line(size_t i, std::string& buf) const {
  buf.clear();
  buf.append(2 * static_cast<size_t>(depth_[i]), ' ');
  if (has_key(i)) {
    append_json_string(buf, key_of(i));
    buf += ": ";
  }
  const bool array = type_[i] == kArray;
  switch (kind_[i]) {
    case kScalar:
      if (type_[i] == kString) append_json_string(buf, text_of(i));
      else buf += text_of(i);
      break;
    case kEmpty: buf += array ? "[]" : "{}"; break;
    case kOpen: buf += array ? '[' : '{'; break;
    default: buf += array ? ']' : '}'; break;
  }
  if (!last_[i] && kind_[i] != kOpen) buf += ',';
  return buf;
}

size_t BodyIndex::text_lines(Kind kind) const {
  // Without a tree, the display view is the raw lines.
  return kind == Kind::kDisplay && json_ ? kind_.size() : raw_starts_.size();
}

std::string_view BodyIndex::text_line(Kind kind, size_t i, std::string& buf) const {
  if (kind == Kind::kDisplay && json_) return display_line(i, buf);
  const std::string& text = *body_;
  const size_t start = raw_starts_[i];
  // The newline is left out, but a carriage return before it is kept, which is why plain_text_line
  // allows one at the end.
  const size_t end = i + 1 < raw_starts_.size() ? raw_starts_[i + 1] - 1 : text.size();
  return std::string_view(text).substr(start, end - start);
}

std::string BodyIndex::display_text() const {
  if (!json_) return *body_;
  std::string out, buf;
  out.reserve(body_->size() * 2);
  for (size_t i = 0; i < kind_.size(); ++i) {
    if (i) out += '\n';
    out += display_line(i, buf);
  }
  return out;
}

BodyIndex::TextLayout& BodyIndex::layout_of(Kind kind) {
  // A body that is not JSON is its own display text: one layout serves both.
  const size_t slot = kind == Kind::kDisplay && json_ ? 0 : 1;
  std::unique_ptr<TextLayout>& t = layouts_[slot];
  // Line lengths and plainness are computed once per slot. The layout starts unwrapped. t is
  // assigned before text_layout runs, because text_layout calls back into this function and must
  // find the slot filled.
  if (!t) {
    t = std::make_unique<TextLayout>();
    const size_t n = text_lines(kind);
    t->lens.resize(n);
    t->unplain.resize(n);
    std::string buf;
    for (size_t i = 0; i < n; ++i) {
      const std::string_view line = text_line(kind, i, buf);
      t->lens[i] = static_cast<uint32_t>(line.size());
      t->unplain[i] = plain_text_line(line) ? 0 : 1;
    }
    text_layout(kind, RowMetrics{});
  }
  return *t;
}

size_t BodyIndex::text_layout(Kind kind, const RowMetrics& metrics) {
  TextLayout& t = layout_of(kind);
  const size_t n = t.lens.size();
  t.prefix.assign(n + 1, 0);
  // Checkpoints depend on the metrics, so they are rebuilt on every layout.
  t.checkpoints.clear();
  // Without wrapping, line i is row i and the total is the line count.
  if (!metrics.wraps()) {
    t.m.reset();
    for (size_t i = 0; i < n; ++i) t.prefix[i + 1] = static_cast<uint32_t>(i + 1);
    return n;
  }
  t.m = metrics;
  t.cols = plain_columns(metrics);
  RowCursor cursor(metrics);
  std::vector<size_t> marks;
  cursor.breaks = &marks;
  cursor.every = kCheckpoint;
  std::string buf;
  for (size_t i = 0; i < n; ++i) {
    size_t rows;
    if (!t.unplain[i]) {
      rows = plain_rows(t.lens[i], t.cols);
    } else {
      const std::string_view line = text_line(kind, i, buf);
      cursor.reset();
      cursor.add_text(line, 0, line.size());
      rows = cursor.rows;
      if (!marks.empty()) t.checkpoints[i] = std::vector<uint32_t>(marks.begin(), marks.end());
    }
    t.prefix[i + 1] = static_cast<uint32_t>(t.prefix[i] + rows);
  }
  return t.total();
}

// Emits rows [from, min(to, total)) as JSON. Each row lists segments, and a segment inside a
// search match carries that match's index.
std::string BodyIndex::text_slice(Kind kind, size_t from, size_t to) {
  TextLayout& t = layout_of(kind);
  std::string out = "[";
  const size_t total = t.total();
  if (total == 0) return "[]";
  const bool marked = kind == Kind::kDisplay && !query_.empty();
  const size_t last = std::min(to, total);
  const size_t n = t.lens.size();
  std::string buf;
  size_t line = floor_index(t.prefix, n, static_cast<double>(from));
  for (size_t r = from; r < last; ++line) {
    // w0 and w1 are the first and last rows of this line to emit, counted within the line.
    const size_t w0 = r - t.prefix[line];
    const size_t w1 = std::min<size_t>(last, t.prefix[line + 1]) - 1 - t.prefix[line];
    const std::string_view text = text_line(kind, line, buf);
    // Row starts of rows w0..w1 of this line, then the end of row w1.
    std::vector<size_t> bounds;
    if (!t.m) {
      bounds = {0, text.size()};
    } else if (!t.unplain[line]) {
      // A plain row k covers bytes [k*cols, (k+1)*cols), cut at the text's end. For a 25-byte line
      // with cols 10, rows 0 to 2 give bounds 0, 10, 20, 25.
      for (size_t k = w0; k <= w1 + 1; ++k) bounds.push_back(std::min(text.size(), k * t.cols));
    } else {
      // Measuring restarts at the nearest checkpoint at or before w0 and stops after row w1. For
      // example, w0 = 70 gives c = 2: it starts at row 64, and the first 6 starts are skipped.
      const size_t c = w0 / kCheckpoint;
      const size_t start = c == 0 ? 0 : t.checkpoints.at(line)[c - 1];
      RowCursor cursor(*t.m);
      std::vector<size_t> breaks;
      cursor.breaks = &breaks;
      const size_t stop = cursor.add_text(text, start, text.size(), w1 - c * kCheckpoint + 1);
      std::vector<size_t> starts{start};
      starts.insert(starts.end(), breaks.begin(), breaks.end());
      bounds.assign(starts.begin() + static_cast<std::ptrdiff_t>(w0 - c * kCheckpoint), starts.end());
      bounds.push_back(stop);
    }
    // The matches on this line.
    auto first = matches_.end();
    if (marked) {
      // search appends matches line by line, so they are sorted by line and a binary search finds
      // the first one on this line.
      first = std::lower_bound(matches_.begin(), matches_.end(), line,
                               [](const Match& m, size_t l) { return m.line < l; });
    }
    for (size_t k = 0; k <= w1 - w0; ++k, ++r) {
      const size_t s = bounds[k], e = bounds[k + 1];
      if (out.size() > 1) out += ',';
      out += "{\"row\":" + std::to_string(r) + ",\"segments\":[";
      size_t at = s;
      bool any = false;
      auto seg = [&](size_t a, size_t b, std::optional<size_t> match) {
        if (any) out += ',';
        any = true;
        out += "{\"text\":";
        append_json_string(out, text.substr(a, b - a));
        if (match) out += ",\"match\":" + std::to_string(*match);
        out += '}';
      };
      if (marked) {
        // A match that crosses a row boundary is cut into a piece on each row, and every piece
        // carries the same match index.
        for (auto it = first; it != matches_.end() && it->line == line && it->start < e; ++it) {
          if (it->start + it->len <= s) continue;
          const size_t ms = std::max<size_t>(it->start, s), me = std::min<size_t>(it->start + it->len, e);
          if (ms > at) seg(at, ms, std::nullopt);
          seg(ms, me, static_cast<size_t>(it - matches_.begin()));
          at = me;
        }
      }
      // A row with no text still yields one empty segment.
      if (at < e || !any) seg(at, e, std::nullopt);
      out += "]}";
    }
  }
  out += ']';
  return out;
}

// ---- search over the display text ----

size_t BodyIndex::search(std::string_view query) {
  // Repeating the current query keeps its matches.
  if (query == query_) return matches_.size();
  query_ = std::string(query);
  matches_.clear();
  if (query.empty()) return 0;
  std::u32string needle;
  bool ascii = true;
  // The needle is lowercased one code point at a time. If it is pure ASCII, it is also kept as
  // bytes for the fast path.
  for (size_t i = 0, len = 0; i < query.size(); i += len) {
    const char32_t cp = decode_at(query, i, len);
    ascii = ascii && cp < 0x80;
    needle += static_cast<char32_t>(g_unichar_tolower(static_cast<gunichar>(cp)));
  }
  std::string lowered_needle;
  if (ascii) {
    for (char32_t c : needle) lowered_needle += static_cast<char>(c);
  }
  const size_t n = text_lines(Kind::kDisplay);
  std::string buf, lower;
  std::u32string cps;
  std::vector<uint32_t> offsets;
  for (size_t i = 0; i < n; ++i) {
    const std::string_view line = text_line(Kind::kDisplay, i, buf);
    const bool line_ascii = std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // The byte search is used only when both the needle and the line are ASCII; any other line is
    // compared by code points.
    if (ascii && line_ascii) {
      lower.assign(line);
      for (char& c : lower) c = g_ascii_tolower(c);
      // Searching on from the end of each match keeps matches from overlapping: "aaa" holds "aa"
      // once.
      for (size_t at = lower.find(lowered_needle); at != std::string::npos;
           at = lower.find(lowered_needle, at + lowered_needle.size())) {
        matches_.push_back(Match{static_cast<uint32_t>(i), static_cast<uint32_t>(at),
                                 static_cast<uint32_t>(lowered_needle.size())});
      }
      continue;
    }
    cps.clear();
    offsets.clear();
    // offsets maps each code point back to its byte offset, with one extra entry for the end, so
    // matches are reported in bytes of the original line.
    for (size_t k = 0, len = 0; k < line.size(); k += len) {
      const char32_t cp = decode_at(line, k, len);
      cps += static_cast<char32_t>(g_unichar_tolower(static_cast<gunichar>(cp)));
      offsets.push_back(static_cast<uint32_t>(k));
    }
    offsets.push_back(static_cast<uint32_t>(line.size()));
    for (size_t at = cps.find(needle); at != std::u32string::npos; at = cps.find(needle, at + needle.size())) {
      matches_.push_back(Match{static_cast<uint32_t>(i), offsets[at], offsets[at + needle.size()] - offsets[at]});
    }
  }
  return matches_.size();
}

int64_t BodyIndex::match_row(size_t k) {
  // A match number out of range gives -1.
  if (k >= matches_.size()) return -1;
  const Match& match = matches_[k];
  TextLayout& t = layout_of(Kind::kDisplay);
  const size_t line = match.line, pos = match.start;
  if (!t.m) return t.prefix[line];
  // On a plain line, the match's byte offset divided by cols gives its row within the line.
  if (!t.unplain[line]) return t.prefix[line] + pos / t.cols;
  std::string buf;
  const std::string_view text = text_line(Kind::kDisplay, line, buf);
  size_t base = 0, from = 0;
  auto it = t.checkpoints.find(line);
  // Wrapping restarts from the last checkpoint at or before the match. Its row is (k2 + 1) *
  // kCheckpoint, and the breaks up to pos are counted from there.
  if (it != t.checkpoints.end() && it->second[0] <= pos) {
    const size_t k2 = floor_index(it->second, it->second.size(), static_cast<double>(pos));
    base = (k2 + 1) * kCheckpoint;
    from = it->second[k2];
  }
  RowCursor cursor(*t.m);
  std::vector<size_t> breaks;
  cursor.breaks = &breaks;
  cursor.add_text(text, from, std::min(text.size(), pos + 8));
  size_t within = 0;
  while (within < breaks.size() && breaks[within] <= pos) ++within;
  return static_cast<int64_t>(t.prefix[line] + base + within);
}

// ---- questions from the page ----

namespace {

// A layout width as the page sends it: its metrics, a column count of a
// monospace font, or null (nothing wraps).
std::optional<RowMetrics> read_metrics(const nlohmann::json& w) {
  // null means nothing wraps. A number n is floored and at least 1, so 80.7 gives 80 monospace
  // columns.
  RowMetrics m;
  if (w.is_null()) return m;
  if (w.is_number()) {
    const double cols = std::max(1.0, std::floor(w.get<double>()));
    return RowMetrics{cols, 1, 2, 2, 1, 8};
  }
  if (!w.is_object()) return std::nullopt;
  for (auto [name, field] : {std::pair{"width", &m.width}, {"narrow", &m.narrow}, {"wide", &m.wide},
                             {"emoji", &m.emoji}, {"other", &m.other}}) {
    auto it = w.find(name);
    // An object must carry all five numeric fields, otherwise the width is rejected. tabSize is
    // optional and defaults to 8.
    if (it == w.end() || !it->is_number()) return std::nullopt;
    *field = it->get<double>();
  }
  auto tab = w.find("tabSize");
  m.tab_size = tab != w.end() && tab->is_number() ? tab->get<int>() : 8;
  // Metrics that do not wrap are turned into the default, so caches keyed on metrics treat them as
  // the same.
  if (!m.wraps()) return RowMetrics{};
  return m;
}

std::optional<BodyIndex::Kind> read_kind(const nlohmann::json& k) {
  if (k == "display") return BodyIndex::Kind::kDisplay;
  if (k == "raw") return BodyIndex::Kind::kRaw;
  return std::nullopt;
}

size_t row_arg(const nlohmann::json& v) {
  // Non-numbers, negatives and NaN all give 0, because !(d > 0) also catches NaN. Values are
  // capped at 4e9 and fractions are cut, so 12.9 gives 12.
  if (!v.is_number()) return 0;
  const double d = v.get<double>();
  if (!(d > 0)) return 0;
  if (d > 4e9) return static_cast<size_t>(4e9);
  return static_cast<size_t>(d);
}

}  // namespace

Result<std::string> BodyIndex::answer(std::string_view question) {
  // A question is a JSON array whose first element names the method. Parsing without exceptions
  // makes bad JSON fail the array check below.
  nlohmann::json q = nlohmann::json::parse(question, nullptr, false);
  if (!q.is_array() || q.empty() || !q[0].is_string()) return err("malformed body question");
  const std::string method = q[0].get<std::string>();
  auto arg = [&](size_t i) -> const nlohmann::json& {
    // A missing argument reads as null, so the type checks below reject it instead of indexing out
    // of range.
    static const nlohmann::json kNull;
    return i < q.size() ? q[i] : kNull;
  };
  auto number = [](size_t n) { return std::to_string(n); };
  if (method == "open") {
    reset_view();
    return std::string("{\"isJson\":") + (json_ ? "true" : "false") + ",\"rawLength\":" + number(raw_length()) + "}";
  }
  if (method == "treeLayout") {
    auto m = read_metrics(arg(1));
    if (!m) return err("malformed layout width");
    return number(tree_layout(*m));
  }
  if (method == "toggle") {
    if (!arg(1).is_number_integer()) return err("malformed line");
    std::optional<bool> expand;
    if (arg(2).is_boolean()) expand = arg(2).get<bool>();
    return number(toggle(arg(1).get<int64_t>(), expand));
  }
  if (method == "treeSlice") return tree_slice(row_arg(arg(1)), row_arg(arg(2)));
  if (method == "textLayout" || method == "textSlice") {
    auto kind = read_kind(arg(1));
    if (!kind) return err("malformed text kind");
    if (method == "textSlice") return text_slice(*kind, row_arg(arg(2)), row_arg(arg(3)));
    auto m = read_metrics(arg(2));
    if (!m) return err("malformed layout width");
    return number(text_layout(*kind, *m));
  }
  if (method == "search") {
    if (!arg(1).is_string()) return err("malformed query");
    return number(search(arg(1).get<std::string>()));
  }
  if (method == "matchRow") {
    if (!arg(1).is_number()) return err("malformed match number");
    const double k = arg(1).get<double>();
    // A negative match number gives -1 without calling match_row.
    return std::to_string(k < 0 ? -1 : match_row(static_cast<size_t>(k)));
  }
  return err("unknown body question " + method);
}

}  // namespace tavelin::http
