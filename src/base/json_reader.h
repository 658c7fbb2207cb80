// Reading JSON text that arrives as text: the JSON columns of stored
// records, conflict records, files and answers from outside.
//
// Everything that walks a JSON tree afterwards (writing it out, comparing,
// copying) recurses once per level of nesting, so a text of a hundred
// thousand nested brackets would exhaust a thread's stack long after it
// was read. Text is therefore parsed only when its nesting is within a
// limit, by default the one argument text has (kMaxNesting); deeper text
// is an error value like any other text that is not JSON. The depth is
// counted before parsing, without recursion.
//
// Pure; safe from any thread.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tavelin::json_reader {

using Json = nlohmann::json;

// The nesting of arrays and objects the argument decoder allows, and the
// default here.
inline constexpr int kMaxNesting = 1000;

// The deepest nesting of arrays and objects in `text`, brackets inside
// strings not counted. Stops counting once past `limit`, so the answer is
// at most limit + 1.
int nesting_depth(std::string_view text, int limit);

// The library's parser takes a NUL byte for the end of the text and
// ignores what follows it, so "[1]\0junk" would read as [1] and be
// written on as it is stored. No JSON text holds a NUL byte (in a string
// it is written \u0000): the error "parse error: NUL byte at offset {n}"
// for the first one, nullopt when there is none.
std::optional<std::string> nul_byte_error(std::string_view text);

// Parses `text` as one strict JSON value nested at most `limit` levels.
// Errors: "nested deeper than {limit} levels", the NUL byte error above,
// or the parser's own detail ("syntax error while parsing value - ..."),
// cut to a few hundred bytes.
Result<Json> parse(std::string_view text, int limit = kMaxNesting);

// How much of a parser's message error_detail keeps.
inline constexpr size_t kMaxDetail = 200;

// The parser's message for `e` without the library's bracketed code, cut
// to a few hundred bytes (whole characters) with "..." after a cut.
std::string error_detail(const std::exception& e);

// True when `text` is one JSON value nested at most `limit` levels; the
// same answer as parse(text, limit).ok(), without building the value.
bool accept(std::string_view text, int limit = kMaxNesting);

}  // namespace tavelin::json_reader
