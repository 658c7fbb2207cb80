// Which addresses the opener hands to the system's default handler.
//
// The program gives the opener no configuration, so every address is
// checked against the default pattern below: a mail, telephone or web
// address. Pure and stateless; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tavelin::shell {

inline constexpr std::string_view kOpenerPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// True when `address` matches kOpenerPattern (case-sensitive, anchored at
// the start only, `\w` being an ASCII letter, digit or "_" and `.` any
// character but a line feed) and holds no control character (below 0x20,
// or 0x7F) anywhere.
bool opener_allows(std::string_view address);

// The refusal text for an address that fails the pattern.
std::string opener_refusal();

}  // namespace tavelin::shell
