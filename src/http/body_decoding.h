// Turning a response body into text the way browsers do.
//
// A byte-order mark (UTF-8, UTF-16LE, UTF-16BE) decides the encoding and is
// removed; otherwise the charset parameter of the Content-Type, read through
// the label table of the WHATWG Encoding Standard; otherwise, and for a
// label that names no encoding, UTF-8. Malformed input becomes U+FFFD, one
// per maximal invalid subsequence for UTF-8.
//
// UTF-8, UTF-16, x-user-defined and the replacement encoding are decoded
// here; the legacy single- and multi-byte encodings go through the C
// library's iconv. Where the platform's tables leave a byte of a windows-*
// code page undefined, the standard's mapping to the C1 control of the same
// value is used.
//
// Everything here is safe to call from any thread at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavelin::http {

// The standard's name of the encoding that `label` names ("windows-1252"
// for "latin1", "UTF-16LE" for "utf-16"), after trimming ASCII whitespace
// and ignoring ASCII case; nullopt for a label the table does not list.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// The value of the charset parameter of a Content-Type value (quotes and
// escapes removed), or nullopt when there is none.
std::optional<std::string> charset_parameter(std::string_view content_type);

// Decodes `bytes` as described above; the result is always valid UTF-8. `content_type` is the response's
// Content-Type value ("" when it had none). Takes the bytes so that a body
// that is already valid UTF-8 is handed back without a copy.
std::string decode_body(std::string bytes, std::string_view content_type);

}  // namespace tavelin::http
