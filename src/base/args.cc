// Argument decoding: the parsing of argument text, the value descriptions,
// the single-value readers, the record reader and the per-command argument
// lookup.
#include "base/args.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "base/json_writer.h"
#include "base/utf8.h"

namespace tavelin::args {
namespace {

// std::to_chars without a format writes the shortest text that reads back to the same double, so
// 5.5 gives "5.5" and 3.0 gives "3". 64 bytes is more than any double needs.
std::string describe_float(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

// Signed or unsigned, written without fraction or exponent.
bool is_integer(const Json& v) { return v.is_number_integer() || is_wide_integer(v); }

// True only for an optional minus followed by one or more digits and nothing else. "123" and "-7"
// pass; "-", "3.0" and "1e30" fail.
bool written_whole(std::string_view number) {
  if (!number.empty() && number.front() == '-') number.remove_prefix(1);
  if (number.empty()) return false;
  for (const char c : number) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The library's tree builder, except that a whole number too wide for its
// integers, which it would hand over as a floating value, is kept as text.
class ArgsTreeBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  // The second argument makes the base parser throw on malformed text. parse_text catches that and
  // turns it into its "not valid JSON" error.
  explicit ArgsTreeBuilder(Json& root) : json_sax_dom_parser(root, true) {}

  // The parser sends an integer too wide for 64 bits here as a float, with its text. For example,
  // "18446744073709551616" is whole, so its digits are stored as a binary value of subtype
  // kWideInteger. "1.5" or "1e400" keep the float path.
  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    if (!written_whole(text)) return json_sax_dom_parser::number_float(value, text);
    Json::binary_t digits(std::vector<uint8_t>(text.begin(), text.end()), kWideInteger);
    return json_sax_dom_parser::binary(digits);
  }
};

// On success it returns `v` itself. The integer kinds reuse as_i64 and as_u64 so that range and
// type texts match the single-value readers. A string map reports the first non-string value it
// meets; kAny accepts anything, null included.
Result<const Json*> check_field(const Json& v, const FieldSpec& f) {
  switch (f.kind) {
    case FieldKind::kString:
      if (!v.is_string()) return err(type_error(v, "a string"));
      break;
    case FieldKind::kI64: {
      auto r = as_i64(v);
      if (!r.ok()) return std::move(r).take_error();
      break;
    }
    case FieldKind::kU64: {
      auto r = as_u64(v);
      if (!r.ok()) return std::move(r).take_error();
      break;
    }
    case FieldKind::kBool:
      if (!v.is_boolean()) return err(type_error(v, "a boolean"));
      break;
    case FieldKind::kStringMap:
      if (!v.is_object()) return err(type_error(v, "a map"));
      for (const auto& [name, value] : v.items()) {
        (void)name;
        if (!value.is_string()) return err(type_error(value, "a string"));
      }
      break;
    case FieldKind::kAny:
      break;
  }
  return &v;
}

}  // namespace

// A binary value with no subtype, or with another subtype, is not a wide integer, and describe()
// names it "bytes".
bool is_wide_integer(const Json& v) {
  return v.is_binary() && v.get_binary().has_subtype() && v.get_binary().subtype() == kWideInteger;
}

// The checks run in a fixed order (size, UTF-8, nesting, NUL byte, then the parse), and the first
// one that fails gives the error. Oversized text is therefore refused before any other scan of it.
Result<Json> parse_text(std::string_view command, std::string_view text) {
  const std::string name(command);
  if (text.size() > kMaxArgsBytes) {
    return err("the arguments of command " + name + " are larger than " + std::to_string(kMaxArgsBytes >> 20) +
               " MiB");
  }
  if (!utf8::valid(text)) return err("the arguments of command " + name + " are not valid UTF-8");
  if (json_reader::nesting_depth(text, kMaxNesting) > kMaxNesting) {
    return err("the arguments of command " + name + " are nested deeper than " + std::to_string(kMaxNesting) +
               " levels");
  }
  if (auto nul = json_reader::nul_byte_error(text)) {
    return err("the arguments of command " + name + " are not valid JSON: " + *nul);
  }
  Json root;
  try {
    ArgsTreeBuilder builder(root);
    Json::sax_parse(text, &builder);
  } catch (const std::exception& e) {
    return err("the arguments of command " + name + " are not valid JSON: " + json_reader::error_detail(e));
  }
  return root;
}

// A wide integer shows at most kMaxDetail of its digits, followed by "..." when cut, all inside
// the backticks. Any other binary value falls to the default case.
std::string describe(const Json& v) {
  if (is_wide_integer(v)) {
    // Cut like parse errors: the number may be megabytes of digits.
    const auto& digits = v.get_binary();
    const size_t shown = std::min<size_t>(digits.size(), json_reader::kMaxDetail);
    return "integer `" + std::string(digits.begin(), digits.begin() + static_cast<ptrdiff_t>(shown)) +
           (shown < digits.size() ? "...`" : "`");
  }
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + describe_float(v.get<double>()) + "`";
    case Json::value_t::string: {
      std::string out = "string ";
      append_json_string(out, v.get_ref<const std::string&>());
      return out;
    }
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "bytes";
  }
}

