// The text of one value the desktop application's web storage keeps: a
// script value written in the engine's serialization format (a version
// header, then tagged values; strings in a one-byte Latin-1 form, a
// two-byte UTF-16 form or UTF-8), as UTF-8 text that the carver can read.
//
// A stored string is handed out as its text (the application keeps its
// records as JSON text); an object or array as JSON text, followed by each
// string inside it that holds an object of its own. A value that is not in
// that format is handed out as its bytes, unchanged.
//
// Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tavelin::postman {

// Appends the text of `value` to `out`.
void append_stored_value(std::string& out, std::string_view value);

// The same for a value that must be in the engine's format: false, with
// `out` as it was, when it is not. `*object` (when given) tells whether
// the value was an object or array, whose text is followed by the strings
// inside it that hold objects of their own.
bool append_decoded_value(std::string& out, std::string_view value, bool* object = nullptr);

}  // namespace tavelin::postman
