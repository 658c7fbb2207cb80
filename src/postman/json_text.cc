// Strict parsing without exceptions escaping, and compact writing.
#include "postman/json_text.h"

namespace tavelin::postman {

bool nesting_within_limit(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxJsonDepth) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

Result<Json> parse_json(std::string_view text) {
  if (!nesting_within_limit(text)) return err("nested too deeply");
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& e) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
    std::string what = e.what();
    const size_t cut = what.find("] ");
    return err(cut == std::string::npos ? what : what.substr(cut + 2));
  } catch (const std::exception& e) {
    return err(e.what());
  }
}

Result<std::string> write_json(const Json& value) {
  try {
    return value.dump();
  } catch (const std::exception& e) {
    return err(std::string("failed to write JSON: ") + e.what());
  }
}

}  // namespace tavelin::postman
