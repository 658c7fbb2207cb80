// UTF-8 by the well-formedness table of the Unicode standard (table 3-7):
// overlong forms, surrogates and values above U+10FFFF are invalid. The one
// definition of valid UTF-8 in the program: the JSON writer's repair, the
// HTTP body decoder, the bridge's argument check and the import's file
// checks all use it, so they agree on every input. A NUL byte is valid.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavelin::utf8 {

// Length of the valid sequence that starts at s[i], or 0 when it is
// invalid; `bad` then receives the length of the maximal invalid prefix
// (at least 1), which one U+FFFD replaces.
size_t sequence_length(std::string_view s, size_t i, size_t& bad);

// True when all of `s` is valid UTF-8.
bool valid(std::string_view s);

// The length of the valid UTF-8 run of `s` that starts at `from`: the
// position of the first invalid sequence, counted from `from`.
size_t valid_prefix(std::string_view s, size_t from = 0);

// Appends code point `cp` (at most U+10FFFF) encoded as UTF-8.
void append(std::string& out, char32_t cp);

}  // namespace tavelin::utf8
