// Where a call from the page goes, and the texts of the two refusals.
//
// A name beginning with "plugin:" is a built-in command: it needs a grant
// of the window's permission list and then goes to the shell's own
// built-ins. Every other name is one of the program's own commands and goes
// to the invoke handler unchecked. Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "shell/shell.h"

namespace tavelin::shell {

enum class Route { kBuiltin, kRefused, kProgram };

Route route_call(std::string_view name, const AccessCheck& allow, std::string_view window_label, bool local_origin);

std::string not_found_message(std::string_view name);    // "Command {} not found"
std::string not_allowed_message(std::string_view name);  // "Command {} not allowed by ACL"

// True when `url` lies under `origin` ("scheme://host[:port]"): the origin
// itself, or followed by "/", "?" or "#".
bool url_has_origin(std::string_view url, std::string_view origin);

}  // namespace tavelin::shell
