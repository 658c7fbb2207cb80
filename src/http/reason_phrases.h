// The fixed reason phrase of each HTTP status code.
//
// Responses show this phrase, never the one the server sent: servers often
// send none (HTTP/2 has no place for it) or a made-up one. Pure; safe from
// any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavelin::http {

// The phrase of `code` ("OK", "Non Authoritative Information", ...), or
// "Unknown" for a code the table does not list. The text is static.
std::string_view reason_phrase(uint16_t code);

}  // namespace tavelin::http
