/*
 * Collects the command-line arguments after argv[0] that start with one of the given schemes
 * followed by a colon. Null entries are skipped, and matches are returned in argument order.
 */
#include "shell/deep_links.h"

#include <string_view>

namespace tavelin::shell {
namespace {

bool has_scheme(std::string_view arg, std::string_view scheme) {
  // The argument needs the scheme, a colon and at least one more character, so a bare "tavelin:"
  // is not a link.
  if (arg.size() <= scheme.size() + 1 || arg[scheme.size()] != ':') return false;
  for (size_t i = 0; i < scheme.size(); ++i) {
    char c = arg[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> deep_links_in(int argc, char** argv, const std::vector<std::string>& schemes) {
  std::vector<std::string> links;
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    for (const std::string& scheme : schemes) {
      if (has_scheme(argv[i], scheme)) {
        links.emplace_back(argv[i]);
        break;
      }
    }
  }
  return links;
}

}  // namespace tavelin::shell
