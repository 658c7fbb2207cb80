// Decoding of command arguments.
//
// A call's arguments arrive as one JSON value (normally an object keyed by
// argument name) or as a raw byte payload. Each command reads its arguments
// one by one, in a fixed order; the first one that fails decides the call's
// rejection, "invalid args `{key}` for command `{name}`: {detail}". The
// detail texts below are part of the command surface: the interface and
// scripts may show them, so they are fixed.
//
// Integers are told from floating values by how the number was written:
// `3` is an integer, `3.0` and `3e0` are floating values. The JSON parser
// keeps that distinction, so callers must parse the raw argument text
// themselves and never round-trip it through a double.
//
// Why this lives in base: every layer that owns commands decodes their
// arguments with these readers and must give the same texts (http the wire
// request, store and sync their records, shell its built-in commands, app
// the router), and base is the one folder beneath all of them. It knows the
// rules of the command surface but no command, record or subsystem.
//
// Everything here is pure and thread-compatible.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_reader.h"
#include "base/result.h"

namespace tavelin::args {

using Json = nlohmann::json;

// Limits on argument text, the same wherever arguments arrive (the
// window's bridge, the command line): larger or deeper text is refused
// before it is parsed.
inline constexpr size_t kMaxArgsBytes = 256u * 1024 * 1024;
inline constexpr int kMaxNesting = json_reader::kMaxNesting;

// Parses the argument text of `command`: valid UTF-8, at most
// kMaxArgsBytes, nested at most kMaxNesting deep, one JSON value. A whole
// number outside 64 bits is kept as written (see is_wide_integer), so that
// its error names the integer rather than a rounded floating value. The
// error names the command and what is wrong: "the arguments of command
// {name} are not valid JSON: {detail}", "... are nested deeper than 1000
// levels", "... are larger than 256 MiB", "... are not valid UTF-8"; a
// NUL byte is not valid JSON (see json_reader::nul_byte_error).
Result<Json> parse_text(std::string_view command, std::string_view text);

// True for a whole number that parse_text found outside 64 bits. It holds
// its digits as written, in a binary value of subtype kWideInteger; no
// reader accepts it, and describe() names it as an integer.
inline constexpr uint64_t kWideInteger = 0x7769;
bool is_wide_integer(const Json& v);

// Renders a JSON value as the type-error texts describe it: "null",
// "boolean `true`", "integer `5`", "floating point `5.5`", "string \"x\"",
// "sequence", "map".
std::string describe(const Json& v);

// "invalid type: {describe(found)}, expected {expected}".
std::string type_error(const Json& found, std::string_view expected);
// "invalid value: integer `{n}`, expected {expected}".
std::string range_error(const Json& found, std::string_view expected);

// Single values. On failure the error is the detail text.
Result<std::string> as_string(const Json& v);
Result<int64_t> as_i64(const Json& v);
Result<uint64_t> as_u64(const Json& v);
Result<uint32_t> as_u32(const Json& v);

// ---- Argument records -------------------------------------------------

enum class FieldKind {
  kString,
  kI64,
  kU64,
  kBool,
  kStringMap,  // object of text names to text values
  kAny,        // any JSON value, taken as it is
};

enum class Presence {
  kRequired,   // must be given; null is a type error
  kOptional,   // may be absent or null; both mean "not given"
  kDefaulted,  // may be absent (not given); null is a type error
};

struct FieldSpec {
  std::string_view key;
  FieldKind kind;
  Presence presence;
};

struct RecordSpec {
  std::string_view name;  // "AddHistoryData"; the texts say "struct AddHistoryData"
  std::span<const FieldSpec> fields;
  // Elements the array form must hold at least; 0 means all fields.
  size_t min_array_length = 0;
};

// One entry per field of the record, in declaration order: the given value,
// or nullptr when the field was not given. Pointers refer into the value
// passed to read_record, which must outlive them.
using FieldValues = std::vector<const Json*>;

// Reads `v` as the record `spec` by the rules of the command surface:
// object form (unknown keys skipped, keys checked in ascending byte order,
// then required fields in declaration order) or array form (positional,
// length checked). The error is the detail text.
Result<FieldValues> read_record(const Json& v, const RecordSpec& spec);

// Typed access to a field that read_record has already checked.
inline std::optional<std::string> opt_string(const Json* v) {
  return v ? std::optional<std::string>(v->get_ref<const std::string&>()) : std::nullopt;
}
inline std::string req_string(const Json* v) { return v->get_ref<const std::string&>(); }
inline std::optional<int64_t> opt_i64(const Json* v) {
  return v ? std::optional<int64_t>(v->get<int64_t>()) : std::nullopt;
}
inline int64_t req_i64(const Json* v) { return v->get<int64_t>(); }
inline std::optional<uint64_t> opt_u64(const Json* v) {
  return v ? std::optional<uint64_t>(v->get<uint64_t>()) : std::nullopt;
}
inline std::optional<bool> opt_bool(const Json* v) {
  return v ? std::optional<bool>(v->get<bool>()) : std::nullopt;
}

// ---- Command arguments -------------------------------------------------

// The arguments of one call as a command sees them. `payload` is the parsed
// argument value, or nullptr when the call carried a raw byte payload.
class Arguments {
 public:
  Arguments(std::string_view command, const Json* payload) : command_(command), payload_(payload) {}

  std::string_view command() const { return command_; }

  // Each reader returns the value or the complete rejection text
  // ("invalid args `key` for command `name`: detail").
  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> text_or_null(std::string_view key) const;
  Result<std::optional<uint32_t>> u32_or_null(std::string_view key) const;
  Result<int64_t> i64(std::string_view key) const;
  // The raw value of a required argument (record, list, channel handle).
  Result<const Json*> required(std::string_view key) const;

  // A record argument decoded by `decode` (which returns detail texts).
  template <class Decode>
  auto record(std::string_view key, Decode decode) const -> decltype(decode(std::declval<const Json&>())) {
    auto v = required(key);
    if (!v.ok()) return std::move(v).take_error();
    auto r = decode(*v.value());
    if (!r.ok()) return wrap(key, r.error());
    return r;
  }

  // "invalid args `key` for command `name`: detail".
  Error wrap(std::string_view key, std::string_view detail) const;

 private:
  // The value under `key`, nullptr when absent; error for a byte payload.
  Result<const Json*> lookup(std::string_view key) const;

  std::string_view command_;
  const Json* payload_;
};

// Decodes a JSON array of records with `decode`; detail texts as errors.
template <class T, class Decode>
Result<std::vector<T>> decode_list(const Json& v, Decode decode) {
  if (!v.is_array()) return err(type_error(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& element : v) {
    Result<T> r = decode(element);
    if (!r.ok()) return std::move(r).take_error();
    out.push_back(std::move(r).value());
  }
  return out;
}

}  // namespace tavelin::args
