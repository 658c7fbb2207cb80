// Strict parsing without exceptions escaping, and compact writing.
#include "postman/json_text.h"

#include "base/json_reader.h"

namespace tavelin::postman {

bool nesting_within_limit(std::string_view text) {
  return json_reader::nesting_depth(text, kMaxJsonDepth) <= kMaxJsonDepth;
}

Result<Json> parse_json(std::string_view text) {
  // The depth test comes first, so the parser never recurses into text nested past kMaxJsonDepth.
  if (!nesting_within_limit(text)) return err("nested too deeply");
  return json_reader::parse(text, kMaxJsonDepth);
}

Result<std::string> write_json(const Json& value) {
  try {
    // dump throws on a string that is not valid UTF-8; the catch turns that into an error result.
    return value.dump();
  } catch (const std::exception& e) {
    return err(std::string("failed to write JSON: ") + e.what());
  }
}

}  // namespace tavelin::postman
