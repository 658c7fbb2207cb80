// The pattern is small enough to match by hand, which keeps its exact
// meaning in view: after the prefix, one or more word characters, then at
// least one more character. Since `\w+` may give back all but one of its
// characters, that means: a word character followed by any character that
// is not a line feed.
#include "shell/opener.h"

namespace tavelin::shell {
namespace {

bool is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool opener_allows(std::string_view address) {
  // A control character (a line break, a NUL where C strings end) would make
  // the handler open something other than the address that was checked.
  for (const char ch : address) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return false;
  }
  constexpr std::string_view kPrefixes[] = {"mailto:", "tel:", "http://", "https://"};
  for (std::string_view prefix : kPrefixes) {
    if (address.substr(0, prefix.size()) != prefix) continue;
    std::string_view rest = address.substr(prefix.size());
    if (rest.size() >= 2 && is_word(rest[0]) && rest[1] != '\n') return true;
  }
  return false;
}

std::string opener_refusal() {
  return "Scoped command argument at position 0 was found, but failed regex validation " +
         std::string(kOpenerPattern);
}

}  // namespace tavelin::shell
