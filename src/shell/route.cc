/*
 * Decides where a page call goes and writes the refusal texts. Only names starting with "plugin:"
 * consult the access check, and url_has_origin matches an origin prefix only at a component
 * boundary.
 */
#include "shell/route.h"

namespace tavelin::shell {

Route route_call(std::string_view name, const AccessCheck& allow, std::string_view window_label, bool local_origin) {
  constexpr std::string_view kBuiltinPrefix = "plugin:";
  // The prefix test is case-sensitive and needs the colon, so "plugin" and "Plugin:x" are program
  // commands.
  if (name.substr(0, kBuiltinPrefix.size()) != kBuiltinPrefix) return Route::kProgram;
  // An empty AccessCheck refuses every built-in instead of being called.
  if (!allow || !allow(name, window_label, local_origin)) return Route::kRefused;
  return Route::kBuiltin;
}

std::string not_found_message(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string not_allowed_message(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

bool url_has_origin(std::string_view url, std::string_view origin) {
  if (origin.empty() || url.substr(0, origin.size()) != origin) return false;
  if (url.size() == origin.size()) return true;
  const char next = url[origin.size()];
  // The boundary character stops "localhost.example.com" and "localhost:8080" from matching
  // "localhost".
  return next == '/' || next == '?' || next == '#';
}

}  // namespace tavelin::shell
