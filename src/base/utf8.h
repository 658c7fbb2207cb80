// UTF-8 by the well-formedness table of the Unicode standard (table 3-7):
// overlong forms, surrogates and values above U+10FFFF are invalid. Shared
// by the JSON writer's repair and the HTTP body decoder, so that both cut
// bad input into the same replacement characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavelin::utf8 {

// Length of the valid sequence that starts at s[i], or 0 when it is
// invalid; `bad` then receives the length of the maximal invalid prefix
// (at least 1), which one U+FFFD replaces.
size_t sequence_length(std::string_view s, size_t i, size_t& bad);

// Appends code point `cp` (at most U+10FFFF) encoded as UTF-8.
void append(std::string& out, char32_t cp);

}  // namespace tavelin::utf8
