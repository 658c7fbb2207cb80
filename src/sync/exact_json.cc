/*
 * Parses JSON text into args::Json trees whose whole numbers too wide for the library's integers
 * keep their written digits, and writes such trees back as text. parse drives the library's event
 * parser with ExactTreeBuilder, which stores such a number's text as a binary value tagged
 * args::kWideInteger. dump uses the library's writer unless holds_wide finds a tagged value; then
 * write rebuilds the text, emitting tagged digits raw and everything else through library_dump.
 */
#include "sync/exact_json.h"

#include <exception>
#include <vector>

namespace tavelin::sync::exact_json {
namespace {

bool written_whole(const std::string& number) {
  // An optional leading minus followed only by digits: "-123" passes, while "1e5", "12.0", "" and
  // "-" fail.
  size_t i = !number.empty() && number.front() == '-' ? 1 : 0;
  if (i == number.size()) return false;
  for (; i < number.size(); ++i) {
    if (number[i] < '0' || number[i] > '9') return false;
  }
  return true;
}

// The library's tree builder, except for whole numbers too wide for its
// integers, which it hands over as floating values: they keep their text.
class ExactTreeBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  // Passing true makes parse errors throw, which parse catches and turns into an error result.
  explicit ExactTreeBuilder(Json& root) : json_sax_dom_parser(root, true) {}

  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    if (!written_whole(text)) return json_sax_dom_parser::number_float(value, text);
    Json::binary_t digits(std::vector<uint8_t>(text.begin(), text.end()), args::kWideInteger);
    return json_sax_dom_parser::binary(digits);
  }
};

// Compact output with no ASCII escaping, and any invalid UTF-8 replaced instead of thrown.
std::string library_dump(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

bool holds_wide(const Json& v) {
  if (args::is_wide_integer(v)) return true;
  if (v.is_object() || v.is_array()) {
    for (const Json& child : v) {
      if (holds_wide(child)) return true;
    }
  }
  return false;
}

void write(std::string& out, const Json& v) {
  if (args::is_wide_integer(v)) {
    const auto& digits = v.get_binary();
    out.append(digits.begin(), digits.end());
    return;
  }
  if (v.is_object()) {
    out += '{';
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out += ',';
      first = false;
      // The key goes through the library so that it gets the library's string escaping.
      out += library_dump(Json(it.key()));
      out += ':';
      write(out, it.value());
    }
    out += '}';
    return;
  }
  if (v.is_array()) {
    out += '[';
    bool first = true;
    for (const Json& child : v) {
      if (!first) out += ',';
      first = false;
      write(out, child);
    }
    out += ']';
    return;
  }
  out += library_dump(v);
}

}  // namespace

Result<Json> parse(std::string_view text, int limit) {
  // The same checks, in the same order and with the same texts, as the
  // plain reader; only the building of numbers differs.
  if (json_reader::nesting_depth(text, limit) > limit) return json_reader::parse(text, limit);
  if (json_reader::nul_byte_error(text)) return json_reader::parse(text, limit);
  Json root;
  try {
    ExactTreeBuilder builder(root);
    Json::sax_parse(text, &builder);
  } catch (const std::exception& e) {
    return err(json_reader::error_detail(e));
  }
  return root;
}

std::string dump(const Json& v) {
  // Without a wide value, the library's writer already gives the same text.
  if (!holds_wide(v)) return library_dump(v);
  std::string out;
  write(out, v);
  return out;
}

}  // namespace tavelin::sync::exact_json