// Differs from range_error only in its prefix: "type" for the wrong kind of value, "value" for the
// right kind out of range.
std::string type_error(const Json& found, std::string_view expected) {
  std::string out = "invalid type: ";
  out += describe(found);
  out += ", expected ";
  out += expected;
  return out;
}

std::string range_error(const Json& found, std::string_view expected) {
  std::string out = "invalid value: ";
  out += describe(found);
  out += ", expected ";
  out += expected;
  return out;
}

Result<std::string> as_string(const Json& v) {
  if (!v.is_string()) return err(type_error(v, "a string"));
  return v.get<std::string>();
}

// Floats and non-numbers are type errors. A wide integer, or an unsigned value above INT64_MAX
// such as 9223372036854775808 (which the parser stores as unsigned), is a range error.
Result<int64_t> as_i64(const Json& v) {
  if (!is_integer(v)) return err(type_error(v, "i64"));
  if (is_wide_integer(v)) return err(range_error(v, "i64"));
  if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return err(range_error(v, "i64"));
  }
  return v.get<int64_t>();
}

Result<uint64_t> as_u64(const Json& v) {
  if (!is_integer(v)) return err(type_error(v, "u64"));
  if (is_wide_integer(v)) return err(range_error(v, "u64"));
  // is_number_integer is also true for unsigned values, so they are excluded first. Only a
  // negative signed value, such as -1, is rejected here.
  if (v.is_number_integer() && !v.is_number_unsigned() && v.get<int64_t>() < 0) return err(range_error(v, "u64"));
  return v.get<uint64_t>();
}

Result<uint32_t> as_u32(const Json& v) {
  if (!is_integer(v)) return err(type_error(v, "u32"));
  if (is_wide_integer(v)) return err(range_error(v, "u32"));
  // A negative value is rejected before reading it as uint64_t, where it would wrap. The next
  // check rejects 4294967296 and above.
  if (!v.is_number_unsigned() && v.get<int64_t>() < 0) return err(range_error(v, "u32"));
  const uint64_t n = v.get<uint64_t>();
  if (n > std::numeric_limits<uint32_t>::max()) return err(range_error(v, "u32"));
  return static_cast<uint32_t>(n);
}

