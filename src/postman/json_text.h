// JSON values read from outside (Postman answers, carved desktop data) and
// written back as compact text.
//
// The program's JSON object type keeps members sorted by key (byte order),
// so a value written here comes out with sorted members whatever order it
// was read in; arrays keep their order.
//
// Reading refuses values nested deeper than kMaxJsonDepth: writing is
// recursive, and an answer or a carved object of thousands of nested
// brackets would otherwise exhaust a worker's stack.
//
// Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tavelin::postman {

using Json = nlohmann::json;

inline constexpr int kMaxJsonDepth = 128;

// Parses `text` as one strict JSON value. The error describes the failure
// ("expected value at line 1, column 1", "nested too deeply").
Result<Json> parse_json(std::string_view text);

// True when the brackets of `text`, counted outside strings, never nest
// deeper than kMaxJsonDepth. A cheap test before parsing.
bool nesting_within_limit(std::string_view text);

// Compact text of `value` (no whitespace). The error is the writer's
// description.
Result<std::string> write_json(const Json& value);

}  // namespace tavelin::postman
