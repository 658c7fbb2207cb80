// The depth count and the bounded parse of JSON text.
#include "base/json_reader.h"

namespace tavelin::json_reader {
namespace {

Error too_deep(int limit) { return err("nested deeper than " + std::to_string(limit) + " levels"); }

}  // namespace

// The parser's message quotes the token it last read, which can be most
// of a megabyte of text: hence the cut.
std::string error_detail(const std::exception& e) {
  // The library prefixes its messages with its own error code in brackets.
  std::string_view what = e.what();
  const size_t close = what.find("] ");
  if (what.substr(0, 1) == "[" && close != std::string_view::npos) what.remove_prefix(close + 2);
  if (what.size() <= kMaxDetail) return std::string(what);
  size_t cut = kMaxDetail;
  while (cut > 0 && (static_cast<unsigned char>(what[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  return std::string(what.substr(0, cut)) + "...";
}

int nesting_depth(std::string_view text, int limit) {
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

std::optional<std::string> nul_byte_error(std::string_view text) {
  const size_t at = text.find('\0');
  if (at == std::string_view::npos) return std::nullopt;
  return "parse error: NUL byte at offset " + std::to_string(at);
}

Result<Json> parse(std::string_view text, int limit) {
  if (nesting_depth(text, limit) > limit) return too_deep(limit);
  if (auto nul = nul_byte_error(text)) return err(std::move(*nul));
  try {
    return Json::parse(text);
  } catch (const std::exception& e) {
    return err(error_detail(e));
  }
}

bool accept(std::string_view text, int limit) {
  return nesting_depth(text, limit) <= limit && !nul_byte_error(text) && Json::accept(text);
}

}  // namespace tavelin::json_reader