// In object form, each member goes to the first FieldSpec with its key; unknown keys are skipped.
// An optional field given null stays nullptr, while null for a required or defaulted field reaches
// check_field and fails as a type error. The first bad value ends the read; only after all members
// does the missing-field check run, in declaration order.
Result<FieldValues> read_record(const Json& v, const RecordSpec& spec) {
  const size_t n = spec.fields.size();
  FieldValues values(n, nullptr);
  const std::string struct_name = "struct " + std::string(spec.name);

  if (v.is_object()) {
    // The object's members are kept sorted by key bytes, which is the order
    // in which wrong values must be found.
    for (const auto& [key, value] : v.items()) {
      for (size_t i = 0; i < n; ++i) {
        const FieldSpec& f = spec.fields[i];
        if (f.key != key) continue;
        if (value.is_null() && f.presence == Presence::kOptional) break;
        auto checked = check_field(value, f);
        if (!checked.ok()) return std::move(checked).take_error();
        values[i] = checked.value();
        break;
      }
    }
    for (size_t i = 0; i < n; ++i) {
      if (!values[i] && spec.fields[i].presence == Presence::kRequired) {
        return err("missing field `" + std::string(spec.fields[i].key) + "`");
      }
    }
    return values;
  }

  // With 3 fields and min_array_length 2, a one-element array gives "invalid length 1, expected
  // struct X with 3 elements". A five-element array has its first three elements checked first, so
  // a bad element outranks the length error, then gives "invalid length 5, expected fewer elements
  // in array".
  if (v.is_array()) {
    const size_t min_length = spec.min_array_length ? spec.min_array_length : n;
    const std::string length_phrase = struct_name + " with " + std::to_string(n) + " elements";
    for (size_t i = 0; i < n; ++i) {
      if (i >= v.size()) {
        if (i < min_length) {
          return err("invalid length " + std::to_string(i) + ", expected " + length_phrase);
        }
        break;
      }
      const Json& element = v[i];
      const FieldSpec& f = spec.fields[i];
      // A null in an optional position is left as nullptr, the same as a missing trailing element.
      if (element.is_null() && f.presence == Presence::kOptional) continue;
      auto checked = check_field(element, f);
      if (!checked.ok()) return std::move(checked).take_error();
      values[i] = checked.value();
    }
    if (v.size() > n) {
      return err("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    }
    return values;
  }

  // Neither object nor array: the type error names the record as "struct {name}".
  return err(type_error(v, struct_name));
}

Error Arguments::wrap(std::string_view key, std::string_view detail) const {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command_;
  out += "`: ";
  out += detail;
  return Error{std::move(out)};
}

// There are three outcomes: an error for a byte payload, nullptr when the key is absent or the
// payload is not an object, and otherwise a pointer into the payload. A non-object payload
// therefore reads as "missing", not as a type error.
Result<const Json*> Arguments::lookup(std::string_view key) const {
  if (!payload_) {
    return wrap(key, "command " + std::string(command_) + " expected a value for key " + std::string(key) +
                         " but the IPC call used a bytes payload");
  }
  if (!payload_->is_object()) return static_cast<const Json*>(nullptr);
  auto it = payload_->find(key);
  if (it == payload_->end()) return static_cast<const Json*>(nullptr);
  return &*it;
}

Result<const Json*> Arguments::required(std::string_view key) const {
  TRY_ASSIGN(const Json* v, lookup(key));
  if (!v) return wrap(key, "command " + std::string(command_) + " missing required key " + std::string(key));
  return v;
}

Result<std::string> Arguments::text(std::string_view key) const {
  TRY_ASSIGN(const Json* v, required(key));
  auto s = as_string(*v);
  if (!s.ok()) return wrap(key, s.error());
  return s;
}

// Absent and null both give an empty optional. Any other non-string value is a wrapped type error.
Result<std::optional<std::string>> Arguments::text_or_null(std::string_view key) const {
  TRY_ASSIGN(const Json* v, lookup(key));
  if (!v || v->is_null()) return std::optional<std::string>();
  auto s = as_string(*v);
  if (!s.ok()) return wrap(key, s.error());
  return std::optional<std::string>(std::move(s).value());
}

// Same rules as text_or_null, with as_u32's range checks on the value.
Result<std::optional<uint32_t>> Arguments::u32_or_null(std::string_view key) const {
  TRY_ASSIGN(const Json* v, lookup(key));
  if (!v || v->is_null()) return std::optional<uint32_t>();
  auto n = as_u32(*v);
  if (!n.ok()) return wrap(key, n.error());
  return std::optional<uint32_t>(n.value());
}

Result<int64_t> Arguments::i64(std::string_view key) const {
  TRY_ASSIGN(const Json* v, required(key));
  auto n = as_i64(*v);
  if (!n.ok()) return wrap(key, n.error());
  return n;
}

}  // namespace tavelin::args
