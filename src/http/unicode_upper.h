// Full Unicode upper-casing, the same in every locale.
//
// Uses the unconditional mappings of the Unicode Character Database, the
// multi-character ones included ("ß" becomes "SS", the ligature "ﬆ"
// becomes "ST"), and no language-specific rule: a Turkish locale never
// turns "i" into a dotted capital. The table is generated
// (unicode_upper_data.py). Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tavelin::http {

// `utf8` upper-cased. Bytes that are not valid UTF-8 are kept as they are.
std::string to_upper_full(std::string_view utf8);

}  // namespace tavelin::http
