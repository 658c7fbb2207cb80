// Operation data as JSON trees that keep every number as written.
//
// Stored JSON text (a request's headers, an environment's variables) is
// parsed when a row becomes operation data, copied through push bodies and
// pull answers, and written back as text on the device that pulls it. The
// library's parser turns a whole number beyond 64 bits into a floating
// value (its digits rounded away), and its writer turns the argument
// decoder's form of such a number (args::is_wide_integer) into a
// {"bytes": [...]} object. These two keep the digits: parse reads such a
// number into the wide form, dump writes the wide form as its digits.
//
// Pure; safe from any thread. The trees are as deep as the parse limit at
// most, so walking them recurses within that bound.
#pragma once

#include <string>
#include <string_view>

#include "base/args.h"
#include "base/json_reader.h"
#include "base/result.h"

namespace tavelin::sync::exact_json {

using Json = args::Json;

// As json_reader::parse (nesting limit, NUL byte check, the same error
// texts), except that a whole number outside 64 bits keeps its digits in
// the wide form instead of becoming a floating value.
Result<Json> parse(std::string_view text, int limit = json_reader::kMaxNesting);

// Compact JSON text of `v`, keys in ascending byte order (as the library
// writes it), invalid UTF-8 replaced by U+FFFD, and a wide integer written
// as its digits.
std::string dump(const Json& v);

}  // namespace tavelin::sync::exact_json
