// JsonWriter: builds JSON text directly, in the order the caller writes it.
//
// Records cross the command surface with a fixed key order and every key
// present, so they are written field by field instead of through a JSON
// tree. Text that is not valid UTF-8 (a database row written by another
// program, say) is written with U+FFFD in place of each bad sequence:
// writing never fails.
//
// Not thread-safe; one writer per answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavelin {

// Appends `text` to `out` as a JSON string literal (quotes included),
// escaping as JSON requires and repairing invalid UTF-8.
void append_json_string(std::string& out, std::string_view text);

// How JSON text writes a byte below 0x20, a quote or a backslash: writes
// its escape at `at` (room for six bytes) and returns the escape's length
// ("\n" 2, "\u001f" 6); any other byte has no escape and gives 0. The one
// escape table of the program, shared by append_json_string and the
// in-place escaper of large response bodies.
size_t write_json_escape(char* at, unsigned char c);

// The length write_json_escape would write for `c`, without writing.
size_t json_escape_length(unsigned char c);

// Replaces every invalid UTF-8 sequence of `text` by U+FFFD.
std::string repair_utf8(std::string_view text);

class JsonWriter {
 public:
  JsonWriter() = default;
  explicit JsonWriter(size_t reserve) { out_.reserve(reserve); }

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();

  // Writes the key of the next member of the current object.
  JsonWriter& key(std::string_view k);

  JsonWriter& string(std::string_view s);
  JsonWriter& string_or_null(const std::optional<std::string>& s);
  JsonWriter& integer(int64_t v);
  JsonWriter& unsigned_integer(uint64_t v);
  JsonWriter& boolean(bool v);
  JsonWriter& null();
  // Inserts already valid JSON text as the next value.
  JsonWriter& raw(std::string_view json);

  // Shorthands for one member: key then value.
  JsonWriter& field(std::string_view k, std::string_view s) { return key(k).string(s); }
  JsonWriter& field(std::string_view k, const char* s) { return key(k).string(s); }
  // Without it a std::string would convert equally well to string_view and
  // to optional<string>.
  JsonWriter& field(std::string_view k, const std::string& s) { return key(k).string(s); }
  JsonWriter& field(std::string_view k, const std::optional<std::string>& s) { return key(k).string_or_null(s); }
  JsonWriter& field(std::string_view k, int64_t v) { return key(k).integer(v); }
  JsonWriter& field_bool(std::string_view k, bool v) { return key(k).boolean(v); }

  const std::string& str() const& { return out_; }
  std::string take() && { return std::move(out_); }

 private:
  void separate();

  std::string out_;
  bool need_comma_ = false;
};

}  // namespace tavelin
